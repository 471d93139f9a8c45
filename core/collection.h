// What the two collection classes show of the store they hold: the collection members, the
// settings, the guard that members calling client code hold, and the primitives that the members
// built on the store use (ordered visits, relinking, copying). The store's slot-level workings
// stay inside it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/index.h"
#include "core/store.h"

namespace kestrow::core {

// Optional arguments that are left out are passed as MissingArgument() (VT_ERROR with
// DISP_E_PARAMNOTFOUND), as an Automation client passes them; an Empty value counts as given.
template <class Traits>
class Collection {
 public:
  using Value = typename Traits::Value;
  using ValueArg = typename Traits::ValueArg;
  using Record = ItemEntry<Value>;
  using ChangeGuard = typename KeyedStore<Traits>::ChangeGuard;
  // The class both collection classes of one value type derive from.
  using Base = Collection;
  static constexpr const OLECHAR* kSource = Traits::kSource;

  Collection() = default;
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  // ---- Members ----

  int32_t Count() const noexcept { return store_.Count(); }
  // Adds a copy of value with an optional key and tag, before or after an existing item, or at
  // the end.
  void Add(ValueArg value, const VARIANT& key = MissingArgument(), TextView tag = {},
           const VARIANT& before = MissingArgument(), const VARIANT& after = MissingArgument()) {
    store_.Add(value, key, tag, before, after);
  }
  // Adds value and *key themselves at the end, as KeyedStore::AddTaking does: moved from only
  // when the item is added.
  void AddTaking(Value& value, host::Bstr* key, TextView tag = {}) { store_.AddTaking(value, key, tag); }
  // A copy of the item's value (an object is shared, not duplicated).
  Value Item(const VARIANT& index) const { return store_.Item(index); }
  // Replaces the item's value with a copy of value.
  void LetItem(const VARIANT& index, ValueArg value) { store_.LetItem(index, value); }
  // Empties the collection; sizes, MatchCase and EnumDirection stay.
  void Clear() { store_.Clear(); }
  // For the end of the collection's owner: empties it and releases the values; tells whether
  // there were any (see KeyedStore::ReleaseItems).
  bool ReleaseItems() noexcept { return store_.ReleaseItems(); }
  bool Exists(const VARIANT& index) const { return store_.Exists(index); }
  // The position of the item with this key.
  int32_t Index(TextView key) const { return store_.Index(key); }
  host::Bstr Key(const VARIANT& index) const { return store_.Key(index); }
  void LetKey(const VARIANT& index, TextView key) { store_.LetKey(index, key); }
  host::Bstr Tag(const VARIANT& index) const { return store_.Tag(index); }
  void LetTag(const VARIANT& index, TextView tag) { store_.LetTag(index, tag); }
  void Move(const VARIANT& index, const VARIANT& before = MissingArgument(), const VARIANT& after = MissingArgument()) {
    store_.Move(index, before, after);
  }
  void Remove(const VARIANT& index) { store_.Remove(index); }
  bool MatchCase() const noexcept { return store_.MatchCase(); }
  void LetMatchCase(bool matchCase) { store_.LetMatchCase(matchCase); }
  int32_t EnumDirection() const noexcept { return store_.EnumDirection(); }
  void LetEnumDirection(int32_t direction) { store_.LetEnumDirection(direction); }

  // ---- Settings ----

  const Settings& CurrentSettings() const noexcept { return store_.CurrentSettings(); }
  int32_t HashSize() const noexcept { return store_.HashSize(); }
  int32_t HashLookupInitialSize() const noexcept { return store_.HashLookupInitialSize(); }
  int32_t HashLookupChunkSize() const noexcept { return store_.HashLookupChunkSize(); }
  int32_t ItemInitialSize() const noexcept { return store_.ItemInitialSize(); }
  int32_t ItemChunkSize() const noexcept { return store_.ItemChunkSize(); }
  void LetHashSize(int32_t size) { store_.LetHashSize(size); }
  void LetHashLookupInitialSize(int32_t size) { store_.LetHashLookupInitialSize(size); }
  void LetHashLookupChunkSize(int32_t size) { store_.LetHashLookupChunkSize(size); }
  void LetItemInitialSize(int32_t size) { store_.LetItemInitialSize(size); }
  void LetItemChunkSize(int32_t size) { store_.LetItemChunkSize(size); }
  // The sizes given (kKeepSize leaves one alone); see KeyedStore::ChangeSettings for the order
  // and the failures.
  void ChangeSettings(const Settings& sizes) { store_.ChangeSettings(sizes); }

