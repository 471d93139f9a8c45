// Long random sequences of operations against a reference model, with distinct hashes and with
// every key hashing alike, and with the store's invariants (the position index's among them)
// checked after every step.
#include <gtest/gtest.h>

#include <random>

#include "store_model.h"

namespace kestrow::testing {
namespace {

class SeededChoices final : public Choices {
 public:
  explicit SeededChoices(uint32_t seed) : random_(seed) {}
  uint32_t Next(uint32_t bound) override { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }
  bool Done() const override { return false; }

 private:
  std::mt19937 random_;
};

TEST(StoreModel, RandomOperationsMatchTheModel) {
  for (bool collide : {true, false}) {
    for (int32_t hashSize : {1, 2048}) {
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        SeededChoices choices(seed * 7919 + static_cast<uint32_t>(hashSize) + (collide ? 1 : 0));
        StoreModel model(choices, hashSize, collide);
        EXPECT_EQ(model.Run(4000), "") << "HashSize " << hashSize << (collide ? ", keys colliding" : "") << ", seed "
                                       << seed;
      }
    }
  }
}

// The same with the position index kept from the first item and asked for nearly every
// position, in a tree of small nodes: every member that changes or reads the order, sorts and
// batches of inserts at random positions included, drives it.
TEST(StoreModel, RandomOperationsKeepThePositionIndex) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SeededChoices choices(seed * 104729);
    BasicStoreModel<SmallIndexStore> model(choices, 2048, seed % 2 == 0, true);
    EXPECT_EQ(model.Run(4000), "") << "seed " << seed;
  }
  // The store's own shape, its index kept the same way.
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    SeededChoices choices(seed * 15485863);
    StoreModel model(choices, 2048, false, true);
    EXPECT_EQ(model.Run(4000), "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace kestrow::testing
