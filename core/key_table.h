// The index from keys to item slots: an open-addressed table of entries (slot, hash, the key's
// text), probed linearly and kept in Robin Hood order (along a run, entries sit in the order of
// their home buckets), so that a search stops at the first entry that is closer to its home
// than the key would be, and a removal shifts the run back instead of leaving a tombstone.
//
// The table compares hashes, not keys: a search is given a predicate that compares a candidate's
// key. An entry carries a pointer to its key's text, so that the comparison does not wait for
// the item's record; and one bit that the owner gives it (whether the key's folded form is kept
// elsewhere). The table sizes itself by the keys it holds: it starts with a few buckets and
// doubles whenever the keys would pass three quarters of the buckets, so a search probes a
// bounded number of entries, nearly always within one cache line. A large table lives in huge
// pages where the platform has them (host/memory.h).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "host/memory.h"
#include "host/platform.h"

namespace kestrow::core {

class KeyTable {
 public:
  static constexpr uint32_t kFirstSize = 8;
  // The largest table: 2^31 buckets (for at most 2^31 - 1 keys), or what the address space
  // allows.
  static constexpr uint32_t kMaxSize = sizeof(size_t) > 4 ? uint32_t{1} << 31 : uint32_t{1} << 28;

  KeyTable() noexcept = default;
  KeyTable(KeyTable&& other) noexcept { Swap(other); }
  KeyTable& operator=(KeyTable&& other) noexcept {
    KeyTable(std::move(other)).Swap(*this);
    return *this;
  }

  // Number of buckets; 0 until the first key.
  uint32_t Size() const noexcept { return size_; }
  uint32_t Keys() const noexcept { return keys_; }

  // Makes sure that one more key can be inserted. Grows the table when the load would pass
  // its bound; growth is only an optimisation, so a table that cannot get memory for it stays
  // as it is while it still has a free bucket beyond the new key. Throws std::bad_alloc when
  // there is no room at all, and then changes nothing.
  void Reserve() {
    const uint64_t wanted = uint64_t{keys_} + 1;
    if (wanted * 4 <= uint64_t{size_} * 3) return;
    if (size_ < kMaxSize) {
      const uint32_t grown = size_ == 0 ? kFirstSize : size_ * 2;
      if (Entries fresh = NewEntries(grown)) {
        Rehash(std::move(fresh), grown);
        return;
      }
    }
    if (wanted >= size_) throw std::bad_alloc();
  }

  // Inserts a key's slot with the key's text (which must stay where it is while the entry is in
  // the table) and the owner's bit; Reserve has made room. The key must not be in the table.
  void Insert(int32_t slot, uint32_t hash, BSTR key, bool bit) noexcept {
    Place(Entry{static_cast<uint32_t>(slot) | (bit ? kBit : 0), hash, key});
    ++keys_;
  }

  // The slot of the first entry with this hash whose key matches, or 0: matches(slot, key, bit)
  // decides.
  template <class Matches>
  int32_t Find(uint32_t hash, Matches&& matches) const {
    if (size_ == 0) return 0;
    uint32_t pos = Home(hash);
    for (uint32_t distance = 0;; ++distance, pos = (pos + 1) & mask_) {
      const Entry& e = entries_[pos];
      if (e.slot == 0 || Distance(pos, e.hash) < distance) return 0;
      if (e.hash == hash) {
        const auto slot = static_cast<int32_t>(e.slot & ~kBit);
        if (matches(slot, e.key, (e.slot & kBit) != 0)) return slot;
      }
    }
  }

  // Starts fetching the bucket a hash belongs to, for a search that is to follow.
  void Prefetch(uint32_t hash) const noexcept {
    if (size_ != 0) __builtin_prefetch(&entries_[Home(hash)]);
  }

