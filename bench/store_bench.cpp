// The keyed store beside two peers, with the same key folding and hash:
// Boost.MultiIndex (sequenced + hashed_unique) and tsl::ordered_map; by position, beside
// tsl::ordered_map and Boost.MultiIndex with a random_access index instead (both keep the order in
// an array: the item at a position in O(1), an insertion or removal in the middle in O(N));
// enumeration (a snapshot
// when the loop starts, then one value per Next) beside iterating the peers; and the heap that
// each takes, counted exactly by replacing malloc.
//
// Benchmarks are named <operation>/<implementation>/<N>. CKestrow runs with its default sizes.
// The Bytes rows carry counters instead of times: bytes_per_item is the peak of the heap while
// N keyed items are added, divided by N; BytesSmall rows give the heap of small collections.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <tsl/ordered_map.h>
#include <algorithm>
#include <atomic>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/objects/enumerator.h"
#include "api/objects/kestrow_object.h"
#include "core/kestrow.h"

// ---- Heap counting: every allocation of the process goes through these ----
//
// While counting is on, each block adds what the heap spends on it (its usable size and the
// word in front of it) to the live total, and each block freed takes its share off again. The
// measurements switch counting on only around work whose blocks they also free, so the count
// stays exact. A sanitizer brings its own allocator: there the heap is not counted.

#if defined(__SANITIZE_ADDRESS__)
#define KESTROW_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROW_COUNT_HEAP 0
#endif
#endif
#ifndef KESTROW_COUNT_HEAP
#define KESTROW_COUNT_HEAP 1
#endif

namespace {

constexpr bool kCountsHeap = KESTROW_COUNT_HEAP;
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

[[maybe_unused]] int64_t Footprint(void* p) noexcept {
  return p == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(p) + sizeof(void*));
}

[[maybe_unused]] void Count(void* p) noexcept {
  if (p == nullptr || !gCounting.load(std::memory_order_relaxed)) return;
  const int64_t live = gLive.fetch_add(Footprint(p), std::memory_order_relaxed) + Footprint(p);
  if (live > gPeak.load(std::memory_order_relaxed)) gPeak.store(live, std::memory_order_relaxed);
}

[[maybe_unused]] void Uncount(void* p) noexcept {
  if (p != nullptr && gCounting.load(std::memory_order_relaxed))
    gLive.fetch_sub(Footprint(p), std::memory_order_relaxed);
}

}  // namespace