  // ---- For members that call client code while they work (sort, search, save) ----

  // While a guard is alive, every member that would change the items, their order, their keys
  // or the settings raises error 10 and changes nothing.
  [[nodiscard]] ChangeGuard GuardChanges() const noexcept { return store_.GuardChanges(); }
  bool ChangesGuarded() const noexcept { return store_.ChangesGuarded(); }

  // ---- Primitives for the members built on the collection ----

  // Visits every item in collection order: visit(slot, record).
  template <class Visit>
  void VisitInOrder(Visit&& visit) const {
    store_.VisitInOrder(std::forward<Visit>(visit));
  }
  // Visits every item in the order For Each hands them out (EnumDirection) and returns the link
  // the walk ends on (see KeyedStore::VisitInEnumOrder).
  template <class Visit>
  int32_t VisitInEnumOrder(Visit&& visit) const {
    return store_.VisitInEnumOrder(std::forward<Visit>(visit));
  }
  // The item in a slot that a visit handed out, while nothing has changed since; slots run from
  // 1 to at most BackedItems(). The sort helper compares items by slot.
  const Record& ItemAt(int32_t slot) const noexcept { return store_.ItemAt(slot); }
  int32_t BackedItems() const noexcept { return store_.BackedItems(); }
  // True when the item in the slot owns a key registration (the empty key included).
  bool HasKey(int32_t slot) const noexcept { return store_.HasKey(slot); }
  // Puts the items into the order of slots, a permutation of the slots in use. Fails only for
  // lack of memory (see the enumerations below), and then changes nothing.
  void Relink(std::span<const int32_t> slots) { store_.Relink(slots); }
  // The sign and compare method of the last sort that set them (0 and 0 until then).
  int16_t SortSign() const noexcept { return store_.SortSign(); }
  int32_t SortCompareMethod() const noexcept { return store_.SortCompareMethod(); }
  void SetSortState(int16_t sign, int32_t compareMethod) noexcept { store_.SetSortState(sign, compareMethod); }

  // ---- For enumerations that read the items in place until the collection changes ----

  // The first and the last item's slots (0 when empty).
  int32_t FirstItem() const noexcept { return store_.FirstItem(); }
  int32_t LastItem() const noexcept { return store_.LastItem(); }
  // True when the slot holds an item.
  bool InUse(int32_t slot) const noexcept { return store_.InUse(slot); }
  // The position of the item in a slot in use.
  int32_t PositionOfSlot(int32_t slot) const noexcept { return store_.PositionOfSlot(slot); }
  // The snapshot owed to the enumerations reading the items now (nullptr when none is), which
  // the collection takes before its next change; see KeyedStore.
  DeferredSnapshot* OwedSnapshot() const noexcept { return store_.OwedSnapshot(); }
  void OweSnapshot(DeferredSnapshot* snapshot) const noexcept { store_.OweSnapshot(snapshot); }
  void ForgetSnapshot(const DeferredSnapshot* snapshot) const noexcept { store_.ForgetSnapshot(snapshot); }

  // Makes target (a new, empty collection) a copy of this one: EnumDirection, MatchCase, the
  // five sizes, then every item in order with its value, key (where it owns one) and tag, in one
  // pass. The sort state is not copied. Fails only for lack of memory.
  void CloneInto(Collection& target) const {
    target.LetEnumDirection(EnumDirection());
    target.LetMatchCase(MatchCase());
    target.ChangeSettings(CurrentSettings());
    store_.CopyItemsInto(target.store_);
  }

  // The first break of the store's invariants that it finds, or an empty string.
  std::string CheckInvariants() const { return store_.CheckInvariants(); }

 private:
  KeyedStore<Traits> store_;
};

}  // namespace kestrow::core
