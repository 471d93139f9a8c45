// The keyed ordered store behind both collection classes. It composes its parts by job: the item
// pool (core/pool.h) whose records carry the links and the key registrations; the order of the
// items, their links and the position cursor (core/order.h); the key index, the key table and
// folding (core/keys.h); the conversion of index arguments (core/index.h); the settings
// (core/settings.h). The store itself holds the rule below that its members keep, the free list,
// the guard against changes, the sort state and the snapshot owed to enumerations. Every member
// either succeeds or raises before it changes anything (out of memory included).
//
// Costs: a key lookup is one hash and a probe of a table that grows with the keys (HashSize is
// kept and reported as set, but the table sizes itself); a position near the first item, the
// last item or the position resolved last is a short walk along the order links, so a loop over
// 1..Count costs one step per item, and any other position, the position of an item, and an
// insert, a removal or a move anywhere cost O(log n) through the position index, built the first
// time a position needs it; memory follows use at every size.
//
// Traits supplies the item value type (Value), the type a value is given as (ValueArg) and how
// it is stored (Value Copy(ValueArg)), and the source string of the errors (kSource).
//
// Client code can run inside a member: converting an argument reads an object's default
// property, and releasing a value can end an object (its Class_Terminate, a destructor). That
// code may read, change or release this very collection. Every member therefore keeps one rule:
//   1. Convert the arguments first (ConvertIndex, the key's text, copies of values and texts);
//      these are the only steps that can run client code.
//   2. Check and resolve them against the store, with no client code in between. Where an error
//      must be reported before a later conversion (a duplicate key before a bad Before, the item
//      to move before its target), whatever was resolved before that conversion is checked again
//      after it, when that conversion ran client code.
//   3. Change the store with code that cannot fail.
//   4. Release replaced or removed values only once the store is consistent again: a reset
//      detaches the old pools first and releases them last.
// Members that must call client code in the middle of their work (sort, search, save) hold a
// ChangeGuard; while one is alive every changing member raises error 10 and changes nothing.
//
// Enumerations read the items in place until the collection is about to change: then, after the
// arguments are converted and before anything changes, the store has the snapshot they are owed
// taken (TakeOwedSnapshot), and the change fails for lack of memory, changing nothing, when it
// cannot be. Only what an enumeration hands out counts: the values and the order, with every
// item added or removed; keys, tags and the settings do not.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/index.h"
#include "core/keys.h"
#include "core/order.h"
#include "core/pool.h"
#include "core/settings.h"
#include "host/bstr.h"
#include "host/convert.h"
#include "host/text.h"
#include "host/variant.h"

namespace kestrow::core {

// One item.
template <class Value>
struct ItemEntry {
  host::Bstr key;  // as the client gave it, empty when the item has none
  host::Bstr tag;
  int32_t prev = -1;  // previous item; 0 for the first; -1 marks a free record
  int32_t next = 0;   // next item; in a free record, the next free record
  Value value{};
  uint32_t keyHash = 0;  // the key table's hash of the folded key, while registered
  uint8_t keyState = kNoKey;
};

enum : int32_t { kEnumForward = 0, kEnumBackward = 1 };

// The snapshot that enumerations of a collection share while they read its items in place
// (enum/snapshot.h). The store takes it before its next change; Take copies every item in
// collection order and may throw std::bad_alloc, leaving everything as it was.
class DeferredSnapshot {
 public:
  virtual void Take() = 0;

 protected:
  ~DeferredSnapshot() = default;
};

// The shape of the position index: Traits::OrderIndex where Traits names one (tests take small
// nodes, so that few items make a deep tree), else OrderIndex.
template <class Traits>
struct PositionIndexOf {
  using type = OrderIndex;
};
template <class Traits>
requires requires { typename Traits::OrderIndex; }
struct PositionIndexOf<Traits> {
  using type = typename Traits::OrderIndex;
};

template <class Traits>
class KeyedStore {
 public:
  using Value = typename Traits::Value;
  using Record = ItemEntry<Value>;

