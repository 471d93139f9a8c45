// The collection order: the records of a pool linked into a doubly linked list (each record's
// prev and next), its first and last item, the position cursor (the last position resolved and
// its slot) and the position index (core/order_index.h), which finds the slot at a position and
// the position of a slot in logarithmic time.
//
// The links are what enumerations, visits and the file writer walk; the index is built from them
// the first time a position lies farther than a short walk from the first item, the last item and
// the cursor, and from then on every change of the order changes both alike, until the order is
// emptied. So a collection used only by key, and a small one, never pays for the index, and a
// loop over 1..Count steps along the links from the cursor, one step per item, either way.
//
// The order knows the records' links only; the store that holds it says how many items are in
// the order (count) and which record its last item links on to (freeLink: the head of the free
// list, so that the next item added at the end follows without a step). A record out of the
// order has prev -1. Only PrepareLink and PrepareMove can fail (for lack of memory, changing
// nothing); after them, the next link or move cannot. Building the index on a read can fail too,
// and then the read walks the links instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/order_index.h"
#include "core/pool.h"

namespace kestrow::core {

template <class Record, class Index = OrderIndex>
class Order {
 public:
  explicit Order(Pool<Record>& items) noexcept : items_(items) {}
  Order(const Order&) = delete;
  Order& operator=(const Order&) = delete;

  // The first and the last item's slots; First() is stale when the order is empty.
  int32_t First() const noexcept { return firstItem_; }
  int32_t Last() const noexcept { return lastItem_; }
  // The cursor: its position and slot, 0 and 0 when there is none.
  int32_t CursorPosition() const noexcept { return cursorPosition_; }
  int32_t CursorSlot() const noexcept { return cursorSlot_; }
  // True while the position index is kept.
  bool Indexed() const noexcept { return index_ != nullptr; }

  // Forgets every item: the order is empty.
  void Reset() noexcept {
    firstItem_ = lastItem_ = 0;
    ForgetCursor();
    DropIndex();
  }
  // The last item left the order.
  void Emptied() noexcept {
    lastItem_ = 0;
    DropIndex();
  }

  // For tests: the index is kept from now on whatever the size, from the first item, and built
  // whenever a position is not the first, the last or the cursor's. Only while the order is
  // empty. May throw std::bad_alloc.
  void IndexAlwaysForTesting() {
    if (index_ == nullptr) index_ = std::make_unique<Index>();
    alwaysIndexed_ = true;
    walkLimit_ = 0;
  }

  // ---- The position cursor ----

  void SetCursor(int32_t position, int32_t slot) const noexcept {
    cursorPosition_ = position;
    cursorSlot_ = slot;
  }
  void ForgetCursor() const noexcept { SetCursor(0, 0); }

  // The slot is about to leave the order.
  void CursorLeaves(int32_t slot) noexcept {
    if (cursorSlot_ == 0) return;
    if (slot == cursorSlot_) {
      // Its successor takes its position; past the end, its predecessor steps back.
      if (slot != lastItem_) {
        cursorSlot_ = items_[slot].next;
      } else if (slot != firstItem_) {
        SetCursor(cursorPosition_ - 1, items_[slot].prev);
      } else {
        ForgetCursor();
      }
    } else if (slot == firstItem_) {
      --cursorPosition_;
    } else if (slot != lastItem_) {
      ForgetCursor();  // somewhere in the middle: before or after the cursor, unknown
    }
  }
  // A new item is about to go before target.
  void CursorMakesRoomBefore(int32_t target) noexcept {
    if (cursorSlot_ == 0) return;
    if (target == cursorSlot_ || target == firstItem_) {
      ++cursorPosition_;
    } else {
      ForgetCursor();
    }
  }
  // A new item is about to go after target.
  void CursorMakesRoomAfter(int32_t target) noexcept {
    if (cursorSlot_ == 0) return;
    if (target != cursorSlot_ && target != lastItem_) ForgetCursor();
  }

  // ---- Positions ----

