// The order index (a counted B-tree of slot numbers with each slot's leaf recorded) in three node
// sizes, beside two other shapes of the same sequence: a vector of slots (select in O(1), rank,
// insert and erase in O(n)) and an implicit treap over arrays indexed by slot (every operation
// O(log n) expected, 16 bytes a slot).
//
// Rows are named <operation>/<shape>/<N>, N slots in random order. Insert and Erase keep the
// size near N: every 1024 operations the clock stops while the batch is undone. The Bytes rows
// carry counters instead of times: the heap the index holds after Build and after N random
// inserts, divided by N, counted through operator new.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/order_index.h"

// ---- Heap counting ----

namespace {

int64_t gLive = 0;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsHeap = false;
#else
constexpr bool kCountsHeap = true;
#endif

void* Allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  if (kCountsHeap) gLive += static_cast<int64_t>(malloc_usable_size(p) + sizeof(void*));
  return p;
}
void Free(void* p) noexcept {
  if (p == nullptr) return;
  if (kCountsHeap) gLive -= static_cast<int64_t>(malloc_usable_size(p) + sizeof(void*));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }

namespace {

using kestrow::core::BasicOrderIndex;

// ---- The shapes, behind one set of members ----

template <int32_t LeafSize, int32_t FanOut>
class BTree {
 public:
  void Build(std::span<const int32_t> slots) { index_.Build(slots); }
  int32_t Select(int32_t position) const { return index_.Select(position); }
  int32_t Rank(int32_t slot) const { return index_.Rank(slot); }
  void Insert(int32_t position, int32_t slot) {
    index_.PrepareInsert(slot);
    index_.InsertAt(position, slot);
  }
  void Erase(int32_t slot) { index_.Erase(slot); }
  void Move(int32_t slot, int32_t position) {
    index_.PrepareMove();
    index_.Move(slot, position);
  }

 private:
  BasicOrderIndex<LeafSize, FanOut> index_;
};

class SlotVector {
 public:
  void Build(std::span<const int32_t> slots) { slots_.assign(slots.begin(), slots.end()); }
  int32_t Select(int32_t position) const { return slots_[position - 1]; }
  int32_t Rank(int32_t slot) const {
    return static_cast<int32_t>(std::find(slots_.begin(), slots_.end(), slot) - slots_.begin()) + 1;
  }
  void Insert(int32_t position, int32_t slot) { slots_.insert(slots_.begin() + (position - 1), slot); }
  void Erase(int32_t slot) { slots_.erase(std::find(slots_.begin(), slots_.end(), slot)); }
  void Move(int32_t slot, int32_t position) {
    Erase(slot);
    Insert(position, slot);
  }

 private:
  std::vector<int32_t> slots_;
};

// An implicit treap whose nodes are the slots themselves: left, right, parent and size in one
// record per slot, the priority a hash of the slot number.
class Treap {
 public:
  void Build(std::span<const int32_t> slots) {
    nodes_.assign(static_cast<size_t>(*std::max_element(slots.begin(), slots.end())) + 1, Node{});
    root_ = 0;
    for (int32_t slot : slots) {
      nodes_[slot] = Node{0, 0, 0, 1};
      root_ = Merge(root_, slot);
    }
    nodes_[root_].parent = 0;
  }
  int32_t Select(int32_t position) const {
    int32_t x = root_;
    for (;;) {
      const int32_t left = Size(nodes_[x].left);
      if (position <= left) {
        x = nodes_[x].left;
      } else if (position == left + 1) {
        return x;
      } else {
        position -= left + 1;
        x = nodes_[x].right;
      }
    }
  }
  int32_t Rank(int32_t x) const {
    int32_t position = Size(nodes_[x].left) + 1;
    for (int32_t p = nodes_[x].parent; p != 0; x = p, p = nodes_[p].parent)
      if (nodes_[p].right == x) position += Size(nodes_[p].left) + 1;
    return position;
  }
  void Insert(int32_t position, int32_t slot) {
    if (static_cast<size_t>(slot) >= nodes_.size()) nodes_.resize(static_cast<size_t>(slot) + 1);
    nodes_[slot] = Node{0, 0, 0, 1};
    auto [a, b] = Split(root_, position - 1);
    root_ = Merge(Merge(a, slot), b);
    nodes_[root_].parent = 0;
  }
  void Erase(int32_t slot) {
    auto [a, b] = Split(root_, Rank(slot) - 1);
    auto [m, c] = Split(b, 1);
    (void)m;
    root_ = Merge(a, c);
    if (root_ != 0) nodes_[root_].parent = 0;
  }
  void Move(int32_t slot, int32_t position) {
    Erase(slot);
    Insert(position, slot);
  }

 private:
  struct Node {
    int32_t left, right, parent, size;
  };
  static uint32_t Priority(int32_t slot) {
    auto h = static_cast<uint32_t>(slot) * 0x9E3779B1u;
    return h ^ (h >> 15);
  }
  int32_t Size(int32_t x) const { return x == 0 ? 0 : nodes_[x].size; }
  void Update(int32_t x) {
    Node& n = nodes_[x];
    n.size = 1 + Size(n.left) + Size(n.right);
    if (n.left != 0) nodes_[n.left].parent = x;
    if (n.right != 0) nodes_[n.right].parent = x;
  }
  int32_t Merge(int32_t a, int32_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    if (Priority(a) > Priority(b)) {
      nodes_[a].right = Merge(nodes_[a].right, b);
      Update(a);
      return a;
    }
    nodes_[b].left = Merge(a, nodes_[b].left);
    Update(b);
    return b;
  }
  // The first k nodes of t, and the rest.
  std::pair<int32_t, int32_t> Split(int32_t t, int32_t k) {
    if (t == 0) return {0, 0};
    if (Size(nodes_[t].left) >= k) {
      auto [a, b] = Split(nodes_[t].left, k);
      nodes_[t].left = b;
      Update(t);
      return {a, t};
    }
    auto [a, b] = Split(nodes_[t].right, k - Size(nodes_[t].left) - 1);
    nodes_[t].right = a;
    Update(t);
    return {t, b};
  }