  KeyedStore() noexcept = default;
  KeyedStore(const KeyedStore&) = delete;
  KeyedStore& operator=(const KeyedStore&) = delete;
  // Every enumeration that reads the store in place ends first: it holds the collection's
  // object.
  ~KeyedStore() {
    // Leave a valid empty store behind while the values are released.
    Detached old = Reset();
  }

  // While a guard is alive, every member that would change the items, their order, their keys
  // or the settings raises error 10 and changes nothing.
  class ChangeGuard {
   public:
    explicit ChangeGuard(const KeyedStore& store) noexcept : store_(store) { ++store_.changeGuards_; }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;
    ~ChangeGuard() { --store_.changeGuards_; }

   private:
    const KeyedStore& store_;
  };
  [[nodiscard]] ChangeGuard GuardChanges() const noexcept { return ChangeGuard(*this); }
  bool ChangesGuarded() const noexcept { return changeGuards_ > 0; }

  // ---- Members shared by both collection classes ----

  int32_t Count() const noexcept { return count_; }

  // Adds a copy of value with an optional key and tag, before or after an existing item, or at
  // the end.
  void Add(typename Traits::ValueArg value, const VARIANT& key = MissingArgument(), TextView tag = {},
           const VARIANT& before = MissingArgument(), const VARIANT& after = MissingArgument()) {
    AddItem([&value] { return Traits::Copy(value); }, key, tag, before, after);
  }

  // Adds value at the end with the key *key (no key when key is null) and tag, as Add does, but
  // takes value and *key over instead of copying them. They are moved from only once the item is
  // added: when it raises (a duplicate key, lack of memory) both are left as they were. value
  // must be in the form the store keeps (for a VARIANT, not by reference).
  void AddTaking(Value& value, host::Bstr* key, TextView tag = {}) {
    // Borrowed, and taken over at the end.
    const VARIANT keyArg = host::BorrowedString(key != nullptr ? key->Get() : nullptr);
    AddItem([&value]() -> Value& { return value; }, key != nullptr ? keyArg : MissingArgument(), tag, MissingArgument(),
            MissingArgument(), key);
  }

  // A copy of the item's value (an object is shared, not duplicated).
  Value Item(const VARIANT& index) const { return ValueAt(index); }

  // Replaces the item's value with a copy of value.
  void LetItem(const VARIANT& index, typename Traits::ValueArg value) {
    ReplaceValue(index, [&value] { return Traits::Copy(value); });
  }

  // Empties the collection; sizes, MatchCase and EnumDirection stay.
  void Clear() {
    CheckChangeable();
    TakeOwedSnapshot();
    Detached old = Reset();
  }

  // For the end of the store's owner, which every enumeration and guard holds while it lives:
  // empties the store as Clear does and releases the values, and tells whether there were any.
  // Their release may run client code, which finds a valid empty collection and may add to it.
  bool ReleaseItems() noexcept {
    if (count_ == 0) return false;
    Detached old = Reset();
    return true;
  }

  bool Exists(const VARIANT& index) const {
    if (const BSTR* key = StringIndex(index)) {
      const Folded folded(keys_, host::Bstr::View(*key));
      return FindFolded(folded) != 0;
    }
    return PositionIndexExists(index, count_, Traits::kSource);
  }

  // The position of the item with this key.
  int32_t Index(TextView key) const {
    const int32_t slot = SlotOfKey(key);
    const int32_t position = order_.PositionOf(slot, count_);
    order_.SetCursor(position, slot);
    return position;
  }

  host::Bstr Key(const VARIANT& index) const { return items_[ResolveIndex(index)].key; }

  void LetKey(const VARIANT& index, TextView key) {
    CheckChangeable();
    host::Bstr newKey(key);
    const int32_t slot = ResolveIndex(index);
    const Folded folded(keys_, newKey.View());
    if (FindFolded(folded) != 0) RaiseError(host::kErrDuplicateKey, Traits::kSource);
    KeyRegistration registration = keys_.Prepare(newKey.View(), folded);
    // A keyless item needs room for one more key; one that owns a key gives its own back.
    if (items_[slot].keyState == kNoKey) keys_.Reserve();
    keys_.ReserveApart(registration);

    // Nothing below can fail.
    UnregisterKey(slot);
    RegisterKey(slot, registration, newKey.Get());
    items_[slot].key.Swap(newKey);
  }

