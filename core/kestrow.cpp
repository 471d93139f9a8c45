/*
 * Passes each value on as a callable that makes the copy with CopyInd, so the copy is made when
 * AddItem or ReplaceValue calls it. The callables capture by reference and must not outlive the
 * call.
 */
#include "core/kestrow.h"

namespace kestrow {

void CKestrow::Add(const VARIANT& value, const VARIANT& key, TextView tag, const VARIANT& before,
                   const VARIANT& after) {
  AddItem([&value] { return host::Variant::CopyInd(value); }, key, tag, before, after);
}

host::Variant CKestrow::Item(const VARIANT& index) const { return ValueAt(index); }

void CKestrow::LetItem(const VARIANT& index, const VARIANT& value) {
  ReplaceValue(index, [&value] { return host::Variant::CopyInd(value); });
}

void CKestrow::SetItem(const VARIANT& index, const VARIANT& object) {
  ReplaceValue(index, [&object] { return host::Variant::CopyInd(object); });
}

}  // namespace kestrow
