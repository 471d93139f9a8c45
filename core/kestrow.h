// CKestrow: the ordered keyed collection of values of any kind.
#pragma once

#include "core/store.h"

namespace kestrow {

struct KestrowTraits {
  using Value = host::Variant;
  static constexpr const OLECHAR* kSource = kSourceKestrow;
};

// Optional arguments that are left out are passed as host::Variant::core::MissingArgument() (VT_ERROR with
// DISP_E_PARAMNOTFOUND), as an Automation client passes them; an Empty value counts as given.
class CKestrow : public core::KeyedStore<KestrowTraits> {
 public:
  // Adds value (a reference is copied as what it refers to) with an optional key and tag,
  // before or after an existing item, or at the end.
  void Add(const VARIANT& value, const VARIANT& key = core::MissingArgument(), TextView tag = {},
           const VARIANT& before = core::MissingArgument(), const VARIANT& after = core::MissingArgument());

  // A copy of the item's value (an object is shared, not duplicated).
  host::Variant Item(const VARIANT& index) const;
  // Replaces the item's value with a copy of value, whatever its kind.
  void LetItem(const VARIANT& index, const VARIANT& value);
  // Replaces the item's value with the object reference (counted, not copied).
  void SetItem(const VARIANT& index, const VARIANT& object);
};

}  // namespace kestrow