  host::Bstr Tag(const VARIANT& index) const { return items_[ResolveIndex(index)].tag; }

  void LetTag(const VARIANT& index, TextView tag) {
    CheckChangeable();
    host::Bstr copy(tag);
    const int32_t slot = ResolveIndex(index);
    items_[slot].tag.Swap(copy);
  }

  void Move(const VARIANT& index, const VARIANT& before = MissingArgument(), const VARIANT& after = MissingArgument()) {
    CheckChangeable();
    IndexArg item = ConvertIndex(index, Traits::kSource);
    int32_t a = Resolve(item);
    const bool hasBefore = !host::IsMissing(before);
    const bool hasAfter = !host::IsMissing(after);
    if (hasBefore == hasAfter) RaiseError(host::kErrInvalidCall, Traits::kSource);
    const VARIANT& target = hasBefore ? before : after;
    const bool callsOut = host::IsObject(target);
    if (callsOut) item.Keep();
    const IndexArg to = ConvertIndex(target, Traits::kSource);
    // The target's default property may have changed the collection: find the item again.
    if (callsOut) a = Resolve(item);
    const int32_t b = Resolve(to);
    if (a == b) return;
    TakeOwedSnapshot();
    order_.PrepareMove();

    // Nothing below can fail.
    order_.ForgetCursor();
    order_.Unlink(a);
    if (hasBefore) {
      order_.LinkBefore(a, b, freeItem_);
    } else {
      order_.LinkAfter(a, b, freeItem_);
    }
  }

  void Remove(const VARIANT& index) {
    CheckChangeable();
    const int32_t slot = ResolveIndex(index);
    TakeOwedSnapshot();
    UnregisterKey(slot);
    order_.CursorLeaves(slot);
    order_.Unlink(slot);
    // Release what the record held, then put it on the head of the free list.
    Record freed = std::move(items_[slot]);
    Record& item = items_[slot];
    item = Record{};
    item.next = freeItem_;
    item.prev = -1;
    freeItem_ = slot;
    --count_;
    if (count_ == 0) order_.Emptied();
    // freed goes last, with the store consistent.
  }

  bool MatchCase() const noexcept { return keys_.MatchCase(); }

  void LetMatchCase(bool matchCase) {
    CheckChangeable();
    if (matchCase == keys_.MatchCase()) return;
    if (count_ > 0) RaiseError(kErrMatchCaseLocked, Traits::kSource);
    keys_.SetMatchCase(matchCase);
  }

  int32_t EnumDirection() const noexcept { return enumDirection_; }

  void LetEnumDirection(int32_t direction) {
    CheckChangeable();
    if (direction == enumDirection_) return;
    if (direction < kEnumForward || direction > kEnumBackward) RaiseError(host::kErrInvalidCall, Traits::kSource);
    enumDirection_ = direction;
  }

  // ---- Settings ----

  const Settings& CurrentSettings() const noexcept { return settings_; }
  int32_t HashSize() const noexcept { return settings_.hashSize; }
  int32_t HashLookupInitialSize() const noexcept { return settings_.hashLookupInitialSize; }
  int32_t HashLookupChunkSize() const noexcept { return settings_.hashLookupChunkSize; }
  int32_t ItemInitialSize() const noexcept { return settings_.itemInitialSize; }
  int32_t ItemChunkSize() const noexcept { return settings_.itemChunkSize; }

  void LetHashSize(int32_t size) { LetSize(FieldOf(&Settings::hashSize), size); }
  void LetHashLookupInitialSize(int32_t size) { LetSize(FieldOf(&Settings::hashLookupInitialSize), size); }
  void LetHashLookupChunkSize(int32_t size) { LetSize(FieldOf(&Settings::hashLookupChunkSize), size); }
  void LetItemInitialSize(int32_t size) { LetSize(FieldOf(&Settings::itemInitialSize), size); }
  void LetItemChunkSize(int32_t size) { LetSize(FieldOf(&Settings::itemChunkSize), size); }