  // Removes the entry of slot, whose key has this hash. Nothing happens when it is not there.
  void Erase(int32_t slot, uint32_t hash) noexcept {
    if (size_ == 0) return;
    uint32_t pos = Home(hash);
    for (uint32_t distance = 0;; ++distance, pos = (pos + 1) & mask_) {
      const Entry& e = entries_[pos];
      if (e.slot == 0 || Distance(pos, e.hash) < distance) return;
      if ((e.slot & ~kBit) == static_cast<uint32_t>(slot)) break;
    }
    // Shift the rest of the run back by one, up to an empty bucket or an entry at its home.
    for (uint32_t next = (pos + 1) & mask_; entries_[next].slot != 0 && Distance(next, entries_[next].hash) != 0;
         next = (next + 1) & mask_) {
      entries_[pos] = entries_[next];
      pos = next;
    }
    entries_[pos] = Entry{};
    --keys_;
  }

  // Visits every entry: visit(slot, hash, key, bit).
  template <class Fn>
  void Visit(Fn&& visit) const {
    for (uint32_t pos = 0; pos < size_; ++pos) {
      const Entry& e = entries_[pos];
      if (e.slot != 0) visit(static_cast<int32_t>(e.slot & ~kBit), e.hash, e.key, (e.slot & kBit) != 0);
    }
  }

  // Whether every run is in Robin Hood order: an entry is at most one bucket farther from its
  // home than the entry before it, and an entry after an empty bucket is at its home.
  bool InRobinHoodOrder() const noexcept {
    for (uint32_t pos = 0; pos < size_; ++pos) {
      const Entry& e = entries_[pos];
      if (e.slot == 0) continue;
      const Entry& before = entries_[(pos - 1) & mask_];
      const uint32_t limit = before.slot == 0 ? 0 : Distance((pos - 1) & mask_, before.hash) + 1;
      if (Distance(pos, e.hash) > limit) return false;
    }
    return true;
  }

  // The bucket a hash belongs to: the high bits of the hash, as many as the size has.
  uint32_t Home(uint32_t hash) const noexcept { return static_cast<uint32_t>((uint64_t{hash} * size_) >> 32); }

  void Swap(KeyTable& other) noexcept {
    std::swap(entries_, other.entries_);
    std::swap(size_, other.size_);
    std::swap(mask_, other.mask_);
    std::swap(keys_, other.keys_);
  }

 private:
  static constexpr uint32_t kBit = uint32_t{1} << 31;

  struct Entry {
    uint32_t slot;  // the slot and the owner's bit (kBit); 0 for an empty bucket
    uint32_t hash;
    BSTR key;
  };

  using Entries = std::unique_ptr<Entry[], host::BlockDeleter>;

  // A fresh array of size empty buckets, or none when there is no memory for it.
  static Entries NewEntries(uint32_t size) noexcept {
    const size_t bytes = sizeof(Entry) * size;
    auto* entries = static_cast<Entry*>(host::AllocateBlock(bytes));
    if (entries != nullptr) std::uninitialized_value_construct_n(entries, size);
    return Entries(entries, host::BlockDeleter{bytes});
  }

  uint32_t Distance(uint32_t pos, uint32_t hash) const noexcept { return (pos - Home(hash)) & mask_; }

  // Robin Hood insertion: whoever is farther from home keeps going.
  void Place(Entry moving) noexcept {
    uint32_t pos = Home(moving.hash);
    for (uint32_t distance = 0;; ++distance, pos = (pos + 1) & mask_) {
      Entry& e = entries_[pos];
      if (e.slot == 0) {
        e = moving;
        return;
      }
      const uint32_t theirs = Distance(pos, e.hash);
      if (theirs < distance) {
        std::swap(e, moving);
        distance = theirs;
      }
    }
  }

  void Rehash(Entries fresh, uint32_t size) noexcept {
    Entries old = std::exchange(entries_, std::move(fresh));
    const uint32_t oldSize = std::exchange(size_, size);
    mask_ = size - 1;
    for (uint32_t pos = 0; pos < oldSize; ++pos)
      if (old[pos].slot != 0) Place(old[pos]);
  }

  Entries entries_;
  uint32_t size_ = 0;
  uint32_t mask_ = 0;
  uint32_t keys_ = 0;
};

}  // namespace kestrow::core
