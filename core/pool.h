// A pool of records numbered from 1, with a logical capacity that may be far larger than the
// memory behind it: records get storage only when first used, so a large capacity costs nothing
// until its records are taken. Storage comes in blocks: the first starts with room for a few
// records and doubles (moving its records) up to the full block size; every later block is
// full size. So a pool of one record costs a few dozen bytes, and indexing stays one shift and
// one mask.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrow::core {

// Slot numbers are 32-bit signed; this is the largest number of records a pool can hold.
inline constexpr int32_t kMaxPoolCapacity = 0x7FFFFFFF;

// Grows a logical capacity by one step: the initial size the first time, the chunk size after,
// never beyond kMaxPoolCapacity (a step below 1 counts as 1).
inline int32_t GrownCapacity(int32_t capacity, int32_t initialSize, int32_t chunkSize) noexcept {
  const int64_t step = capacity == 0 ? initialSize : chunkSize;
  const int64_t wanted = int64_t{capacity} + (step < 1 ? 1 : step);
  return wanted > kMaxPoolCapacity ? kMaxPoolCapacity : static_cast<int32_t>(wanted);
}

template <class Record>
class Pool {
  static_assert(std::is_nothrow_move_assignable_v<Record>, "the first block moves its records when it grows");

 public:
  static constexpr int32_t kBlockBits = 10;
  static constexpr int32_t kBlockSize = int32_t{1} << kBlockBits;
  // Room the first block starts with.
  static constexpr int32_t kFirstBlockSize = 4;

  Pool() noexcept = default;
  Pool(Pool&&) noexcept = default;
  Pool& operator=(Pool&&) noexcept = default;

  // Number of records the pool is said to hold, used or not.
  int32_t Capacity() const noexcept { return capacity_; }
  // Slots 1..Backed() have storage; a slot above that has never been used.
  int32_t Backed() const noexcept { return backed_; }
  bool IsBacked(int32_t slot) const noexcept { return slot >= 1 && slot <= backed_; }

  Record& operator[](int32_t slot) noexcept { return At(slot); }
  const Record& operator[](int32_t slot) const noexcept { return At(slot); }

  // Grows the capacity by one step. Returns the first new slot, or 0 when the pool is at its
  // limit. Touches no memory.
  int32_t Grow(int32_t initialSize, int32_t chunkSize) noexcept {
    if (capacity_ >= kMaxPoolCapacity) return 0;
    const int32_t first = capacity_ + 1;
    capacity_ = GrownCapacity(capacity_, initialSize, chunkSize);
    return first;
  }

  // Makes sure slot (at most one above Backed()) has storage. May throw std::bad_alloc, and
  // then changes nothing. Growing the first block moves its records: references to records do
  // not survive a call.
  void Reserve(int32_t slot) {
    if (slot <= backed_) return;
    const auto index = static_cast<size_t>(slot - 1);
    if (index < firstRoom_) return;
    if (index < static_cast<size_t>(kBlockSize)) {
      GrowFirstBlock(index);
      return;
    }
    const size_t block = index >> kBlockBits;
    if (block < blocks_.size()) return;
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<size_t>(8, blocks_.size() * 2));
    blocks_.push_back(std::make_unique<Record[]>(kBlockSize));
  }

  // Marks slot (Backed() + 1, after Reserve) as backed. Never fails.
  void Back(int32_t slot) noexcept {
    if (slot > backed_) backed_ = slot;
  }

  // Hands over everything the pool holds and leaves it empty with capacity 0, so that the
  // records can be released once the owner is consistent again.
  Pool Detach() noexcept { return std::exchange(*this, Pool()); }

  // Gives all memory back; the pool is empty with capacity 0.
  void Release() noexcept { Detach(); }

 private:
  Record& At(int32_t slot) const noexcept {
    const auto index = static_cast<size_t>(slot - 1);
    return blocks_[index >> kBlockBits][index & (kBlockSize - 1)];
  }

  // Doubles the first block until index fits (never past the full block size).
  void GrowFirstBlock(size_t index) {
    size_t room = std::max<size_t>(firstRoom_ * 2, kFirstBlockSize);
    while (room <= index) room *= 2;
    room = std::min<size_t>(room, kBlockSize);
    auto fresh = std::make_unique<Record[]>(room);
    if (blocks_.empty()) blocks_.reserve(1);
    for (size_t i = 0; i < static_cast<size_t>(backed_); ++i) fresh[i] = std::move(blocks_[0][i]);
    if (blocks_.empty()) {
      blocks_.push_back(std::move(fresh));  // reserved above: cannot fail
    } else {
      blocks_[0] = std::move(fresh);
    }
    firstRoom_ = room;
  }

  std::vector<std::unique_ptr<Record[]>> blocks_;
  size_t firstRoom_ = 0;  // records the first block has room for
  int32_t capacity_ = 0;
  int32_t backed_ = 0;
};

}  // namespace kestrow::core