  // Applies several sizes at once; kKeepSize leaves a size alone. Sizes are checked and stored
  // one by one in kSettingsApplyOrder; a failure leaves the earlier ones stored. Clears at most
  // once, at the end.
  void ChangeSettings(const Settings& sizes) {
    CheckChangeable();
    bool rebuild = false;
    for (const SettingField* f : kSettingsApplyOrder) {
      const int32_t size = sizes.*f->member;
      int32_t& field = settings_.*f->member;
      if (size == kKeepSize || size == field) continue;
      CheckSize(*f, size);
      field = size;
      rebuild = rebuild || f->rebuilds;
    }
    if (rebuild && count_ == 0) {
      Detached old = Reset();
    }
  }

  // ---- The store, for the members built on it (enumeration, sort, persistence) ----

  // The first and the last item's slots (0 when empty).
  int32_t FirstItem() const noexcept { return count_ == 0 ? 0 : order_.First(); }
  int32_t LastItem() const noexcept { return order_.Last(); }
  int32_t ItemCapacity() const noexcept { return items_.Capacity(); }
  int32_t LookupCapacity() const noexcept { return keys_.LookupCapacity(); }
  // Buckets of the key table: 0 until the first key, then growing with the keys.
  int32_t BucketCount() const noexcept {
    return static_cast<int32_t>(std::min<uint32_t>(keys_.Table().Size(), 0x7FFFFFFF));
  }
  // Slots 1..BackedItems() can be read; the others have never held an item.
  int32_t BackedItems() const noexcept { return items_.Backed(); }
  // The item in a slot that a visit handed out, while nothing has changed since. The sort helper
  // compares items by slot.
  const Record& ItemAt(int32_t slot) const noexcept { return items_[slot]; }
  // True when the item owns a key registration (the empty key included).
  bool HasKey(int32_t slot) const noexcept { return items_[slot].keyState != kNoKey; }
  // Visits every item in collection order: visit(slot, record).
  template <class Visit>
  void VisitInOrder(Visit&& visit) const {
    int32_t slot = order_.First();
    for (int32_t i = 0; i < count_; ++i) {
      const Record& item = items_[slot];
      const int32_t next = item.next;
      visit(slot, item);
      slot = next;
    }
  }
  // Visits every item in the order an enumeration hands them out: collection order, or its
  // reverse when EnumDirection is backward. Returns the link the walk ends on: forwards the last
  // item's next link (0, or the free record the next Add takes), backwards 0.
  template <class Visit>
  int32_t VisitInEnumOrder(Visit&& visit) const {
    const bool backward = enumDirection_ == kEnumBackward;
    int32_t slot = backward ? order_.Last() : order_.First();
    for (int32_t i = 0; i < count_; ++i) {
      const Record& item = items_[slot];
      const int32_t next = backward ? item.prev : item.next;
      visit(slot, item);
      slot = next;
    }
    return count_ == 0 ? 0 : slot;
  }
  // Appends a copy of every item, in collection order, to target (another store): its value (an
  // object shared), its key where the item owns a registration, its tag. Into an empty target
  // with the same MatchCase no key can collide, so it fails only for lack of memory, and then
  // leaves the items copied so far. Runs no client code.
  void CopyItemsInto(KeyedStore& target) const {
    VisitInOrder([&](int32_t slot, const Record& item) {
      const VARIANT key = host::BorrowedString(item.key.Get());  // Add copies it
      target.AddItem([&item] { return Value(item.value); }, HasKey(slot) ? key : MissingArgument(), item.tag.View(),
                     MissingArgument(), MissingArgument());
    });
  }
  // Puts the items into the order of slots, a permutation of the slots in use. The last item
  // keeps the link to the free list that the old last item had. Fails only for lack of memory,
  // taking the snapshot that enumerations are owed, and then changes nothing.
  void Relink(std::span<const int32_t> slots) {
    if (slots.empty()) return;
    TakeOwedSnapshot();
    order_.ForgetCursor();
    order_.Relink(slots);
  }
  // The sort state: the sign and compare method of the last sort that set them (0 and 0 until
  // then), kept for the life of the object.
  int16_t SortSign() const noexcept { return sortSign_; }
  int32_t SortCompareMethod() const noexcept { return sortCompareMethod_; }
  void SetSortState(int16_t sign, int32_t compareMethod) noexcept {
    sortSign_ = sign;
    sortCompareMethod_ = compareMethod;
  }

