// CCollectionString: the ordered keyed collection typed to string values.
#pragma once

#include "core/collection.h"
#include "host/bstr.h"

namespace kestrow {

struct CollectionStringTraits {
  using Value = host::Bstr;
  using ValueArg = TextView;
  static constexpr const OLECHAR* kSource = kSourceCollectionString;
  static Value Copy(TextView value) { return value.empty() ? host::Bstr() : host::Bstr(value); }
};

// The same store and members as CKestrow, with strings stored and returned as copies.
class CCollectionString final : public core::Collection<CollectionStringTraits> {};

}  // namespace kestrow
