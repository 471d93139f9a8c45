// The order index against a plain vector of slots, driven by random mixes of every operation,
// on node sizes small enough that a few hundred slots make a deep tree, and on the store's own
// shape. The out-of-memory tests link the failing operator new.
#include "core/order_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/support/failing_allocator.h"

namespace kestrow::core {
namespace {

template <class Index>
std::vector<int32_t> Slots(const Index& index) {
  std::vector<int32_t> out;
  index.VisitInOrder([&out](int32_t slot) { out.push_back(slot); });
  return out;
}

// The index and the reference side by side, with the slot numbers handed out as the store
// does: the lowest never used, or the last freed.
template <class Index>
class Model {
 public:
  explicit Model(uint32_t seed) : random_(seed) {}

  // One random operation; grow tells whether inserts outweigh removals.
  void Step(bool grow) {
    const int32_t count = static_cast<int32_t>(expected_.size());
    uint32_t op = Pick(grow ? 12 : 16);
    if (!grow && op < 3) op += 12;  // shrinking: most inserts become removals
    if (count == 0 || op < 4) {     // insert at a position, at the ends included
      const int32_t position = op == 0 ? count + 1 : op == 1 ? 1 : Pick(count + 1) + 1;
      const int32_t slot = NewSlot();
      index_.Insert(position, slot);
      expected_.insert(expected_.begin() + (position - 1), slot);
    } else if (op < 6) {  // insert before or after an item
      const int32_t target = expected_[Pick(count)];
      const int32_t slot = NewSlot();
      index_.PrepareInsert(slot);
      auto at = std::find(expected_.begin(), expected_.end(), target);
      if (op == 4) {
        index_.InsertBefore(target, slot);
      } else {
        index_.InsertAfter(target, slot);
        ++at;
      }
      expected_.insert(at, slot);
    } else if (op < 8) {  // select and rank
      const int32_t position = Pick(count) + 1;
      ASSERT_EQ(index_.Select(position), expected_[position - 1]) << "Select(" << position << ")";
      const int32_t slot = expected_[Pick(count)];
      ASSERT_EQ(index_.Rank(slot), RankOf(slot)) << "Rank(" << slot << ")";
    } else if (op == 8) {  // move to a position
      const int32_t slot = expected_[Pick(count)];
      const int32_t position = Pick(count) + 1;
      index_.PrepareMove();
      index_.Move(slot, position);
      expected_.erase(expected_.begin() + (RankOf(slot) - 1));
      expected_.insert(expected_.begin() + (position - 1), slot);
    } else if (op == 9) {  // move before or after another item
      const int32_t slot = expected_[Pick(count)];
      const int32_t target = expected_[Pick(count)];
      if (slot == target) return;
      const bool before = Pick(2) == 0;
      index_.PrepareMove();
      if (before) {
        index_.MoveBefore(slot, target);
      } else {
        index_.MoveAfter(slot, target);
      }
      expected_.erase(expected_.begin() + (RankOf(slot) - 1));
      expected_.insert(expected_.begin() + (RankOf(target) - (before ? 1 : 0)), slot);
    } else if (op < 12 || op == 14) {  // remove an item, then ask for the rank of another
      const int32_t slot = expected_[Pick(count)];
      index_.Erase(slot);
      expected_.erase(expected_.begin() + (RankOf(slot) - 1));
      free_.push_back(slot);
      if (!expected_.empty()) {
        const int32_t other = expected_[Pick(count - 1)];
        ASSERT_EQ(index_.Rank(other), RankOf(other)) << "Rank(" << other << ") after Erase(" << slot << ")";
      }
    } else {  // remove at a position
      const int32_t position = Pick(count) + 1;
      const int32_t slot = index_.EraseAt(position);
      ASSERT_EQ(slot, expected_[position - 1]) << "EraseAt(" << position << ")";
      expected_.erase(expected_.begin() + (position - 1));
      free_.push_back(slot);
    }
  }

  // Builds from the current items shuffled.
  void Rebuild() {
    std::shuffle(expected_.begin(), expected_.end(), random_);
    index_.Build(expected_);
  }