  // The slot a converted index names; raises 8001. Runs no client code.
  int32_t Resolve(const IndexArg& index) const {
    return index.IsKey() ? SlotOfKey(index.Key()) : ItemAtPosition(index.Position());
  }
  // The slot the index names; raises 13 or 8001.
  int32_t ResolveIndex(const VARIANT& index) const { return Resolve(ConvertIndex(index, Traits::kSource)); }

  // The first break of the store's invariants that it finds, or an empty string: the order
  // links in both directions, the free list, the key registrations and the key table, the
  // position cursor, the position index and its agreement with the links.
  std::string CheckInvariants() const;

  // ---- Enumerations that read the items in place ----

  // The snapshot owed to the enumerations reading the store now; nullptr when none is.
  DeferredSnapshot* OwedSnapshot() const noexcept { return owed_; }
  // From now on snapshot is owed: it is taken before the next change, unless forgotten first.
  void OweSnapshot(DeferredSnapshot* snapshot) const noexcept { owed_ = snapshot; }
  // Forgets snapshot, if it is the one owed: its enumerations have ended.
  void ForgetSnapshot(const DeferredSnapshot* snapshot) const noexcept {
    if (owed_ == snapshot) owed_ = nullptr;
  }
  // True when the slot holds an item (it is backed and not free).
  bool InUse(int32_t slot) const noexcept { return items_.IsBacked(slot) && items_[slot].prev != -1; }
  // The position of the item in a slot in use.
  int32_t PositionOfSlot(int32_t slot) const noexcept { return order_.PositionOf(slot, count_); }

  // The slot of the n-th item; raises 8001 with n outside 1..Count. Walks from the nearest of
  // the first item, the last item and the position resolved last when that is short, else asks
  // the position index; remembers this one.
  int32_t ItemAtPosition(int32_t n) const {
    if (n < 1 || n > count_) RaiseError(kErrItemNotFound, Traits::kSource, {n});
    return order_.SlotAt(n, count_);
  }
  // The key as it is compared: upper-cased by the current locale unless MatchCase is set.
  Text Fold(TextView key) const { return keys_.Fold(key); }
  // The slot of the item with this key (not yet folded), or 0 when there is none.
  int32_t FindKeyOrZero(TextView key) const {
    const Folded folded(keys_, key);
    return FindFolded(folded);
  }

  // For tests: every key hashes alike from now on, so that all of them share one run of the
  // key table. Only while the collection is empty.
  void CollideKeysForTesting() noexcept {
    if (count_ == 0) keys_.CollideForTesting();
  }
  // For tests: the position index is kept from the first item on, and asked for every position
  // that is not the first, the last or the cursor's. Only while the collection is empty.
  void IndexPositionsForTesting() {
    if (count_ == 0) order_.IndexAlwaysForTesting();
  }
  // True while the position index is kept.
  bool PositionsIndexed() const noexcept { return order_.Indexed(); }

 protected:
  const Value& ValueAt(const VARIANT& index) const { return items_[ResolveIndex(index)].value; }

