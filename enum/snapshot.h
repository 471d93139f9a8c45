// The snapshot behind For Each: a copy of a collection's items in the order an enumeration
// hands them out, taken when the enumeration starts, so that changing the collection during the
// loop never disturbs it; and a cursor over it. Each entry remembers the slot its item had, so
// that a new snapshot can continue from the same item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrow::enumeration {

// Value is the collection's stored value type (host::Variant or host::Bstr).
template <class Value>
class Snapshot {
 public:
  // The items of collection c (CKestrow or CCollectionString) in its present EnumDirection.
  template <class Collection>
  static Snapshot Of(const Collection& c) {
    Snapshot s;
    s.entries_.reserve(static_cast<size_t>(c.Count()));
    s.endSlot_ = c.VisitInEnumOrder([&s](int32_t slot, const typename Collection::Record& item) {
      s.entries_.push_back(Entry{slot, item.value});
    });
    return s;
  }

  size_t Size() const noexcept { return entries_.size(); }
  bool AtEnd() const noexcept { return cursor_ >= entries_.size(); }
  // The value under the cursor; not at the end.
  const Value& Current() const noexcept { return entries_[cursor_].value; }
  // Moves the cursor one entry on; false, without moving, at the end.
  bool Step() noexcept {
    if (AtEnd()) return false;
    ++cursor_;
    return true;
  }
  void Reset() noexcept { cursor_ = 0; }

  // Puts the cursor on the entry of the item that was in slot, or at the end when no entry has
  // that slot.
  void SetCursor(int32_t slot) noexcept {
    cursor_ = entries_.size();
    endSlot_ = slot;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].slot == slot) {
        cursor_ = i;
        break;
      }
    }
  }
  // The slot the cursor names: the next item's, or, at the end, the link the walk ended on.
  int32_t CursorSlot() const noexcept { return cursor_ < entries_.size() ? entries_[cursor_].slot : endSlot_; }

 private:
  struct Entry {
    int32_t slot;
    Value value;
  };

  std::vector<Entry> entries_;
  size_t cursor_ = 0;
  int32_t endSlot_ = 0;
};

}  // namespace kestrow::enumeration
