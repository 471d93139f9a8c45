// Sorting and searching. Sort of a CKestrow beside std::sort of the same values with the same
// comparator, host::Compare (ordinal for binary, the locale collator for text); std_sort_keys
// is std::sort over the collation keys of the texts, made in the timed run, the form kestrow
// itself compares in text mode. Doubles are compared as their text, which both sides make in
// the timed run. Find with a pattern that matches everything and one that matches nothing, and
// the matcher on patterns that make a backtracking matcher exponential.
//
// Benchmarks are named <operation>/<implementation>/<N>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/kestrow.h"
#include "host/convert.h"
#include "host/text.h"
#include "query/members.h"
#include "query/wildcard.h"
#include "sort_peer.h"

namespace {

using kestrow::CKestrow;
using kestrow::Text;
using kestrow::TextView;
namespace host = kestrow::host;
namespace query = kestrow::query;

using namespace kestrow::bench;

// ---- Sort ----

void KestrowSort(benchmark::State& state, Values which, host::CompareMethod method) {
  CKestrow c;
  for (const host::Variant& v : ValuesOf(which)) c.Add(*v);
  std::vector<int32_t> unsorted;
  c.VisitInOrder([&](int32_t slot, const auto&) { unsorted.push_back(slot); });
  const int32_t sortType = SortType(method);
  for (auto _ : state) {
    state.PauseTiming();
    c.Relink(unsorted);
    state.ResumeTiming();
    query::Sort(c, sortType, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void StdSortKeys(benchmark::State& state, Values which) {
  for (auto _ : state) {
    const std::vector<host::Bstr> texts = PeerTexts(state, which);
    std::vector<std::vector<uint8_t>> keys;
    keys.reserve(texts.size());
    for (const host::Bstr& t : texts) {
      std::vector<uint8_t> key(host::SortKey(t.View(), nullptr, 0));
      host::SortKey(t.View(), key.data(), key.size());
      keys.push_back(std::move(key));
    }
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
    state.PauseTiming();
    keys = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void RegisterSorts() {
  const std::string n = "/" + std::to_string(kN);
  for (const SortMode& m : kSortModes) {
    benchmark::RegisterBenchmark((std::string(m.name) + "/kestrow" + n).c_str(), KestrowSort, m.values, m.method)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string(m.name) + "/std_sort" + n).c_str(), StdSort, m.values, m.method)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (m.method == host::CompareMethod::Text)
      benchmark::RegisterBenchmark((std::string(m.name) + "/std_sort_keys" + n).c_str(), StdSortKeys, m.values)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
}

// ---- Find ----

// The strings without keys, and with keys Key1..KeyN.
const CKestrow& Source(bool keyed) {
  static const auto make = [](bool withKeys) {
    auto k = std::make_unique<CKestrow>();
    int i = 0;
    for (const host::Variant& v : Strings()) {
      if (withKeys) {
        k->Add(*v, *host::Variant::String(kestrow::FromUtf8("Key" + std::to_string(++i))));
      } else {
        k->Add(*v);
      }
    }
    return k;
  };
  if (keyed) {
    static const std::unique_ptr<CKestrow> c = make(true);
    return *c;
  }
  static const std::unique_ptr<CKestrow> c = make(false);
  return *c;
}

void KestrowFind(benchmark::State& state, const char* pattern, int32_t compare, bool keyed) {
  const CKestrow& source = Source(keyed);
  const Text p = kestrow::FromUtf8(pattern);
  int32_t found = 0;
  for (auto _ : state) {
    auto result = std::make_unique<CKestrow>();
    query::Find(source, p, compare, *result);
    found = result->Count();
    state.PauseTiming();
    result.reset();
    state.ResumeTiming();
  }
  state.counters["found"] = found;
  state.SetItemsProcessed(state.iterations() * kN);
}

void RegisterFinds() {
  const std::string n = "/" + std::to_string(kN);
  struct Case {
    const char* name;
    const char* pattern;
    int32_t compare;
    bool keyed;
  };
  // A pattern that matches nothing still reads every value: q followed by a digit.
  const Case cases[] = {
      {"FindAll", "*", 0, false},
      {"FindNone", "*q[0-9]*", 0, false},
      {"FindNoneNoCase", "*q[0-9]*", 1, false},
      // Every match added with its key into a result with the default sizes.
      {"FindAllKeyed", "*", 0, true},
  };
  for (const Case& c : cases)
    benchmark::RegisterBenchmark((std::string(c.name) + "/kestrow" + n).c_str(), KestrowFind, c.pattern, c.compare,
                                 c.keyed)
        ->Unit(benchmark::kMillisecond);
}

// ---- The matcher ----

void Match(benchmark::State& state, Text text, Text pattern, bool expected) {
  const query::WildcardPattern compiled(pattern);
  for (auto _ : state) {
    if (compiled.Matches(text) != expected) state.SkipWithError("wrong answer");
  }
}

void RegisterMatches() {
  const Text as(10000, u'a');
  Text thirtyStars;
  for (int i = 0; i < 30; ++i) thirtyStars += kestrow::FromUtf8("*a");
  benchmark::RegisterBenchmark("Like/kestrow/stars_then_b", Match, as, kestrow::FromUtf8("*a*a*a*a*a*a*b"), false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Like/kestrow/stars_then_b_star", Match, as, kestrow::FromUtf8("*a*a*a*a*a*a*b*"), false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Like/kestrow/thirty_stars", Match, as, thirtyStars + kestrow::FromUtf8("b*"), false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Like/kestrow/thirty_stars_match", Match, as, thirtyStars, true)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterSorts();
  RegisterFinds();
  RegisterMatches();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