  // The position of an item in the order of count items: the first item's, the last item's or
  // the cursor's, or else what a short walk outwards from the item finds, a step each way in
  // turn; else the index's.
  int32_t PositionOf(int32_t slot, int32_t count) const noexcept {
    const int32_t limit = index_ != nullptr ? 0 : walkLimit_;
    int32_t back = slot;
    int32_t ahead = slot;
    for (int32_t steps = 0;; ++steps) {
      if (back == firstItem_) return 1 + steps;
      if (ahead == lastItem_) return count - steps;
      if (cursorSlot_ != 0) {
        if (back == cursorSlot_) return cursorPosition_ + steps;
        if (ahead == cursorSlot_) return cursorPosition_ - steps;
      }
      if (steps == limit && BuildIndex(count)) return index_->Rank(slot);
      back = items_[back].prev;
      ahead = items_[ahead].next;
    }
  }

  // The slot of the n-th of count items, n in 1..count: a walk from the nearest of the first
  // item, the last item and the cursor when it is short, else the index's. Puts the cursor there.
  int32_t SlotAt(int32_t n, int32_t count) const noexcept {
    int32_t slot;
    const int32_t fromFirst = n - 1;
    const int32_t fromLast = count - n;
    const int32_t fromCursor =
        cursorSlot_ == 0 ? count : (n > cursorPosition_ ? n - cursorPosition_ : cursorPosition_ - n);
    const int32_t shortest = std::min(fromFirst, std::min(fromLast, fromCursor));
    if (shortest > (index_ != nullptr ? kIndexedWalk : walkLimit_) && BuildIndex(count)) {
      slot = index_->Select(n);
    } else if (fromCursor < fromFirst && fromCursor < fromLast) {
      slot = cursorSlot_;
      if (n > cursorPosition_) {
        for (int32_t i = 0; i < fromCursor; ++i) slot = items_[slot].next;
      } else {
        for (int32_t i = 0; i < fromCursor; ++i) slot = items_[slot].prev;
      }
    } else if (fromLast < fromFirst) {
      slot = lastItem_;
      for (int32_t i = 0; i < fromLast; ++i) slot = items_[slot].prev;
    } else {
      slot = firstItem_;
      for (int32_t i = 0; i < fromFirst; ++i) slot = items_[slot].next;
    }
    SetCursor(n, slot);
    return slot;
  }

  // ---- Order links ----

  // Reserves what linking slot (not in the order) in any place needs. May throw std::bad_alloc,
  // and then changes nothing.
  void PrepareLink(int32_t slot) {
    if (index_ != nullptr) index_->PrepareInsert(slot);
  }
  // Reserves what one move (Unlink, then LinkBefore or LinkAfter) needs. May throw
  // std::bad_alloc, and then changes nothing.
  void PrepareMove() {
    if (index_ != nullptr) index_->PrepareMove();
  }

  // Puts the item at the end of the order of count items; after PrepareLink.
  void LinkLast(int32_t slot, int32_t count, int32_t freeLink) noexcept {
    Record& item = items_[slot];
    if (count == 0) {
      firstItem_ = slot;
      item.prev = 0;
    } else {
      items_[lastItem_].next = slot;
      item.prev = lastItem_;
    }
    lastItem_ = slot;
    item.next = freeLink;
    if (index_ != nullptr) index_->InsertAt(count + 1, slot);
  }

  // Puts the item just before b; after PrepareLink, or after Unlink and PrepareMove.
  void LinkBefore(int32_t slot, int32_t b, int32_t freeLink) noexcept {
    Record& item = items_[slot];
    item.prev = items_[b].prev;
    item.next = b;
    if (b == firstItem_) {
      firstItem_ = slot;
    } else {
      items_[item.prev].next = slot;
    }
    items_[b].prev = slot;
    items_[firstItem_].prev = 0;
    items_[lastItem_].next = freeLink;
    if (index_ != nullptr) index_->InsertBefore(b, slot);
  }

  // Puts the item just after b; after PrepareLink, or after Unlink and PrepareMove.
  void LinkAfter(int32_t slot, int32_t b, int32_t freeLink) noexcept {
    Record& item = items_[slot];
    item.prev = b;
    item.next = items_[b].next;
    if (b == lastItem_) {
      lastItem_ = slot;
    } else {
      items_[item.next].prev = slot;
    }
    items_[b].next = slot;
    items_[firstItem_].prev = 0;
    items_[lastItem_].next = freeLink;
    if (index_ != nullptr) index_->InsertAfter(b, slot);
  }

