/*
 * Each string is stored as a Bstr of its own: Add and LetItem hand the base a callable that makes
 * the copy, and empty text becomes a default-constructed Bstr.
 */
#include "string/collection_string.h"

namespace kestrow {

namespace {
host::Bstr Copy(TextView value) { return value.empty() ? host::Bstr() : host::Bstr(value); }
}  // namespace

void CCollectionString::Add(TextView value, const VARIANT& key, TextView tag, const VARIANT& before,
                            const VARIANT& after) {
  AddItem([value] { return Copy(value); }, key, tag, before, after);
}

host::Bstr CCollectionString::Item(const VARIANT& index) const { return ValueAt(index); }

void CCollectionString::LetItem(const VARIANT& index, TextView value) {
  ReplaceValue(index, [value] { return Copy(value); });
}

}  // namespace kestrow
