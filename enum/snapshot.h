// The snapshot behind For Each: the items of a collection in the order an enumeration hands them
// out, as they were when the enumeration started, so that changing the collection during the loop
// never disturbs it; and a cursor over it.
//
// Nothing is copied when the loop starts. Every snapshot of one unchanged state of a collection
// shares its items, read in place; the collection is owed that state, and before its next change
// it has the items copied aside (in collection order), once for all the snapshots sharing them,
// which from then on read the copy. The change fails for lack of memory, changing nothing, when
// the copy cannot be made. A loop that finishes before anyone changes the collection copies
// nothing at all.
//
// While the items of a large collection are read in place, the cursor fetches ahead what handing
// out a value reads beyond its record (a string's text, an object's header): those lie anywhere
// in the heap, and waiting for each in turn would cost more than the rest of the walk. In a
// small collection they are in the cache already, and the look-ahead would only cost.
//
// The collection must outlive its snapshots (an enumeration holds the collection's object).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/collection.h"
#include "host/bstr.h"
#include "host/variant.h"

namespace kestrow::enumeration {

namespace internal {

// Starts fetching a string's length and its first code units: the line it starts on and the
// next, which a short string can reach into.
[[gnu::always_inline]] inline void PrefetchText(BSTR text) noexcept {
  if (text == nullptr) return;
  const char* start = reinterpret_cast<const char*>(text) - sizeof(UINT);
  __builtin_prefetch(start);
  __builtin_prefetch(start + 32);
}

// Starts fetching what copying the value reads outside it. Always inlined: a call to a function
// that only prefetches can be dropped as having no effect.
[[gnu::always_inline]] inline void PrefetchContents(const host::Variant& value) noexcept {
  switch (value->vt) {
    case VT_BSTR:
      PrefetchText(value->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (value->punkVal != nullptr) __builtin_prefetch(value->punkVal);
      break;
    default:
      break;
  }
}
[[gnu::always_inline]] inline void PrefetchContents(const host::Bstr& value) noexcept { PrefetchText(value.Get()); }

// The items that the snapshots of one state of a collection share: read in place from the
// collection until it is about to change, then from a copy. Collection is the collection's base
// class, so that every snapshot of one collection shares one kind of items.
template <class Collection>
class SharedItems final : public core::DeferredSnapshot, public std::enable_shared_from_this<SharedItems<Collection>> {
 public:
  using Value = typename Collection::Value;

  struct Entry {
    int32_t slot;
    Value value;
    // Only when the keys are kept (KeepKeys).
    host::Bstr key;
    host::Bstr tag;
    bool hasKey = false;
  };

  explicit SharedItems(const Collection& c) noexcept : collection_(&c) {}
  SharedItems(const SharedItems&) = delete;
  SharedItems& operator=(const SharedItems&) = delete;
  ~SharedItems() {
    if (collection_ != nullptr) collection_->ForgetSnapshot(this);
  }

  // The collection, while the items are read in place; nullptr once they have been copied.
  const Collection* InPlace() const noexcept { return collection_; }
  // The copy, in collection order.
  const std::vector<Entry>& Copy() const noexcept { return copy_; }

  // From now on the copy holds each item's key and tag too, for a walk that hands them out (the
  // C++ interface's iterators); while the items are read in place the walk reads them there.
  void KeepKeys() noexcept { keepKeys_ = true; }

  // The collection is about to change: copies every item aside. May throw std::bad_alloc, and
  // then changes nothing.
  void Take() override {
    std::vector<Entry> copy;
    copy.reserve(static_cast<size_t>(collection_->Count()));
    const Collection& c = *collection_;
    c.VisitInOrder([&](int32_t slot, const typename Collection::Record& item) {
      if (keepKeys_) {
        copy.push_back(Entry{slot, item.value, item.key, item.tag, c.HasKey(slot)});
      } else {
        copy.push_back(Entry{slot, item.value});
      }
    });
    copy_ = std::move(copy);
    collection_ = nullptr;
  }

 private:
  const Collection* collection_;
  std::vector<Entry> copy_;
  bool keepKeys_ = false;
};

}  // namespace internal

// Collection is CKestrow or CCollectionString.
template <class Collection>
class Snapshot {
  using Items = internal::SharedItems<typename Collection::Base>;

 public:
  using Value = typename Collection::Value;

  // The items of collection c in its present EnumDirection. May throw std::bad_alloc.
  static Snapshot Of(const Collection& c) {
    Snapshot s;
    s.count_ = static_cast<size_t>(c.Count());
    s.backward_ = c.EnumDirection() == core::kEnumBackward;
    if (s.count_ == 0) return s;
    s.start_ = s.backward_ ? c.LastItem() : c.FirstItem();
    s.slot_ = s.start_;
    s.item_ = &c.ItemAt(s.slot_);
    s.StartAhead(c);
    // Forwards the walk ends on the last item's next link (0, or the free record the next Add
    // takes), backwards on 0.
    s.endSlot_ = s.backward_ ? 0 : c.ItemAt(c.LastItem()).next;
    if (core::DeferredSnapshot* owed = c.OwedSnapshot()) {
      s.items_ = static_cast<Items*>(owed)->shared_from_this();
    } else {
      s.items_ = std::make_shared<Items>(c);
      c.OweSnapshot(s.items_.get());
    }
    return s;
  }

