// Long random sequences of operations against a reference model, with few and with many buckets.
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
  for (int32_t hashSize : {1, 3, 2048}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SeededChoices choices(seed * 7919 + static_cast<uint32_t>(hashSize));
      StoreModel model(choices, hashSize);
      EXPECT_EQ(model.Run(4000), "") << "HashSize " << hashSize << ", seed " << seed;
    }
  }
}

}  // namespace
}  // namespace kestrow::testing
