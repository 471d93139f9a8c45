// CCollectionString: the ordered keyed collection typed to string values.
#pragma once

#include "core/store.h"

namespace kestrow {

struct CollectionStringTraits {
  using Value = host::Bstr;
  static constexpr const OLECHAR* kSource = kSourceCollectionString;
};

// The same store and members as CKestrow, with strings stored and returned as copies.
class CCollectionString : public core::KeyedStore<CollectionStringTraits> {
 public:
  void Add(TextView value, const VARIANT& key = core::MissingArgument(), TextView tag = {},
           const VARIANT& before = core::MissingArgument(), const VARIANT& after = core::MissingArgument());

  // A copy of the item's string.
  host::Bstr Item(const VARIANT& index) const;
  void LetItem(const VARIANT& index, TextView value);
};

}  // namespace kestrow