  std::string Compare() const {
    std::string broken = index_.CheckInvariants();
    if (!broken.empty()) return broken;
    if (index_.Count() != static_cast<int32_t>(expected_.size())) return "count differs";
    if (Slots(index_) != expected_) return "order differs";
    for (int32_t slot : free_)
      if (index_.Contains(slot)) return "holds a removed slot";
    return std::string();
  }

  size_t Size() const { return expected_.size(); }
  Index& Get() { return index_; }

 private:
  uint32_t Pick(int32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }
  int32_t NewSlot() {
    if (free_.empty() || Pick(4) == 0) return ++used_;
    const int32_t slot = free_.back();
    free_.pop_back();
    return slot;
  }
  int32_t RankOf(int32_t slot) const {
    return static_cast<int32_t>(std::find(expected_.begin(), expected_.end(), slot) - expected_.begin()) + 1;
  }

  std::mt19937 random_;
  Index index_;
  std::vector<int32_t> expected_;
  std::vector<int32_t> free_;
  int32_t used_ = 0;
};

template <class Index>
class OrderIndexTest : public ::testing::Test {};
// Tiny nodes make deep trees of a few hundred slots; odd sizes split unevenly; then the store's.
using Shapes = ::testing::Types<BasicOrderIndex<4, 4>, BasicOrderIndex<5, 7>, OrderIndex>;
TYPED_TEST_SUITE(OrderIndexTest, Shapes);

TYPED_TEST(OrderIndexTest, RandomMixesMatchTheReference) {
  constexpr int32_t kLimit = TypeParam::kLeafSize < 16 ? 300 : 5000;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Model<TypeParam> model(seed);
    // Grow to the limit and shrink to nothing twice, rebuilding now and then.
    for (int round = 0; round < 2; ++round) {
      while (model.Size() < kLimit) {
        model.Step(true);
        if (::testing::Test::HasFatalFailure()) return;
        if (model.Size() % 97 == 0) {
          ASSERT_EQ(model.Compare(), "") << "seed " << seed << ", growing";
        }
      }
      model.Rebuild();
      ASSERT_EQ(model.Compare(), "") << "seed " << seed << ", built";
      while (model.Size() > 0) {
        model.Step(false);
        if (::testing::Test::HasFatalFailure()) return;
        if (model.Size() % 89 == 0) {
          ASSERT_EQ(model.Compare(), "") << "seed " << seed << ", shrinking";
        }
      }
      ASSERT_EQ(model.Compare(), "") << "seed " << seed << ", emptied";
    }
  }
}

TYPED_TEST(OrderIndexTest, BuildGivesEverySizeItsOrder) {
  // Sizes around the node sizes and their powers, where the levels come out uneven.
  std::vector<int32_t> sizes = {1, 2, 3};
  for (int32_t n : {TypeParam::kLeafSize, TypeParam::kLeafSize * TypeParam::kFanOut,
                    TypeParam::kLeafSize * TypeParam::kFanOut * TypeParam::kFanOut})
    for (int32_t d : {-1, 0, 1}) sizes.push_back(n + d);
  TypeParam index;
  for (int32_t n : sizes) {
    std::vector<int32_t> slots(n);
    std::iota(slots.begin(), slots.end(), 1);
    std::reverse(slots.begin(), slots.end());
    index.Build(slots);
    ASSERT_EQ(index.CheckInvariants(), "") << n << " slots";
    ASSERT_EQ(Slots(index), slots) << n << " slots";
    for (int32_t p : {1, n / 2 + 1, n}) {
      EXPECT_EQ(index.Select(p), slots[p - 1]);
      EXPECT_EQ(index.Rank(slots[p - 1]), p);
    }
  }
  // A build replaces what was there, also slots that it leaves out.
  index.Build(std::vector<int32_t>{7, 9000});
  EXPECT_EQ(Slots(index), (std::vector<int32_t>{7, 9000}));
  EXPECT_FALSE(index.Contains(1));
  EXPECT_EQ(index.CheckInvariants(), "");
  index.Build({});
  EXPECT_EQ(index.Count(), 0);
  EXPECT_EQ(index.CheckInvariants(), "");
}

// ---- Out of memory ----

using testing::gAllocationsLeft;
using testing::SucceedsWithAllocationFailing;
using Small = BasicOrderIndex<4, 4>;

// Runs op with allocations counted; true when it allocated nothing.
template <class Op>
bool AllocatesNothing(Op&& op) {
  constexpr long kPlenty = 1L << 30;
  gAllocationsLeft = kPlenty;
  op();
  const bool none = gAllocationsLeft == kPlenty;
  gAllocationsLeft = -1;
  return none;
}

// A tree of 4 * 4 * 4 slots with every node full: the next insert anywhere splits a leaf, its
// parent and the root.
std::vector<int32_t> FullTree(Small& index) {
  std::vector<int32_t> slots(64);
  std::iota(slots.begin(), slots.end(), 1);
  index.Build(slots);
  return slots;
}

TEST(OrderIndexOutOfMemory, PrepareInsertChangesNothingThenInsertCannotFail) {
  struct Case {
    const char* what;
    int32_t count;     // slots 1..count in order; 64 gives the full tree
    int32_t position;  // where slot 100 goes
  } cases[] = {
      {"first slot", 0, 1},
      {"root leaf full", 4, 3},
      {"every node on the path full", 64, 40},
      {"at the end of the full tree", 64, 65},
  };
  for (const Case& c : cases) {
    int failures = 0;
    for (long k = 0;; ++k) {
      Small index;
      std::vector<int32_t> slots(c.count);
      std::iota(slots.begin(), slots.end(), 1);
      index.Build(slots);
      if (SucceedsWithAllocationFailing(k, [&] { index.PrepareInsert(100); })) {
        EXPECT_TRUE(AllocatesNothing([&] { index.InsertAt(c.position, 100); })) << c.what;
        slots.insert(slots.begin() + (c.position - 1), 100);
        EXPECT_EQ(Slots(index), slots) << c.what;
        EXPECT_EQ(index.CheckInvariants(), "") << c.what;
        break;
      }
      ++failures;
      EXPECT_EQ(Slots(index), slots) << c.what << ", allocation " << k << " failed";
      EXPECT_EQ(index.CheckInvariants(), "") << c.what << ", allocation " << k << " failed";
      index.Insert(1, 101);  // and it still works
      EXPECT_EQ(index.Select(1), 101) << c.what;
    }
    EXPECT_GT(failures, 0) << c.what << " allocated nothing";
  }
}

TEST(OrderIndexOutOfMemory, MoveAndEraseNeverAllocate) {
  int failures = 0;
  for (long k = 0;; ++k) {
    Small index;
    std::vector<int32_t> slots = FullTree(index);
    if (SucceedsWithAllocationFailing(k, [&] { index.PrepareMove(); })) {
      // From the first leaf into the middle of a full one: a split.
      EXPECT_TRUE(AllocatesNothing([&] { index.Move(1, 40); }));
      std::rotate(slots.begin(), slots.begin() + 1, slots.begin() + 40);
      EXPECT_EQ(Slots(index), slots);
      EXPECT_EQ(index.CheckInvariants(), "");
      break;
    }
    ++failures;
    EXPECT_EQ(Slots(index), slots) << "allocation " << k << " failed";
  }
  EXPECT_GT(failures, 0);
  // Removing every slot, which merges and collapses the tree, allocates nothing.
  Small index;
  std::vector<int32_t> slots = FullTree(index);
  EXPECT_TRUE(AllocatesNothing([&] {
    for (size_t i = 0; i < slots.size(); i += 2) index.Erase(slots[i]);
    while (index.Count() > 0) index.EraseAt(index.Count() / 2 + 1);
  }));
  EXPECT_EQ(index.CheckInvariants(), "");
}

TEST(OrderIndexOutOfMemory, BuildChangesNothing) {
  std::vector<int32_t> fresh(200);
  std::iota(fresh.begin(), fresh.end(), 50);
  int failures = 0;
  for (long k = 0;; ++k) {
    Small index;
    const std::vector<int32_t> slots = FullTree(index);
    if (SucceedsWithAllocationFailing(k, [&] { index.Build(fresh); })) {
      EXPECT_EQ(Slots(index), fresh);
      EXPECT_EQ(index.CheckInvariants(), "");
      break;
    }
    ++failures;
    EXPECT_EQ(Slots(index), slots) << "allocation " << k << " failed";
    EXPECT_EQ(index.CheckInvariants(), "") << "allocation " << k << " failed";
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace kestrow::core
