// A pool of records numbered from 1, with a logical capacity that may be far larger than the
// memory behind it: records are backed by storage in blocks only when first used, so a large
// capacity costs nothing until its records are taken.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kestrow::core {

// Slot numbers are 32-bit signed; this is the largest number of records a pool can hold.
inline constexpr int32_t kMaxPoolCapacity = 0x7FFFFFFF;

template <class Record>
class Pool {
 public:
  static constexpr int32_t kBlockBits = 10;
  static constexpr int32_t kBlockSize = int32_t{1} << kBlockBits;

  // Number of records the pool is said to hold, used or not.
  int32_t Capacity() const noexcept { return capacity_; }
  // Slots 1..Backed() have storage; a slot above that has never been used.
  int32_t Backed() const noexcept { return backed_; }
  bool IsBacked(int32_t slot) const noexcept { return slot >= 1 && slot <= backed_; }

  Record& operator[](int32_t slot) noexcept { return At(slot); }
  const Record& operator[](int32_t slot) const noexcept { return At(slot); }

  // Grows the capacity by one step: the initial size the first time, the chunk size after,
  // never beyond kMaxPoolCapacity. Returns the first new slot, or 0 when the pool is at its
  // limit. Touches no memory.
  int32_t Grow(int32_t initialSize, int32_t chunkSize) noexcept {
    if (capacity_ >= kMaxPoolCapacity) return 0;
    const int64_t step = capacity_ == 0 ? initialSize : chunkSize;
    const int64_t wanted = int64_t{capacity_} + (step < 1 ? 1 : step);
    const int32_t first = capacity_ + 1;
    capacity_ = wanted > kMaxPoolCapacity ? kMaxPoolCapacity : static_cast<int32_t>(wanted);
    return first;
  }

  // Makes sure slot (at most one above Backed()) has storage. May throw std::bad_alloc, and
  // then changes nothing that can be observed.
  void Reserve(int32_t slot) {
    if (slot <= backed_) return;
    const size_t block = static_cast<size_t>(slot - 1) >> kBlockBits;
    if (block >= blocks_.size()) {
      blocks_.reserve(block + 1);
      blocks_.push_back(std::make_unique<Record[]>(kBlockSize));
    }
  }

  // Marks slot (Backed() + 1, after Reserve) as backed. Never fails.
  void Back(int32_t slot) noexcept {
    if (slot > backed_) backed_ = slot;
  }

  // Hands over everything the pool holds and leaves it empty with capacity 0, so that the
  // records can be released once the owner is consistent again.
  Pool Detach() noexcept {
    Pool old;
    old.blocks_.swap(blocks_);
    old.capacity_ = std::exchange(capacity_, 0);
    old.backed_ = std::exchange(backed_, 0);
    return old;
  }

  // Gives all memory back; the pool is empty with capacity 0.
  void Release() noexcept {
    blocks_.clear();
    capacity_ = 0;
    backed_ = 0;
  }

 private:
  Record& At(int32_t slot) const noexcept {
    const auto index = static_cast<size_t>(slot - 1);
    return blocks_[index >> kBlockBits][index & (kBlockSize - 1)];
  }

  std::vector<std::unique_ptr<Record[]>> blocks_;
  int32_t capacity_ = 0;
  int32_t backed_ = 0;
};

}  // namespace kestrow::core
