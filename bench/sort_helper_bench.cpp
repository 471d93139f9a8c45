// Sort as a client calls it: the COM object's Sort, whose engine asks the object's own sort
// helper interface for every comparison and exchange (com_object), beside the same sort over
// the same collection with the engine calling the comparer directly (query_sort), and std::sort
// of the same texts with the same comparator (std_sort, as in query_bench). Doubles are
// compared as their text, which std_sort makes in the timed run.
//
// Benchmarks are named <operation>/<implementation>/<N>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "api/kestrow_object.h"
#include "host/convert.h"
#include "host/text.h"
#include "query/members.h"

namespace {

using kestrow::Text;
namespace api = kestrow::api;
namespace host = kestrow::host;
namespace query = kestrow::query;

constexpr int kN = 1048576;

enum class Values { Strings, Doubles };

// Random words of 4 to 16 letters of either case, or random doubles; the same every run.
std::vector<host::Variant> MakeValues(Values which) {
  std::vector<host::Variant> v;
  v.reserve(kN);
  std::mt19937_64 random(which == Values::Strings ? 2024 : 2025);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  Text word;
  for (int i = 0; i < kN; ++i) {
    if (which == Values::Doubles) {
      v.push_back(host::Variant::Double(d(random)));
      continue;
    }
    word.assign(4 + random() % 13, u'a');
    for (auto& c : word) {
      const unsigned r = random() % 52;
      c = static_cast<OLECHAR>(r < 26 ? u'a' + r : u'A' + (r - 26));
    }
    v.push_back(host::Variant::String(word));
  }
  return v;
}

// One collection object of the values, and the slots in their first order, to restore before
// each sort.
struct Fixture {
  explicit Fixture(Values which) : object(api::KestrowObject::Make()) {
    for (const host::Variant& v : MakeValues(which)) object->Store().Add(*v);
    object->Store().VisitInOrder([this](int32_t slot, const auto&) { unsorted.push_back(slot); });
  }
  host::ComPtr<api::KestrowObject> object;
  std::vector<int32_t> unsorted;
};

int32_t SortType(host::CompareMethod method) {
  return method == host::CompareMethod::Text ? query::kSortAscendingNoCase : query::kSortAscendingCase;
}

void ComObjectSort(benchmark::State& state, Values which, host::CompareMethod method) {
  Fixture f(which);
  _CKestrow* c = f.object->DefaultInterface();
  const auto sortType = static_cast<CollectionEnumSort>(SortType(method));
  for (auto _ : state) {
    state.PauseTiming();
    f.object->Store().Relink(f.unsorted);
    state.ResumeTiming();
    if (c->Sort(sortType) != S_OK) state.SkipWithError("Sort failed");
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void QuerySort(benchmark::State& state, Values which, host::CompareMethod method) {
  Fixture f(which);
  for (auto _ : state) {
    state.PauseTiming();
    f.object->Store().Relink(f.unsorted);
    state.ResumeTiming();
    query::Sort(f.object->Store(), SortType(method), nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void StdSort(benchmark::State& state, Values which, host::CompareMethod method) {
  const std::vector<host::Variant> values = MakeValues(which);
  for (auto _ : state) {
    std::vector<host::Bstr> texts;
    texts.reserve(kN);
    if (which == Values::Strings) {
      state.PauseTiming();
      for (const host::Variant& v : values) texts.emplace_back(host::Bstr::View(v->bstrVal));
      state.ResumeTiming();
    } else {
      for (const host::Variant& v : values) texts.emplace_back(host::ValueToText(*v));
    }
    std::sort(texts.begin(), texts.end(), [method](const host::Bstr& a, const host::Bstr& b) {
      return host::Compare(a.View(), b.View(), method) < 0;
    });
    benchmark::DoNotOptimize(texts.data());
    state.PauseTiming();
    texts = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void Register() {
  struct Mode {
    const char* name;
    Values values;
    host::CompareMethod method;
  };
  const Mode modes[] = {
      {"SortStringBinary", Values::Strings, host::CompareMethod::Binary},
      {"SortStringText", Values::Strings, host::CompareMethod::Text},
      {"SortDoubleBinary", Values::Doubles, host::CompareMethod::Binary},
      {"SortDoubleText", Values::Doubles, host::CompareMethod::Text},
  };
  const std::string n = "/" + std::to_string(kN);
  for (const Mode& m : modes) {
    for (const auto& [name, run] : {std::pair{"/com_object", &ComObjectSort}, std::pair{"/query_sort", &QuerySort},
                                    std::pair{"/std_sort", &StdSort}}) {
      benchmark::RegisterBenchmark((m.name + std::string(name) + n).c_str(), run, m.values, m.method)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
