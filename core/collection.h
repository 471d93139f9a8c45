// What the two collection classes show of the store they hold: the collection members, the
// settings, the guard that members calling client code hold, and the primitives that the members
// built on the store use (ordered visits, relinking, copying). The members are the store's own,
// written and described once in core/store.h; this class names the ones it shows, and adds only
// CloneInto. The store's slot-level workings stay inside it.
#pragma once

#include <cstdint>

#include "core/index.h"
#include "core/store.h"

namespace kestrow::core {

// Optional arguments that are left out are passed as MissingArgument() (VT_ERROR with
// DISP_E_PARAMNOTFOUND), as an Automation client passes them; an Empty value counts as given.
template <class Traits>
class Collection : protected KeyedStore<Traits> {
  using Store = KeyedStore<Traits>;

 public:
  using typename Store::ChangeGuard;
  using typename Store::Record;
  using typename Store::Value;
  using ValueArg = typename Traits::ValueArg;
  // The class both collection classes of one value type derive from.
  using Base = Collection;
  static constexpr const OLECHAR* kSource = Traits::kSource;

  Collection() = default;

  // ---- Members ----

  using Store::Add;
  using Store::AddTaking;
  using Store::Clear;
  using Store::Count;
  using Store::EnumDirection;
  using Store::Exists;
  using Store::Index;
  using Store::Item;
  using Store::Key;
  using Store::LetEnumDirection;
  using Store::LetItem;
  using Store::LetKey;
  using Store::LetMatchCase;
  using Store::LetTag;
  using Store::MatchCase;
  using Store::Move;
  using Store::ReleaseItems;
  using Store::Remove;
  using Store::Tag;

  // ---- Settings ----

  using Store::ChangeSettings;
  using Store::CurrentSettings;
  using Store::HashLookupChunkSize;
  using Store::HashLookupInitialSize;
  using Store::HashSize;
  using Store::ItemChunkSize;
  using Store::ItemInitialSize;
  using Store::LetHashLookupChunkSize;
  using Store::LetHashLookupInitialSize;
  using Store::LetHashSize;
  using Store::LetItemChunkSize;
  using Store::LetItemInitialSize;

  // ---- For members that call client code while they work (sort, search, save) ----

  using Store::ChangesGuarded;
  using Store::GuardChanges;

  // ---- Primitives for the members built on the collection ----

  using Store::BackedItems;
  using Store::HasKey;
  using Store::ItemAt;
  using Store::Relink;
  using Store::SetSortState;
  using Store::SortCompareMethod;
  using Store::SortSign;
  using Store::VisitInEnumOrder;
  using Store::VisitInOrder;

  // ---- For enumerations that read the items in place until the collection changes ----

  using Store::FirstItem;
  using Store::ForgetSnapshot;
  using Store::InUse;
  using Store::LastItem;
  using Store::OwedSnapshot;
  using Store::OweSnapshot;
  using Store::PositionOfSlot;

  // ---- For the C++ interface, which names items by slot ----

  using Store::FindKeyOrZero;
  using Store::ItemAtPosition;
  using Store::ResolveIndex;

  // Makes target (a new, empty collection) a copy of this one: EnumDirection, MatchCase, the
  // five sizes, then every item in order with its value, key (where it owns one) and tag, in one
  // pass. The sort state is not copied. Fails only for lack of memory.
  void CloneInto(Collection& target) const {
    target.LetEnumDirection(EnumDirection());
    target.LetMatchCase(MatchCase());
    target.ChangeSettings(CurrentSettings());
    this->CopyItemsInto(target);
  }

  using Store::CheckInvariants;
};

}  // namespace kestrow::core