#if KESTROW_COUNT_HEAP
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Count(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  Count(p);
  return p;
}
void* realloc(void* old, size_t n) {
  Uncount(old);
  void* p = __libc_realloc(old, n);
  Count(p != nullptr ? p : (n == 0 ? nullptr : old));
  return p;
}
void free(void* p) {
  Uncount(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  Count(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif

namespace {

// Heap taken by the work done while it lives; the work's own blocks only.
class HeapCount {
 public:
  HeapCount() {
    gLive.store(0);
    gPeak.store(0);
    gCounting.store(true);
  }
  ~HeapCount() { gCounting.store(false); }
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;
  int64_t Live() const { return gLive.load(); }
  int64_t Peak() const { return gPeak.load(); }
};

using kestrow::CKestrow;
using kestrow::Text;
using kestrow::TextView;
namespace host = kestrow::host;

constexpr int kSizes[] = {32768, 1048576, 4194304};
constexpr int kSmallest = kSizes[0];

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

std::unique_ptr<CKestrow> FilledKestrow(int n) {
  auto c = std::make_unique<CKestrow>();
  const Keys& k = KeysFor(n);
  const host::Variant value = host::Variant::Long(1);
  for (int i = 0; i < n; ++i) c->Add(*value, *k.keys[i]);
  return c;
}

// A filled collection whose position index is built: the first call for a position far from
// both ends builds it, once (its time is the PositionIndexBuild row), and the positional rows
// time the calls after it.
std::unique_ptr<CKestrow> IndexedKestrow(int n) {
  auto c = FilledKestrow(n);
  benchmark::DoNotOptimize(c->Item(*host::Variant::Long(n / 2)));
  return c;
}

// ---- Peers: the same folding (the host's upper-casing) and the same hash ----

struct FoldedHash {
  size_t operator()(const Text& folded) const noexcept { return static_cast<size_t>(kestrow::core::HashKey(folded)); }
};

Text Fold(TextView key) { return host::UpperCase(key); }

// The folded key of a lookup, in a buffer kept from call to call: the peers look a key up
// without an allocation, as kestrow does.
const Text& FoldForLookup(TextView key) {
  thread_local Text folded;
  host::UpperCaseInto(key, folded);
  return folded;
}

struct Entry {
  Text folded;
  host::Bstr key;
  host::Variant value;
};

namespace bmi = boost::multi_index;
using MultiIndex = bmi::multi_index_container<
    Entry, bmi::indexed_by<bmi::sequenced<>, bmi::hashed_unique<bmi::member<Entry, Text, &Entry::folded>, FoldedHash>>>;

// The same with the order in an array of entries: positions in O(1).
using RandomIndex = bmi::multi_index_container<
    Entry,
    bmi::indexed_by<bmi::random_access<>, bmi::hashed_unique<bmi::member<Entry, Text, &Entry::folded>, FoldedHash>>>;

struct TslEntry {
  host::Bstr key;
  host::Variant value;
};
using TslMap = tsl::ordered_map<Text, TslEntry, FoldedHash>;

// The plain reference for memory: the keys as given and their values, nothing more.
using PlainMap = std::unordered_map<std::u16string, host::Variant>;

void AddTo(MultiIndex& m, const host::Variant& key, const host::Variant& value) {
  Text folded = Fold(View(key));
  if (m.get<1>().find(folded) != m.get<1>().end()) std::abort();
  m.push_back(Entry{std::move(folded), host::Bstr(View(key)), value});
}

void AddTo(RandomIndex& m, const host::Variant& key, const host::Variant& value) {
  if (!m.push_back(Entry{Fold(View(key)), host::Bstr(View(key)), value}).second) std::abort();
}

void AddTo(TslMap& m, const host::Variant& key, const host::Variant& value) {
  if (!m.try_emplace(Fold(View(key)), TslEntry{host::Bstr(View(key)), value}).second) std::abort();
}

void AddTo(PlainMap& m, const host::Variant& key, const host::Variant& value) {
  if (!m.try_emplace(std::u16string(View(key)), value).second) std::abort();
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
  auto it = m.get<1>().find(FoldForLookup(View(key)));
  if (it == m.get<1>().end()) std::abort();
  return it->value;
}

host::Variant ItemOf(const TslMap& m, const host::Variant& key) {
  auto it = m.find(FoldForLookup(View(key)));
  if (it == m.end()) std::abort();
  return it->second.value;
}

bool ExistsIn(const MultiIndex& m, const host::Variant& key) {
  return m.get<1>().find(FoldForLookup(View(key))) != m.get<1>().end();
}
bool ExistsIn(const TslMap& m, const host::Variant& key) { return m.find(FoldForLookup(View(key))) != m.end(); }

void RemoveFrom(MultiIndex& m, const host::Variant& key) {
  if (m.get<1>().erase(FoldForLookup(View(key))) != 1) std::abort();
}
void RemoveFrom(RandomIndex& m, const host::Variant& key) {
  if (m.get<1>().erase(FoldForLookup(View(key))) != 1) std::abort();
}
// erase keeps the order by shifting the entries behind it.
void RemoveFrom(TslMap& m, const host::Variant& key) {
  if (m.erase(FoldForLookup(View(key))) != 1) std::abort();
}

// The n-th entry (1-based): walking from the nearer end (MultiIndex), or by index (tsl).
host::Variant AtPosition(const MultiIndex& m, int n) {
  const int size = static_cast<int>(m.size());
  auto it = n > size / 2 ? std::prev(m.end(), size - n + 1) : std::next(m.begin(), n - 1);
  return it->value;
}
host::Variant AtPosition(const RandomIndex& m, int n) { return m[static_cast<size_t>(n - 1)].value; }
host::Variant AtPosition(const TslMap& m, int n) { return m.nth(static_cast<size_t>(n - 1))->second.value; }

// ---- The operations ----

template <class Make, class Op>
void RunOnFilled(benchmark::State& state, int n, Make make, Op op) {
  auto target = make(n);
  for (auto _ : state) op(*target, n);
}

void Add_kestrow(benchmark::State& state, int n) {
  const Keys& k = KeysFor(n);
  const host::Variant value = host::Variant::Long(1);
  for (auto _ : state) {
    auto c = std::make_unique<CKestrow>();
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

// The loop For i = 1 To Count: x = c(i): Next.
void ItemByPositionSequential_kestrow(benchmark::State& state, int n) {
  RunOnFilled(state, n, FilledKestrow, [](CKestrow& c, int size) {
    for (int p = 1; p <= size; ++p) benchmark::DoNotOptimize(c.Item(*host::Variant::Long(p)));
  });
  state.SetItemsProcessed(state.iterations() * n);
}

// A sequenced index has no positions: its loop is an iterator's walk.
void ItemByPositionSequential_multi_index(benchmark::State& state, int n) {
  RunOnFilled(state, n, FilledPeer<MultiIndex>, [](MultiIndex& m, int) {
    for (const Entry& e : m) benchmark::DoNotOptimize(host::Variant(e.value));
  });
  state.SetItemsProcessed(state.iterations() * n);
}

void ItemByPositionSequential_tsl(benchmark::State& state, int n) {
  RunOnFilled(state, n, FilledPeer<TslMap>, [](TslMap& m, int size) {
    for (int p = 1; p <= size; ++p) benchmark::DoNotOptimize(AtPosition(m, p));
  });
  state.SetItemsProcessed(state.iterations() * n);
}

// Rows of a sample of calls: per_step is the time of one call.
void PerCall(benchmark::State& state, size_t calls) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(calls));
  state.counters["per_step"] = benchmark::Counter(
      static_cast<double>(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Random positions: a sample, fewer at the largest size, where a walk is long.
std::vector<int> RandomPositions(int n, int sample) {
  std::vector<int> positions;
  std::mt19937 random(777);
  std::uniform_int_distribution<int> pick(1, n);
  for (int i = 0; i < sample; ++i) positions.push_back(pick(random));
  return positions;
}
std::vector<int> RandomPositions(int n) { return RandomPositions(n, n > kSizes[1] ? 32 : 256); }

void ItemByPositionRandom_kestrow(benchmark::State& state, int n) {
  const std::vector<int> positions = RandomPositions(n);
  RunOnFilled(state, n, IndexedKestrow, [&positions](CKestrow& c, int) {
    for (int p : positions) benchmark::DoNotOptimize(c.Item(*host::Variant::Long(p)));
  });
  PerCall(state, positions.size());
}

template <class Map>
void ItemByPositionRandom_peer(benchmark::State& state, int n) {
  const std::vector<int> positions = RandomPositions(n);
  RunOnFilled(state, n, FilledPeer<Map>, [&positions](Map& m, int) {
    for (int p : positions) benchmark::DoNotOptimize(AtPosition(m, p));
  });
  PerCall(state, positions.size());
}

// ---- By position, at random: a fixed number of calls an iteration ----
//
// A peer's call that shifts its array costs up to a millisecond at 1M items: each iteration makes
// the calls of PositionalSample, and rows that change the size undo the batch with the clock
// stopped, so that the collection stays at N items.

// The sample of these rows: fewer calls past 32k, where a peer's shift takes over a millisecond.
std::vector<int> PositionalSample(int n) { return RandomPositions(n, n > kSmallest ? 32 : 256); }

// Keys for the items a batch adds, none of them among Key1..KeyN.
std::vector<host::Variant> BatchKeys(const std::string& prefix, size_t count, size_t first = 0) {
  std::vector<host::Variant> keys;
  for (size_t i = 0; i < count; ++i)
    keys.push_back(host::Variant::String(kestrow::FromUtf8(prefix + std::to_string(first + i))));
  return keys;
}

// The position of the item with a key, of keys in random order.
void IndexOfKey_kestrow(benchmark::State& state, int n) {
  const std::vector<int> positions = PositionalSample(n);
  const Keys& k = KeysFor(n);
  RunOnFilled(state, n, IndexedKestrow, [&](CKestrow& c, int) {
    for (int p : positions) benchmark::DoNotOptimize(c.Index(View(k.keys[p - 1])));
  });
  PerCall(state, positions.size());
}

template <class Map>
int PositionOf(const Map& m, const host::Variant& key) {
  if constexpr (std::is_same_v<Map, TslMap>) {
    auto it = m.find(FoldForLookup(View(key)));
    if (it == m.end()) std::abort();
    return static_cast<int>(it - m.begin()) + 1;
  } else {
    auto it = m.template get<1>().find(FoldForLookup(View(key)));
    if (it == m.template get<1>().end()) std::abort();
    return static_cast<int>(m.template project<0>(it) - m.begin()) + 1;
  }
}

template <class Map>
void IndexOfKey_peer(benchmark::State& state, int n) {
  const std::vector<int> positions = PositionalSample(n);
  const Keys& k = KeysFor(n);
  RunOnFilled(state, n, FilledPeer<Map>, [&](Map& m, int) {
    for (int p : positions) benchmark::DoNotOptimize(PositionOf(m, k.keys[p - 1]));
  });
  PerCall(state, positions.size());
}

// Add v, key, , p: a new keyed item before a random position.
void AddBeforePositionRandom_kestrow(benchmark::State& state, int n) {
  const std::vector<int> positions = PositionalSample(n);
  const std::vector<host::Variant> added = BatchKeys("Added", positions.size());
  const host::Variant value = host::Variant::Long(1);
  auto c = IndexedKestrow(n);
  for (auto _ : state) {
    for (size_t i = 0; i < positions.size(); ++i) c->Add(*value, *added[i], {}, *host::Variant::Long(positions[i]));
    state.PauseTiming();
    for (const host::Variant& key : added) c->Remove(*key);
    state.ResumeTiming();
  }
  PerCall(state, positions.size());
}

void InsertBefore(RandomIndex& m, int p, const host::Variant& key, const host::Variant& value) {
  if (!m.insert(m.begin() + (p - 1), Entry{Fold(View(key)), host::Bstr(View(key)), value}).second) std::abort();
}
void InsertBefore(TslMap& m, int p, const host::Variant& key, const host::Variant& value) {
  if (!m.insert_at_position(m.begin() + (p - 1), {Fold(View(key)), TslEntry{host::Bstr(View(key)), value}}).second)
    std::abort();
}

template <class Map>
void AddBeforePositionRandom_peer(benchmark::State& state, int n) {
  const std::vector<int> positions = PositionalSample(n);
  const std::vector<host::Variant> added = BatchKeys("Added", positions.size());
  const host::Variant value = host::Variant::Long(1);
  auto m = FilledPeer<Map>(n);
  for (auto _ : state) {
    for (size_t i = 0; i < positions.size(); ++i) InsertBefore(*m, positions[i], added[i], value);
    state.PauseTiming();
    for (const host::Variant& key : added) RemoveFrom(*m, key);
    state.ResumeTiming();
  }
  PerCall(state, positions.size());
}

// Remove p, p random. The batch's items come back at the end under new keys.
std::vector<int> RemovalPositions(int n) {
  std::vector<int> positions = PositionalSample(n);
  const int last = n - static_cast<int>(positions.size());
  for (int& p : positions) p = (p - 1) % last + 1;
  return positions;
}

void RemoveByPositionRandom_kestrow(benchmark::State& state, int n) {
  const std::vector<int> positions = RemovalPositions(n);
  const host::Variant value = host::Variant::Long(1);
  auto c = IndexedKestrow(n);
  size_t refilled = 0;
  for (auto _ : state) {
    for (int p : positions) c->Remove(*host::Variant::Long(p));
    state.PauseTiming();
    for (const host::Variant& key : BatchKeys("Refill", positions.size(), refilled)) c->Add(*value, *key);
    refilled += positions.size();
    state.ResumeTiming();
  }
  PerCall(state, positions.size());
}

void RemoveAt(RandomIndex& m, int p) { m.erase(m.begin() + (p - 1)); }
void RemoveAt(TslMap& m, int p) { m.erase(m.begin() + (p - 1)); }

template <class Map>
void RemoveByPositionRandom_peer(benchmark::State& state, int n) {
  const std::vector<int> positions = RemovalPositions(n);
  const host::Variant value = host::Variant::Long(1);
  auto m = FilledPeer<Map>(n);
  size_t refilled = 0;
  for (auto _ : state) {
    for (int p : positions) RemoveAt(*m, p);
    state.PauseTiming();
    for (const host::Variant& key : BatchKeys("Refill", positions.size(), refilled)) AddTo(*m, key, value);
    refilled += positions.size();
    state.ResumeTiming();
  }
  PerCall(state, positions.size());
}

// Move a, b: the item at a random position before the item at another.
std::vector<std::pair<int, int>> RandomMoves(int n) {
  const std::vector<int> from = PositionalSample(n);
  std::vector<std::pair<int, int>> moves;
  std::mt19937 random(778);
  std::uniform_int_distribution<int> pick(1, n);
  for (int a : from) moves.emplace_back(a, pick(random));
  return moves;
}

void MoveToPositionRandom_kestrow(benchmark::State& state, int n) {
  const std::vector<std::pair<int, int>> moves = RandomMoves(n);
  RunOnFilled(state, n, IndexedKestrow, [&moves](CKestrow& c, int) {
    for (auto [a, b] : moves) c.Move(*host::Variant::Long(a), *host::Variant::Long(b));
  });
  PerCall(state, moves.size());
}

void MoveBefore(RandomIndex& m, int a, int b) { m.relocate(m.begin() + (b - 1), m.begin() + (a - 1)); }
// tsl has no move: the entry comes out and goes in again before the same item.
void MoveBefore(TslMap& m, int a, int b) {
  if (a == b) return;
  auto from = m.begin() + (a - 1);
  std::pair<Text, TslEntry> entry{from->first, std::move(from.value())};
  m.erase(from);
  const int to = b > a ? b - 2 : b - 1;
  if (!m.insert_at_position(m.begin() + to, std::move(entry)).second) std::abort();
}

template <class Map>
void MoveToPositionRandom_peer(benchmark::State& state, int n) {
  const std::vector<std::pair<int, int>> moves = RandomMoves(n);
  RunOnFilled(state, n, FilledPeer<Map>, [&moves](Map& m, int) {
    for (auto [a, b] : moves) MoveBefore(m, a, b);
  });
  PerCall(state, moves.size());
}

// The first call for a position far from both ends, on a collection filled by Add: it builds the
// position index from the order links.
void PositionIndexBuild_kestrow(benchmark::State& state, int n) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = FilledKestrow(n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(c->Item(*host::Variant::Long(n / 2)));
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- Enumeration: a snapshot when the loop starts, then one value per Next, as For Each does ----

// A filled collection object, as a client holds it.
host::ComPtr<kestrow::api::KestrowObject> FilledObject(int n) {
  auto object = kestrow::api::KestrowObject::Make();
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

// ---- Memory ----

// The peak of the heap while N keyed items are added, and what stays, per item.
template <class Build>
void Bytes(benchmark::State& state, int n, Build build) {
  if (!kCountsHeap) {
    state.SkipWithError("the heap is counted only in a build without sanitizers");
    for (auto _ : state) {
    }
    return;
  }
  KeysFor(n);
  int64_t peak = 0;
  int64_t live = 0;
  for (auto _ : state) {
    HeapCount count;
    auto built = build(n);
    peak = count.Peak();
    live = count.Live();
    state.PauseTiming();
    built.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_item"] = static_cast<double>(peak) / n;
  state.counters["live_bytes_per_item"] = static_cast<double>(live) / n;
}

void Bytes_kestrow(benchmark::State& state, int n) { Bytes(state, n, FilledKestrow); }
template <class Map>
void Bytes_peer(benchmark::State& state, int n) {
  Bytes(state, n, FilledPeer<Map>);
}

// Small collections, as code that keeps one per object has them: the heap of an empty
// collection beyond the object itself, of one with one keyed item, and of 10,000 collections
// (objects included) with five keyed items each.
void BytesSmall_kestrow(benchmark::State& state) {
  if (!kCountsHeap) {
    state.SkipWithError("the heap is counted only in a build without sanitizers");
    for (auto _ : state) {
    }
    return;
  }
  const host::Variant value = host::Variant::Long(1);
  const Keys& k = KeysFor(5);
  int64_t empty = 0;
  int64_t one = 0;
  int64_t many = 0;
  for (auto _ : state) {
    {
      HeapCount count;
      alignas(CKestrow) unsigned char room[sizeof(CKestrow)];
      auto* c = new (room) CKestrow();
      empty = count.Live();
      c->Add(*value, *k.keys[0]);
      one = count.Live();
      c->~CKestrow();
    }
    {
      HeapCount count;
      std::vector<std::unique_ptr<CKestrow>> collections;
      collections.reserve(10000);
      for (int i = 0; i < 10000; ++i) {
        auto c = std::make_unique<CKestrow>();
        for (int j = 0; j < 5; ++j) c->Add(*value, *k.keys[j]);
        collections.push_back(std::move(c));
      }
      many = count.Live();
      collections.clear();
      collections.shrink_to_fit();
    }
  }
  state.counters["empty_bytes"] = static_cast<double>(empty);
  state.counters["one_key_bytes"] = static_cast<double>(one);
  state.counters["10000x5_megabytes"] = static_cast<double>(many) / 1e6;
  state.counters["object_bytes"] = sizeof(CKestrow);
}

// Registers name/N for each size; the size reaches the function as its argument without
// becoming part of the name a second time. Sizes above limit are left out. With iterations, the
// sizes above the smallest run that many iterations in one run: the library otherwise calls the
// function again with more iterations until the time is long enough, and each call fills the
// collection anew.
void Register(const std::string& name, void (*fn)(benchmark::State&, int), int limit = kSizes[2],
              int64_t iterations = 0) {
  for (int n : kSizes) {
    if (n > limit) continue;
    auto* b = benchmark::RegisterBenchmark((name + "/" + std::to_string(n)).c_str(), fn, n);
    b->Unit(benchmark::kMillisecond);
    if (iterations > 0 && n > kSmallest) b->Iterations(iterations);
  }
}

// Bytes do not vary from run to run: one build each.
void RegisterBytes(const std::string& name, void (*fn)(benchmark::State&, int)) {
  for (int n : kSizes) benchmark::RegisterBenchmark((name + "/" + std::to_string(n)).c_str(), fn, n)->Iterations(1);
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
  // Erasing from tsl::ordered_map shifts every later entry: O(N) each, far too slow past 32k.
  Register("RemoveByKey/tsl", RemoveByKey_peer<TslMap>, kSmallest);
  Register("ExistsMissing/kestrow", ExistsMissing_kestrow);
  Register("ExistsMissing/multi_index", ExistsMissing_peer<MultiIndex>);
  Register("ExistsMissing/tsl", ExistsMissing_peer<TslMap>);
  Register("ItemByPositionSequential/kestrow", ItemByPositionSequential_kestrow);
  Register("ItemByPositionSequential/multi_index", ItemByPositionSequential_multi_index);
  Register("ItemByPositionSequential/tsl", ItemByPositionSequential_tsl);
  Register("ItemByPositionRandom/kestrow", ItemByPositionRandom_kestrow);
  Register("ItemByPositionRandom/multi_index", ItemByPositionRandom_peer<MultiIndex>);
  Register("ItemByPositionRandom/multi_index_random", ItemByPositionRandom_peer<RandomIndex>, kSizes[2], 100000);
  Register("ItemByPositionRandom/tsl", ItemByPositionRandom_peer<TslMap>);
  // By position: at 1M a call that walks or shifts the order takes milliseconds, and filling 4M
  // items for each row would double the run; tsl re-indexes every entry behind the place it
  // changes (40 ms a call at 1M), too slow past 32k.
  constexpr int kPositional = kSizes[1];
  // Iterations past 32k: about half a second at 1M for a peer (a shift takes a millisecond or
  // more a call, a lookup tens of nanoseconds); kestrow's calls take under a microsecond.
  Register("PositionIndexBuild/kestrow", PositionIndexBuild_kestrow, kPositional, 10);
  Register("IndexOfKey/kestrow", IndexOfKey_kestrow, kPositional, 20000);
  Register("IndexOfKey/multi_index_random", IndexOfKey_peer<RandomIndex>, kPositional, 100000);
  Register("IndexOfKey/tsl", IndexOfKey_peer<TslMap>, kPositional, 100000);
  Register("AddBeforePositionRandom/kestrow", AddBeforePositionRandom_kestrow, kPositional, 20000);
  Register("AddBeforePositionRandom/multi_index_random", AddBeforePositionRandom_peer<RandomIndex>, kPositional, 5);
  Register("AddBeforePositionRandom/tsl", AddBeforePositionRandom_peer<TslMap>, kSmallest);
  Register("RemoveByPositionRandom/kestrow", RemoveByPositionRandom_kestrow, kPositional, 20000);
  Register("RemoveByPositionRandom/multi_index_random", RemoveByPositionRandom_peer<RandomIndex>, kPositional, 5);
  Register("RemoveByPositionRandom/tsl", RemoveByPositionRandom_peer<TslMap>, kSmallest);
  Register("MoveToPositionRandom/kestrow", MoveToPositionRandom_kestrow, kPositional, 20000);
  Register("MoveToPositionRandom/multi_index_random", MoveToPositionRandom_peer<RandomIndex>, kPositional, 5);
  Register("MoveToPositionRandom/tsl", MoveToPositionRandom_peer<TslMap>, kSmallest);
  Register("EnumStart/kestrow", EnumStart_kestrow);
  Register("EnumStart/multi_index", EnumStart_peer<MultiIndex>);
  Register("EnumStart/tsl", EnumStart_peer<TslMap>);
  Register("EnumWalk/kestrow", EnumWalk_kestrow);
  Register("EnumWalk/multi_index", EnumWalk_peer<MultiIndex>);
  Register("EnumWalk/tsl", EnumWalk_peer<TslMap>);
  RegisterBytes("Bytes/kestrow", Bytes_kestrow);
  RegisterBytes("Bytes/multi_index", Bytes_peer<MultiIndex>);
  RegisterBytes("Bytes/tsl", Bytes_peer<TslMap>);
  RegisterBytes("Bytes/unordered_map", Bytes_peer<PlainMap>);
  benchmark::RegisterBenchmark("BytesSmall/kestrow/5", BytesSmall_kestrow)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
