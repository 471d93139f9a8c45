// The keyed store beside two peers, with the same key folding and hash:
// Boost.MultiIndex (sequenced + hashed_unique) and tsl::ordered_map; and enumeration (a
// snapshot when the loop starts, then one value per Next) beside iterating the peers.
//
// Benchmarks are named <operation>/<implementation>/<N>. CKestrow runs with its default sizes
// unless KESTROW_BENCH_TUNED=1, which sets HashSize to N.
#include <benchmark/benchmark.h>

#include <tsl/ordered_map.h>
#include <algorithm>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/kestrow_object.h"
#include "core/kestrow.h"
#include "enum/walker.h"

namespace {

using kestrow::CKestrow;
using kestrow::Text;
using kestrow::TextView;
namespace host = kestrow::host;

constexpr int kSizes[] = {32768, 1048576};
// Positions read by ItemByPosition at the larger size; every position at the smaller one.
constexpr int kPositionSample = 256;

bool Tuned() {
  const char* v = std::getenv("KESTROW_BENCH_TUNED");
  return v != nullptr && std::string(v) == "1";
}

// Keys Key1..KeyN as the client passes them, their random order, and keys that are missing.
struct Keys {
  std::vector<host::Variant> keys;
  std::vector<host::Variant> missing;
  std::vector<int> shuffled;  // indices into keys
};

const Keys& KeysFor(int n) {
  static std::vector<std::unique_ptr<Keys>> cache;
  for (auto& k : cache)
    if (static_cast<int>(k->keys.size()) == n) return *k;
  auto k = std::make_unique<Keys>();
  for (int i = 1; i <= n; ++i) {
    k->keys.push_back(host::Variant::String(kestrow::FromUtf8("Key" + std::to_string(i))));
    k->missing.push_back(host::Variant::String(kestrow::FromUtf8("Missing" + std::to_string(i))));
    k->shuffled.push_back(i - 1);
  }
  std::shuffle(k->shuffled.begin(), k->shuffled.end(), std::mt19937(12345));
  cache.push_back(std::move(k));
  return *cache.back();
}

TextView View(const host::Variant& v) { return host::Bstr::View(v->bstrVal); }

// ---- CKestrow ----

std::unique_ptr<CKestrow> NewKestrow(int n) {
  auto c = std::make_unique<CKestrow>();
  if (Tuned()) c->LetHashSize(n);
  return c;
}

std::unique_ptr<CKestrow> FilledKestrow(int n) {
  auto c = NewKestrow(n);
  const Keys& k = KeysFor(n);
  const host::Variant value = host::Variant::Long(1);
  for (int i = 0; i < n; ++i) c->Add(*value, *k.keys[i]);
  return c;
}

// ---- Peers: the same folding (the host's upper-casing) and the same hash ----

struct FoldedHash {
  size_t operator()(const Text& folded) const noexcept { return static_cast<size_t>(kestrow::core::HashKey(folded)); }
};

Text Fold(TextView key) { return host::UpperCase(key); }

struct Entry {
  Text folded;
  host::Bstr key;
  host::Variant value;
};

namespace bmi = boost::multi_index;
using MultiIndex = bmi::multi_index_container<
    Entry, bmi::indexed_by<bmi::sequenced<>, bmi::hashed_unique<bmi::member<Entry, Text, &Entry::folded>, FoldedHash>>>;

struct TslEntry {
  host::Bstr key;
  host::Variant value;
};
using TslMap = tsl::ordered_map<Text, TslEntry, FoldedHash>;

void AddTo(MultiIndex& m, const host::Variant& key, const host::Variant& value) {
  Text folded = Fold(View(key));
  if (m.get<1>().find(folded) != m.get<1>().end()) std::abort();
  m.push_back(Entry{std::move(folded), host::Bstr(View(key)), value});
}

void AddTo(TslMap& m, const host::Variant& key, const host::Variant& value) {
  if (!m.try_emplace(Fold(View(key)), TslEntry{host::Bstr(View(key)), value}).second) std::abort();
}

template <class Map>
std::unique_ptr<Map> FilledPeer(int n) {
  auto m = std::make_unique<Map>();
  const Keys& k = KeysFor(n);
  const host::Variant value = host::Variant::Long(1);
  for (int i = 0; i < n; ++i) AddTo(*m, k.keys[i], value);
  return m;
}

host::Variant ItemOf(const MultiIndex& m, const host::Variant& key) {
  auto it = m.get<1>().find(Fold(View(key)));
  if (it == m.get<1>().end()) std::abort();
  return it->value;
}

host::Variant ItemOf(const TslMap& m, const host::Variant& key) {
  auto it = m.find(Fold(View(key)));
  if (it == m.end()) std::abort();
  return it->second.value;
}

bool ExistsIn(const MultiIndex& m, const host::Variant& key) {
  return m.get<1>().find(Fold(View(key))) != m.get<1>().end();
}
bool ExistsIn(const TslMap& m, const host::Variant& key) { return m.find(Fold(View(key))) != m.end(); }

void RemoveFrom(MultiIndex& m, const host::Variant& key) {
  if (m.get<1>().erase(Fold(View(key))) != 1) std::abort();
}
// erase keeps the order by shifting the entries behind it.
void RemoveFrom(TslMap& m, const host::Variant& key) {
  if (m.erase(Fold(View(key))) != 1) std::abort();
}

// The n-th entry (1-based), walking from the nearer end as the collection does.
host::Variant AtPosition(const MultiIndex& m, int n) {
  const int size = static_cast<int>(m.size());
  auto it = n > size / 2 ? std::prev(m.end(), size - n + 1) : std::next(m.begin(), n - 1);
  return it->value;
}
host::Variant AtPosition(const TslMap& m, int n) { return m.nth(static_cast<size_t>(n - 1))->second.value; }

// ---- The operations ----

std::vector<int> Positions(int n) {
  std::vector<int> positions;
  if (n <= kSizes[0]) {
    for (int i = 1; i <= n; ++i) positions.push_back(i);
  } else {
    std::mt19937 random(777);
    std::uniform_int_distribution<int> pick(1, n);
    for (int i = 0; i < kPositionSample; ++i) positions.push_back(pick(random));
  }
  return positions;
}

// Steps a walk from the nearer end takes to reach each position.
double WalkSteps(const std::vector<int>& positions, int n) {
  double steps = 0;
  for (int p : positions) steps += p > n / 2 ? n - p : p - 1;
  return steps;
}

template <class Make, class Op>
void RunOnFilled(benchmark::State& state, int n, Make make, Op op) {
  auto target = make(n);
  for (auto _ : state) op(*target, n);
}

void Add_kestrow(benchmark::State& state, int n) {
  const Keys& k = KeysFor(n);
  const host::Variant value = host::Variant::Long(1);
  for (auto _ : state) {
    auto c = NewKestrow(n);
    for (int i = 0; i < n; ++i) c->Add(*value, *k.keys[i]);
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Map>
void Add_peer(benchmark::State& state, int n) {
  const Keys& k = KeysFor(n);
  const host::Variant value = host::Variant::Long(1);
  for (auto _ : state) {
    auto m = std::make_unique<Map>();
    for (int i = 0; i < n; ++i) AddTo(*m, k.keys[i], value);
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ItemByKey_kestrow(benchmark::State& state, int n) {
  RunOnFilled(state, n, FilledKestrow, [](CKestrow& c, int size) {
    const Keys& k = KeysFor(size);
    for (int i : k.shuffled) benchmark::DoNotOptimize(c.Item(*k.keys[i]));
  });
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Map>
void ItemByKey_peer(benchmark::State& state, int n) {
  RunOnFilled(state, n, FilledPeer<Map>, [](Map& m, int size) {
    const Keys& k = KeysFor(size);
    for (int i : k.shuffled) benchmark::DoNotOptimize(ItemOf(m, k.keys[i]));
  });
  state.SetItemsProcessed(state.iterations() * n);
}

void ExistsMissing_kestrow(benchmark::State& state, int n) {
  RunOnFilled(state, n, FilledKestrow, [](CKestrow& c, int size) {
    const Keys& k = KeysFor(size);
    for (const host::Variant& key : k.missing)
      if (c.Exists(*key)) std::abort();
  });
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Map>
void ExistsMissing_peer(benchmark::State& state, int n) {
  RunOnFilled(state, n, FilledPeer<Map>, [](Map& m, int size) {
    const Keys& k = KeysFor(size);
    for (const host::Variant& key : k.missing)
      if (ExistsIn(m, key)) std::abort();
  });
  state.SetItemsProcessed(state.iterations() * n);
}

void RemoveByKey_kestrow(benchmark::State& state, int n) {
  const Keys& k = KeysFor(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto c = FilledKestrow(n);
    state.ResumeTiming();
    for (int i : k.shuffled) c->Remove(*k.keys[i]);
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Map>
void RemoveByKey_peer(benchmark::State& state, int n) {
  const Keys& k = KeysFor(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto m = FilledPeer<Map>(n);
    state.ResumeTiming();
    for (int i : k.shuffled) RemoveFrom(*m, k.keys[i]);
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ReportSteps(benchmark::State& state, const std::vector<int>& positions, int n) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(positions.size()));
  // Time per step of the walk, in seconds (shown in ns by the console reporter's scaling).
  state.counters["per_step"] = benchmark::Counter(
      WalkSteps(positions, n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ItemByPosition_kestrow(benchmark::State& state, int n) {
  const std::vector<int> positions = Positions(n);
  RunOnFilled(state, n, FilledKestrow, [&positions](CKestrow& c, int) {
    for (int p : positions) benchmark::DoNotOptimize(c.Item(*host::Variant::Long(p)));
  });
  ReportSteps(state, positions, n);
}

template <class Map>
void ItemByPosition_peer(benchmark::State& state, int n) {
  const std::vector<int> positions = Positions(n);
  RunOnFilled(state, n, FilledPeer<Map>, [&positions](Map& m, int) {
    for (int p : positions) benchmark::DoNotOptimize(AtPosition(m, p));
  });
  ReportSteps(state, positions, n);
}

// ---- Enumeration: a snapshot when the loop starts, then one value per Next, as For Each does ----

// A filled collection object, as a client holds it.
host::ComPtr<kestrow::api::KestrowObject> FilledObject(int n) {
  auto object = host::ComPtr<kestrow::api::KestrowObject>::Adopt(kestrow::api::KestrowObject::New());
  const Keys& k = KeysFor(n);
  const host::Variant value = host::Variant::String(kestrow::FromUtf8("a value"));
  for (int i = 0; i < n; ++i) object->Store().Add(*value, *k.keys[i]);
  return object;
}

host::ComPtr<IEnumVARIANT> StartLoop(kestrow::api::KestrowObject* object) {
  host::ComPtr<IEnumVARIANT> e;
  if (FAILED(object->NewEnumerator(e.Out()))) std::abort();
  return e;
}

void EnumStart_kestrow(benchmark::State& state, int n) {
  auto object = FilledObject(n);
  for (auto _ : state) benchmark::DoNotOptimize(StartLoop(object.Get()));
  state.SetItemsProcessed(state.iterations() * n);
}

void EnumWalk_kestrow(benchmark::State& state, int n) {
  auto object = FilledObject(n);
  for (auto _ : state) {
    host::ComPtr<IEnumVARIANT> e = StartLoop(object.Get());
    VARIANT v;
    while (e->Next(1, &v, nullptr) == S_OK) VariantClear(&v);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Map>
std::unique_ptr<Map> FilledPeerWithText(int n) {
  auto m = std::make_unique<Map>();
  const Keys& k = KeysFor(n);
  const host::Variant value = host::Variant::String(kestrow::FromUtf8("a value"));
  for (int i = 0; i < n; ++i) AddTo(*m, k.keys[i], value);
  return m;
}

const host::Variant& ValueOf(const Entry& e) { return e.value; }
template <class Pair>
const host::Variant& ValueOf(const Pair& p) {
  return p.second.value;
}

// What the same guarantee costs a peer: copying its values aside when the loop starts.
template <class Map>
void EnumStart_peer(benchmark::State& state, int n) {
  auto m = FilledPeerWithText<Map>(n);
  for (auto _ : state) {
    std::vector<host::Variant> snapshot;
    snapshot.reserve(m->size());
    for (const auto& entry : *m) snapshot.push_back(ValueOf(entry));
    benchmark::DoNotOptimize(snapshot.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// A plain walk of a peer, handing out a copy of each value as Next does.
template <class Map>
void EnumWalk_peer(benchmark::State& state, int n) {
  auto m = FilledPeerWithText<Map>(n);
  for (auto _ : state) {
    for (const auto& entry : *m) {
      VARIANT v;
      VariantInit(&v);
      VariantCopy(&v, host::Mutable(ValueOf(entry).Get()));
      VariantClear(&v);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Registers name/N for each size; the size reaches the function as its argument without
// becoming part of the name a second time.
void Register(const std::string& name, void (*fn)(benchmark::State&, int), bool large = true) {
  for (int n : kSizes) {
    if (n > kSizes[0] && !large) continue;
    benchmark::RegisterBenchmark((name + "/" + std::to_string(n)).c_str(), fn, n)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register("Add/kestrow", Add_kestrow);
  Register("Add/multi_index", Add_peer<MultiIndex>);
  Register("Add/tsl", Add_peer<TslMap>);
  Register("ItemByKey/kestrow", ItemByKey_kestrow);
  Register("ItemByKey/multi_index", ItemByKey_peer<MultiIndex>);
  Register("ItemByKey/tsl", ItemByKey_peer<TslMap>);
  Register("RemoveByKey/kestrow", RemoveByKey_kestrow);
  Register("RemoveByKey/multi_index", RemoveByKey_peer<MultiIndex>);
  // Erasing from tsl::ordered_map shifts every later entry: O(N) each, far too slow at 1M.
  Register("RemoveByKey/tsl", RemoveByKey_peer<TslMap>, false);
  Register("ItemByPosition/kestrow", ItemByPosition_kestrow);
  Register("ItemByPosition/multi_index", ItemByPosition_peer<MultiIndex>);
  Register("ItemByPosition/tsl", ItemByPosition_peer<TslMap>);
  Register("ExistsMissing/kestrow", ExistsMissing_kestrow);
  Register("ExistsMissing/multi_index", ExistsMissing_peer<MultiIndex>);
  Register("ExistsMissing/tsl", ExistsMissing_peer<TslMap>);
  Register("EnumStart/kestrow", EnumStart_kestrow);
  Register("EnumStart/multi_index", EnumStart_peer<MultiIndex>);
  Register("EnumStart/tsl", EnumStart_peer<TslMap>);
  Register("EnumWalk/kestrow", EnumWalk_kestrow);
  Register("EnumWalk/multi_index", EnumWalk_peer<MultiIndex>);
  Register("EnumWalk/tsl", EnumWalk_peer<TslMap>);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
