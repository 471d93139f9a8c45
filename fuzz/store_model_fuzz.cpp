// The store against its reference model, the operations chosen by the fuzzer's bytes: every
// member that reads or changes the order, keys and tags, with distinct and with colliding
// hashes, and the position index in small nodes kept for nearly every position; any difference
// from the model or broken invariant traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/store_model.h"

using namespace kestrow::testing;

namespace {

class ByteChoices final : public Choices {
 public:
  ByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Next(uint32_t bound) override {
    uint32_t value = 0;
    for (uint32_t span = 1; span < bound && at_ < size_; span <<= 8) value = (value << 8) | data_[at_++];
    return value % bound;
  }
  bool Done() const override { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the shape; the rest are the operations.
  const uint8_t shape = data[0];
  ByteChoices choices(data + 1, size - 1);
  const int32_t hashSize = (shape & 1) ? 1 : 2048;
  const bool collide = (shape & 2) != 0;
  std::string difference;
  if (shape & 4) {
    BasicStoreModel<SmallIndexStore> model(choices, hashSize, collide, true);
    difference = model.Run(2000);
  } else {
    StoreModel model(choices, hashSize, collide);
    difference = model.Run(2000);
  }
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    __builtin_trap();
  }
  return 0;
}