  // Adds an item. makeValue() returns the stored copy of the value, or a reference to a value
  // to be moved in at the end; it runs after the arguments have been checked and before anything
  // changes. takeKey, when given, is the BSTR a String key refers to, moved in at the end instead
  // of copied.
  template <class MakeValue>
  void AddItem(MakeValue&& makeValue, const VARIANT& key, TextView tag, const VARIANT& before, const VARIANT& after,
               host::Bstr* takeKey = nullptr) {
    CheckChangeable();
    const bool hasBefore = !host::IsMissing(before);
    const bool hasAfter = !host::IsMissing(after);
    if (hasBefore && hasAfter) RaiseError(host::kErrInvalidCall, Traits::kSource);
    const bool hasKey = !host::IsMissing(key);
    host::Bstr keyText;
    KeyRegistration registration;
    if (const BSTR* text = hasKey ? StringIndex(key) : nullptr) {
      // A string runs no client code: fold it where it is, and copy it while the key table's
      // bucket is fetched.
      const TextView view = host::Bstr::View(*text);
      const Folded folded(keys_, view);
      keys_.Prefetch(folded.Hash());
      if (takeKey == nullptr) keyText = host::Bstr(view);
      if (FindFolded(folded) != 0) RaiseError(host::kErrDuplicateKey, Traits::kSource);
      registration = keys_.Prepare(view, folded);
    } else if (hasKey) {
      keyText = host::Bstr(host::ValueToText(key));
      registration = CheckNewKey(keyText.View());
    }
    auto&& value = makeValue();
    host::Bstr tagCopy = tag.empty() ? host::Bstr() : host::Bstr(tag);
    int32_t target = 0;
    if (hasBefore || hasAfter) {
      const VARIANT& position = hasBefore ? before : after;
      const IndexArg arg = ConvertIndex(position, Traits::kSource);
      // Its default property may have added the key, or changed MatchCase on an emptied
      // collection: check the key again.
      if (hasKey && host::IsObject(position))
        registration = CheckNewKey(takeKey != nullptr ? takeKey->View() : keyText.View());
      target = Resolve(arg);
    }

    TakeOwedSnapshot();
    if (hasKey) {
      keys_.Reserve();
      keys_.ReserveApart(registration);
    }
    ReserveItem();
    order_.PrepareLink(NextItem());

    // Nothing below can fail.
    const int32_t slot = TakeItem();
    if (hasBefore) {
      order_.CursorMakesRoomBefore(target);
      order_.LinkBefore(slot, target, freeItem_);
    } else if (hasAfter) {
      order_.CursorMakesRoomAfter(target);
      order_.LinkAfter(slot, target, freeItem_);
    } else {
      order_.LinkLast(slot, count_, freeItem_);
    }
    Record& item = items_[slot];
    item.value = std::move(value);
    item.tag = std::move(tagCopy);
    ++count_;
    if (hasKey) {
      if (takeKey != nullptr) keyText = std::move(*takeKey);
      RegisterKey(slot, registration, keyText.Get());
      item.key = std::move(keyText);
    }
  }

  // Replaces an item's value with makeValue(), made before anything changes.
  // The old value is released last, with the store consistent.
  template <class MakeValue>
  void ReplaceValue(const VARIANT& index, MakeValue&& makeValue) {
    CheckChangeable();
    Value value = makeValue();
    const int32_t slot = ResolveIndex(index);
    TakeOwedSnapshot();
    using std::swap;
    swap(items_[slot].value, value);
  }

 private:
  // What a reset takes out of the store, released when it goes out of scope: after the store
  // has become a valid empty one.
  struct Detached {
    KeyIndex::Detached keys;
    Pool<Record> items;
  };
  using Folded = KeyIndex::Folded;
  using KeyRegistration = KeyIndex::Registration;

  void CheckChangeable() const {
    if (changeGuards_ > 0) RaiseError(host::kErrArrayLocked, Traits::kSource);
  }

  // Before a change: has the snapshot owed to the enumerations reading the store in place taken.
  // May throw std::bad_alloc, and then nothing has changed. Runs no client code.
  void TakeOwedSnapshot() const {
    if (owed_ == nullptr) return;
    owed_->Take();
    owed_ = nullptr;
  }

  // A new value of a size: error 8002 for HashSize while there are items, then error 5 for
  // zero or less.
  void CheckSize(const SettingField& f, int32_t size) const {
    if (f.lockedWhileItems && count_ > 0) RaiseError(kErrHashSizeLocked, Traits::kSource);
    if (size <= 0) RaiseError(host::kErrInvalidCall, Traits::kSource);
  }

  void LetSize(const SettingField& f, int32_t size) {
    CheckChangeable();
    int32_t& field = settings_.*f.member;
    if (size == field) return;
    CheckSize(f, size);
    field = size;
    if (f.rebuilds && count_ == 0) {
      Detached old = Reset();
    }
  }