  size_t Size() const noexcept { return count_; }
  bool AtEnd() const noexcept { return index_ >= count_; }
  // The value under the cursor; not at the end.
  const Value& Current() const noexcept {
    if (items_->InPlace() != nullptr) return item_->value;
    return items_->Copy()[CopyIndex()].value;
  }
  // Moves the cursor one entry on; false, without moving, at the end.
  bool Step() noexcept {
    if (AtEnd()) return false;
    ++index_;
    if (const auto* c = items_->InPlace()) {
      slot_ = backward_ ? item_->prev : item_->next;
      item_ = AtEnd() ? nullptr : &c->ItemAt(slot_);
      StepAhead(*c);
    }
    return true;
  }
  void Reset() noexcept {
    index_ = 0;
    slot_ = start_;
    if (count_ > 0)
      if (const auto* c = items_->InPlace()) {
        item_ = &c->ItemAt(slot_);
        StartAhead(*c);
      }
  }

  // Puts the cursor on the entry of the item that was in slot, or at the end when no entry has
  // that slot; at the end the cursor names slot from then on.
  void SetCursor(int32_t slot) noexcept {
    index_ = count_;
    endSlot_ = slot;
    if (count_ == 0) return;
    if (const auto* c = items_->InPlace()) {
      if (!c->InUse(slot)) return;
      const auto position = static_cast<size_t>(c->PositionOfSlot(slot));
      index_ = backward_ ? count_ - position : position - 1;
      slot_ = slot;
      item_ = &c->ItemAt(slot_);
      StartAhead(*c);
      return;
    }
    const auto& copy = items_->Copy();
    for (size_t i = 0; i < count_; ++i) {
      if (copy[i].slot == slot) {
        index_ = backward_ ? count_ - 1 - i : i;
        return;
      }
    }
  }
  // The slot the cursor names: the next item's, or, at the end, the link the walk ended on.
  int32_t CursorSlot() const noexcept {
    if (AtEnd()) return endSlot_;
    if (items_->InPlace() != nullptr) return slot_;
    return items_->Copy()[CopyIndex()].slot;
  }

  // True while the items are read in place (for tests).
  bool InPlace() const noexcept { return items_ != nullptr && items_->InPlace() != nullptr; }
  // For tests: snapshots of at least count items fetch ahead from now on; returns the count
  // that held before.
  static size_t LookAheadFromForTesting(size_t count) noexcept { return std::exchange(lookAheadFrom_, count); }

 private:
  using Record = typename Collection::Record;

  // How many entries ahead of the cursor the contents of values are fetched, and from how many
  // items on (about 8 MB of records and strings, beyond a core's own caches).
  static constexpr size_t kAhead = 8;
  static constexpr size_t kLookAheadFrom = 65536;
  inline static size_t lookAheadFrom_ = kLookAheadFrom;

  // Puts the look-ahead on the cursor's entry and runs it kAhead entries on; in a small
  // collection, past the end, where it stays. In place, not at the end.
  void StartAhead(const typename Collection::Base& c) noexcept {
    if (count_ < lookAheadFrom_) {
      aheadIndex_ = count_;
      return;
    }
    ahead_ = item_;
    aheadIndex_ = index_;
    internal::PrefetchContents(ahead_->value);
    for (size_t i = 0; i < kAhead; ++i) StepAhead(c);
  }
  // Moves the look-ahead one entry on, short of the end, and fetches that entry's contents.
  void StepAhead(const typename Collection::Base& c) noexcept {
    if (aheadIndex_ + 1 >= count_) return;
    ++aheadIndex_;
    ahead_ = &c.ItemAt(backward_ ? ahead_->prev : ahead_->next);
    internal::PrefetchContents(ahead_->value);
  }

  // The entry of the copy under the cursor: the copy is in collection order.
  size_t CopyIndex() const noexcept { return backward_ ? count_ - 1 - index_ : index_; }

  std::shared_ptr<Items> items_;  // none when the collection was empty
  size_t count_ = 0;
  size_t index_ = 0;  // entries handed out
  bool backward_ = false;
  int32_t start_ = 0;    // the first item's slot in enumeration order
  int32_t endSlot_ = 0;  // what the cursor names at the end
  // While the items are read in place, the slot under the cursor and its item (records do not
  // move while the collection does not change).
  int32_t slot_ = 0;
  const Record* item_ = nullptr;
  // While in place: the entry aheadIndex_ (at most kAhead after the cursor, never past the last
  // entry but in a small collection) and its item.
  const Record* ahead_ = nullptr;
  size_t aheadIndex_ = 0;
};

}  // namespace kestrow::enumeration
