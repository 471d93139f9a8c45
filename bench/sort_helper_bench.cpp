// Sort as a client calls it: the COM object's Sort, whose engine asks the object's own sort
// helper interface for every comparison and exchange (com_object), beside the same sort over
// the same collection with the engine calling the comparer directly (query_sort), and std::sort
// of the same texts with the same comparator (std_sort, as in query_bench). Doubles are
// compared as their text, which std_sort makes in the timed run.
//
// Benchmarks are named <operation>/<implementation>/<N>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/objects/kestrow_object.h"
#include "host/convert.h"
#include "host/text.h"
#include "query/members.h"
#include "sort_peer.h"

namespace {

namespace api = kestrow::api;
namespace host = kestrow::host;
namespace query = kestrow::query;

using namespace kestrow::bench;

// One collection object of the values, and the slots in their first order, to restore before
// each sort.
struct Fixture {
  explicit Fixture(Values which) : object(api::KestrowObject::Make()) {
    for (const host::Variant& v : ValuesOf(which)) object->Store().Add(*v);
    object->Store().VisitInOrder([this](int32_t slot, const auto&) { unsorted.push_back(slot); });
  }
  host::ComPtr<api::KestrowObject> object;
  std::vector<int32_t> unsorted;
};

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

void Register() {
  const std::string n = "/" + std::to_string(kN);
  for (const SortMode& m : kSortModes) {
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
