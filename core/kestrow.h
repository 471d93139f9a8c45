// CKestrow: the ordered keyed collection of values of any kind.
#pragma once

#include "core/collection.h"
#include "host/variant.h"

namespace kestrow {

struct KestrowTraits {
  using Value = host::Variant;
  using ValueArg = const VARIANT&;
  static constexpr const OLECHAR* kSource = kSourceKestrow;
  // A reference is stored as what it refers to.
  static Value Copy(const VARIANT& value) { return host::Variant::CopyInd(value); }
};

class CKestrow final : public core::Collection<KestrowTraits> {
 public:
  // Replaces the item's value with the object reference (counted, not copied).
  void SetItem(const VARIANT& index, const VARIANT& object) { LetItem(index, object); }
};

}  // namespace kestrow
