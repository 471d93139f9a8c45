// The collection order: the records of a pool linked into a doubly linked list (each record's
// prev and next), its first and last item, and the position cursor (the last position resolved
// and its slot), from which a position is reached by walking the links from the nearest of the
// first item, the last item and the cursor, so that a loop over 1..Count costs one step per item.
//
// The order knows the records' links only; the store that holds it says how many items are in
// the order (count) and which record its last item links on to (freeLink: the head of the free
// list, so that the next item added at the end follows without a step). A record out of the
// order has prev -1. Nothing here can fail.
#pragma once

#include <cstdint>
#include <span>

#include "core/pool.h"

namespace kestrow::core {

template <class Record>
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

  // Forgets every item: the order is empty.
  void Reset() noexcept {
    firstItem_ = lastItem_ = 0;
    ForgetCursor();
  }
  // The last item left the order.
  void Emptied() noexcept { lastItem_ = 0; }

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

  // The position of an item in the order of count items: walks outwards from it, a step each
  // way in turn, until a walk meets the first item, the last item or the cursor.
  int32_t PositionOf(int32_t slot, int32_t count) const noexcept {
    int32_t back = slot;
    int32_t ahead = slot;
    for (int32_t steps = 0;; ++steps) {
      if (back == firstItem_) return 1 + steps;
      if (ahead == lastItem_) return count - steps;
      if (cursorSlot_ != 0) {
        if (back == cursorSlot_) return cursorPosition_ + steps;
        if (ahead == cursorSlot_) return cursorPosition_ - steps;
      }
      back = items_[back].prev;
      ahead = items_[ahead].next;
    }
  }

  // The slot of the n-th of count items, n in 1..count. Walks from the nearest of the first
  // item, the last item and the cursor, and puts the cursor there.
  int32_t SlotAt(int32_t n, int32_t count) const noexcept {
    int32_t slot;
    const int32_t fromFirst = n - 1;
    const int32_t fromLast = count - n;
    const int32_t fromCursor =
        cursorSlot_ == 0 ? count : (n > cursorPosition_ ? n - cursorPosition_ : cursorPosition_ - n);
    if (fromCursor < fromFirst && fromCursor < fromLast) {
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

  // Puts the item at the end of the order of count items.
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
  }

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
  }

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
  }

  // Puts the items into the order of slots, a non-empty permutation of the slots in the order.
  // The last item keeps the link to the free list that the old last item had. The cursor is
  // the caller's to forget.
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
  }

 private:
  Pool<Record>& items_;
  int32_t firstItem_ = 0;
  int32_t lastItem_ = 0;
  mutable int32_t cursorPosition_ = 0;
  mutable int32_t cursorSlot_ = 0;
};

}  // namespace kestrow::core