  // Takes the item out of the order; its own links are left for the caller to overwrite.
  void Unlink(int32_t slot) noexcept {
    const Record& item = items_[slot];
    if (slot == firstItem_) {
      firstItem_ = item.next;
    } else {
      items_[item.prev].next = item.next;
    }
    if (slot == lastItem_) {
      lastItem_ = item.prev;
    } else {
      items_[item.next].prev = item.prev;
    }
    if (index_ != nullptr) index_->Erase(slot);
  }

  // Puts the items into the order of slots, a non-empty permutation of the slots in the order.
  // The last item keeps the link to the free list that the old last item had. The cursor is
  // the caller's to forget. A kept index is built again from slots, or, short of memory for it,
  // dropped until a position needs it.
  void Relink(std::span<const int32_t> slots) noexcept {
    const int32_t freeLink = items_[lastItem_].next;
    int32_t previous = 0;
    for (const int32_t slot : slots) {
      Record& item = items_[slot];
      item.prev = previous;
      if (previous == 0) {
        firstItem_ = slot;
      } else {
        items_[previous].next = slot;
      }
      previous = slot;
    }
    items_[previous].next = freeLink;
    lastItem_ = previous;
    if (index_ == nullptr) return;
    try {
      index_->Build(slots);
    } catch (const std::bad_alloc&) {
      index_.reset();
    }
  }

  // The first break of agreement between the index and the links of the order of count items
  // that it finds, or an empty string; and of the index's own invariants.
  std::string CheckIndex(int32_t count) const {
    if (index_ == nullptr) return std::string();
    std::string broken = index_->CheckInvariants();
    if (!broken.empty()) return "position index: " + broken;
    if (index_->Count() != count) return "position index count does not match the order";
    int32_t slot = firstItem_;
    bool agrees = true;
    index_->VisitInOrder([&](int32_t s) {
      if (s != slot) agrees = false;
      slot = items_[s].next;
    });
    if (!agrees) return "position index does not follow the order links";
    for (int32_t n = 1; n <= count; n += 1 + count / 64) {
      if (index_->Rank(index_->Select(n)) != n) return "position index rank and select disagree";
    }
    return std::string();
  }

 private:
  // A walk this long or shorter is taken rather than building the index, and with the index
  // kept, rather than asking it.
  static constexpr int32_t kWalkLimit = 64;
  static constexpr int32_t kIndexedWalk = 4;
  // How many slots on a build fetches records.
  static constexpr int32_t kFetchAhead = 64;

  // Makes sure the index is kept: built from the links of the order of count items. False,
  // without it, for lack of memory.
  bool BuildIndex(int32_t count) const noexcept {
    if (index_ != nullptr) return true;
    try {
      auto index = std::make_unique<Index>();
      std::vector<int32_t> slots;
      slots.reserve(static_cast<size_t>(count));
      // Each step waits for the record before; records added one after another lie in order in
      // the pool, so the records a few slots on are fetched while it waits.
      const int32_t backed = items_.Backed();
      int32_t slot = firstItem_;
      for (int32_t i = 0; i < count; ++i) {
        slots.push_back(slot);
        __builtin_prefetch(&items_[std::min(slot + kFetchAhead, backed)]);
        slot = items_[slot].next;
      }
      index->Build(slots);
      index_ = std::move(index);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // The order is empty: the index gives its memory back, and is built again when needed.
  void DropIndex() noexcept {
    if (alwaysIndexed_ && index_ != nullptr) {
      index_->Clear();
    } else {
      index_.reset();
    }
  }

  Pool<Record>& items_;
  int32_t firstItem_ = 0;
  int32_t lastItem_ = 0;
  mutable int32_t cursorPosition_ = 0;
  mutable int32_t cursorSlot_ = 0;
  // The index while it is kept, else none: an order that has never needed one holds nothing.
  mutable std::unique_ptr<Index> index_;
  int32_t walkLimit_ = kWalkLimit;
  bool alwaysIndexed_ = false;
};

}  // namespace kestrow::core