  // Starts again empty and hands back what the store held, for the caller to release once this
  // returns: the values' release may run client code, which then finds a valid empty collection.
  [[nodiscard]] Detached Reset() noexcept {
    Detached old{keys_.Detach(), items_.Detach()};
    order_.Reset();
    freeItem_ = 0;
    count_ = 0;
    return old;
  }

  // The slot of the item with this key (not yet folded); raises 8001 with the folded key.
  int32_t SlotOfKey(TextView key) const {
    const Folded folded(keys_, key);
    const int32_t slot = FindFolded(folded);
    if (slot == 0) RaiseError(kErrItemNotFound, Traits::kSource, {folded.View()});
    return slot;
  }

  int32_t FindFolded(const Folded& folded) const noexcept { return FindFolded(folded.View(), folded.Hash()); }

  // The item registered under the folded key, or 0. The item's record is fetched while its key
  // is compared: the caller is about to read it.
  int32_t FindFolded(TextView folded, uint32_t hash) const noexcept {
    return keys_.Find(folded, hash, [this](int32_t slot) { __builtin_prefetch(&items_[slot]); });
  }

  // Checks that a new key is not registered yet (457) and prepares its registration; changes
  // nothing.
  KeyRegistration CheckNewKey(TextView key) const {
    const Folded folded(keys_, key);
    if (FindFolded(folded) != 0) RaiseError(host::kErrDuplicateKey, Traits::kSource);
    return keys_.Prepare(key, folded);
  }

  // Registers the key for the item, whose text is key (the string the item is to hold); the key
  // index has made room (KeyIndex::Reserve, ReserveApart).
  void RegisterKey(int32_t slot, KeyRegistration& registration, BSTR key) noexcept {
    Record& item = items_[slot];
    item.keyHash = registration.hash;
    item.keyState = registration.state;
    keys_.Register(slot, registration, key, settings_.hashLookupInitialSize, settings_.hashLookupChunkSize);
  }

  // Drops the registration that the item owns, if any; a registration owned by another item
  // (the empty key on a keyless item) is never touched.
  void UnregisterKey(int32_t slot) noexcept {
    Record& item = items_[slot];
    if (item.keyState == kNoKey) return;
    keys_.Unregister(slot, item.keyHash, item.keyState);
    item.keyHash = 0;
    item.keyState = kNoKey;
  }

  // Makes sure the record the next take hands out has storage: the head of the free list, or
  // the first record of the pool's next growth. May throw std::bad_alloc; changes nothing that
  // can be observed, so the pool's capacity grows only when the record is taken.
  void ReserveItem() {
    if (freeItem_ != 0) {
      items_.Reserve(freeItem_);
      return;
    }
    if (items_.Capacity() >= kMaxPoolCapacity) throw std::bad_alloc();
    items_.Reserve(items_.Capacity() + 1);
  }

  // The slot the next TakeItem hands out.
  int32_t NextItem() const noexcept { return freeItem_ != 0 ? freeItem_ : items_.Capacity() + 1; }

  // Takes the head of the free list (after ReserveItem), growing the pool by one step when the
  // list is empty. A record that has never been used links on to the next slot, up to the end
  // of the pool.
  int32_t TakeItem() noexcept {
    if (freeItem_ == 0)
      freeItem_ = items_.Grow(settings_.itemInitialSize, settings_.itemChunkSize);  // below the limit: checked
    const int32_t slot = freeItem_;
    if (items_.IsBacked(slot)) {
      freeItem_ = items_[slot].next;
    } else {
      items_.Back(slot);
      freeItem_ = slot < items_.Capacity() ? slot + 1 : 0;
    }
    return slot;
  }