  std::vector<Node> nodes_;
  int32_t root_ = 0;
};

// ---- Rows ----

constexpr int kSizes[] = {32768, 1048576};
constexpr int32_t kBatch = 1024;

// A cheap generator, so that the rows time the index.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // 0..bound-1
  int32_t Below(int64_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<int32_t>(((state_ >> 32) * static_cast<uint64_t>(bound)) >> 32);
  }

 private:
  uint64_t state_;
};

// Slots 1..n in a random order.
std::vector<int32_t> Shuffled(int32_t n) {
  std::vector<int32_t> slots(static_cast<size_t>(n));
  std::iota(slots.begin(), slots.end(), 1);
  std::shuffle(slots.begin(), slots.end(), std::mt19937(42));
  return slots;
}

template <class Shape>
void Select(benchmark::State& state, int32_t n) {
  Shape shape;
  shape.Build(Shuffled(n));
  Random random(1);
  for (auto _ : state) benchmark::DoNotOptimize(shape.Select(random.Below(n) + 1));
}

template <class Shape>
void Rank(benchmark::State& state, int32_t n) {
  Shape shape;
  shape.Build(Shuffled(n));
  Random random(2);
  for (auto _ : state) benchmark::DoNotOptimize(shape.Rank(random.Below(n) + 1));
}

template <class Shape>
void Insert(benchmark::State& state, int32_t n) {
  Shape shape;
  shape.Build(Shuffled(n));
  Random random(3);
  int32_t count = n;
  for (auto _ : state) {
    shape.Insert(random.Below(count + 1) + 1, count + 1);
    if (++count == n + kBatch) {
      state.PauseTiming();
      while (count > n) shape.Erase(count--);
      state.ResumeTiming();
    }
  }
}

template <class Shape>
void Erase(benchmark::State& state, int32_t n) {
  Shape shape;
  // The slots go in a random order read front to back, so that picking one costs no miss.
  const std::vector<int32_t> order = Shuffled(n);
  shape.Build(Shuffled(n));
  Random random(4);
  size_t next = 0;
  size_t erased = 0;
  for (auto _ : state) {
    shape.Erase(order[next + erased]);
    if (++erased == kBatch) {
      state.PauseTiming();
      for (size_t k = 0; k < erased; ++k) shape.Insert(random.Below(n - kBatch + k + 1) + 1, order[next + k]);
      next = next + 2 * kBatch <= order.size() ? next + kBatch : 0;
      erased = 0;
      state.ResumeTiming();
    }
  }
}

template <class Shape>
void Move(benchmark::State& state, int32_t n) {
  Shape shape;
  shape.Build(Shuffled(n));
  Random random(5);
  for (auto _ : state) shape.Move(random.Below(n) + 1, random.Below(n) + 1);
}

// Heap per slot after Build, and after n inserts at random positions.
template <class Shape>
void Bytes(benchmark::State& state, int32_t n) {
  const std::vector<int32_t> slots = Shuffled(n);
  int64_t built = 0;
  int64_t inserted = 0;
  for (auto _ : state) {
    {
      const int64_t before = gLive;
      Shape shape;
      shape.Build(slots);
      built = gLive - before;
    }
    {
      const int64_t before = gLive;
      Shape shape;
      Random random(6);
      for (int32_t i = 0; i < n; ++i) shape.Insert(random.Below(i + 1) + 1, slots[i]);
      inserted = gLive - before;
    }
  }
  state.counters["built_bytes_per_item"] = static_cast<double>(built) / n;
  state.counters["inserted_bytes_per_item"] = static_cast<double>(inserted) / n;
}

template <class Shape>
void Register(const std::string& shape, bool linear) {
  using Fn = void (*)(benchmark::State&, int32_t);
  const std::pair<const char*, Fn> rows[] = {
      {"Select", Select<Shape>}, {"Rank", Rank<Shape>}, {"InsertAt", Insert<Shape>},
      {"Erase", Erase<Shape>},   {"Move", Move<Shape>},
  };
  for (const auto& [name, fn] : rows) {
    for (int n : kSizes) {
      auto* b = benchmark::RegisterBenchmark((std::string(name) + "/" + shape + "/" + std::to_string(n)).c_str(), fn,
                                             static_cast<int32_t>(n));
      // A linear shape takes a millisecond an operation at 1M: fewer are enough.
      if (linear && n > 100000 && std::string(name) != "Select") b->MinTime(0.2);
    }
  }
  for (int n : kSizes) {
    if (linear && n > 100000) continue;  // n inserts into a vector: minutes
    benchmark::RegisterBenchmark(("Bytes/" + shape + "/" + std::to_string(n)).c_str(), Bytes<Shape>,
                                 static_cast<int32_t>(n))
        ->Iterations(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register<BTree<64, 64>>("btree64", false);
  Register<BTree<32, 32>>("btree32", false);
  Register<BTree<128, 64>>("btree128", false);
  Register<Treap>("treap", false);
  Register<SlotVector>("vector", true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