  KeyIndex keys_;
  Pool<Record> items_;
  Order<Record, typename PositionIndexOf<Traits>::type> order_{items_};
  int32_t freeItem_ = 0;
  Settings settings_ = kDefaultSettings;
  int32_t count_ = 0;
  int32_t enumDirection_ = kEnumForward;
  int16_t sortSign_ = 0;
  int32_t sortCompareMethod_ = 0;
  mutable int32_t changeGuards_ = 0;
  mutable DeferredSnapshot* owed_ = nullptr;
};

template <class Traits>
std::string KeyedStore<Traits>::CheckInvariants() const {
  if (count_ < 0 || count_ > items_.Backed()) return "count out of range";
  if (count_ == 0 && order_.Last() != 0) return "empty with a last item";
  // Forwards from the first item, then backwards from the last.
  std::vector<char> seen(static_cast<size_t>(items_.Backed()) + 1, 0);
  int32_t slot = order_.First();
  int32_t previous = 0;
  uint32_t keyed = 0;
  size_t apart = 0;
  bool cursorSeen = false;
  for (int32_t i = 0; i < count_; ++i) {
    if (!items_.IsBacked(slot)) return "order link to an unused slot";
    if (seen[slot]) return "order visits a slot twice";
    seen[slot] = 1;
    const Record& item = items_[slot];
    if (item.prev != previous) return "back link does not match";
    if (order_.CursorSlot() == slot) {
      if (order_.CursorPosition() != i + 1) return "cursor position does not match its slot";
      cursorSeen = true;
    }
    if (item.keyState != kNoKey) {
      ++keyed;
      const Text folded = Fold(item.key.View());
      if (item.keyHash != keys_.HashOf(folded)) return "registration hash is stale";
      if (item.keyState == kKeyFoldedApart) {
        ++apart;
        const auto found = keys_.Apart().find(slot);
        if (found == keys_.Apart().end()) return "folded key kept apart is missing";
        if (found->second != folded) return "folded key kept apart does not match the key";
      } else if (item.keyState != kKeyFoldsPlainly || !(keys_.MatchCase() || FoldsPlainly(item.key.View(), folded))) {
        return "key said to fold plainly does not";
      }
      if (FindFolded(folded, item.keyHash) != slot) return "registration not reachable from the key table";
    } else if (!item.key.Empty()) {
      return "keyed item without a registration";
    }
    previous = slot;
    slot = item.next;
  }
  if (order_.CursorSlot() != 0 && !cursorSeen) return "cursor on an item not in use";
  if (std::string broken = order_.CheckIndex(count_); !broken.empty()) return broken;
  if (count_ > 0) {
    if (order_.Last() != previous) return "last item does not match the order";
    if (slot != 0 && items_.IsBacked(slot) && items_[slot].prev != -1) return "last item links to an item in use";
  }
  if (keyed != keys_.Table().Keys()) return "key count does not match the key table";
  if (apart != keys_.Apart().size()) return "stray folded keys kept apart";
  if (static_cast<int64_t>(keyed) > keys_.LookupCapacity()) return "more keys than the lookup capacity";
  if (keys_.Table().Keys() > 0 && keys_.Table().Keys() >= keys_.Table().Size())
    return "key table without a free bucket";
  // Every entry of the key table names a registered item under the hash it was registered
  // with, and runs keep their order: no entry sits farther from home than the one after it
  // plus one.
  std::string broken;
  uint32_t entries = 0;
  keys_.Table().Visit([&](int32_t s, uint32_t hash, BSTR key, bool keptApart) {
    ++entries;
    if (!broken.empty()) return;
    if (!items_.IsBacked(s) || !seen[s]) {
      broken = "key table names an item not in use";
    } else if (items_[s].keyState == kNoKey || items_[s].keyHash != hash || items_[s].key.Get() != key ||
               keptApart != (items_[s].keyState == kKeyFoldedApart)) {
      broken = "key table entry does not match its item";
    }
  });
  if (!broken.empty()) return broken;
  if (entries != keyed) return "key table holds stray entries";
  if (!keys_.Table().InRobinHoodOrder()) return "key table runs out of order";
  int32_t free = 0;
  for (int32_t s = 1; s <= items_.Backed(); ++s) {
    if (seen[s]) continue;
    const Record& item = items_[s];
    if (item.prev != -1 || !item.key.Empty() || !item.tag.Empty() || item.keyState != kNoKey)
      return "free record not empty";
    ++free;
  }
  int32_t onList = 0;
  for (int32_t s = freeItem_; s != 0 && items_.IsBacked(s) && onList <= free; s = items_[s].next) ++onList;
  if (onList > free) return "free list has a cycle";
  return std::string();
}

}  // namespace kestrow::core
