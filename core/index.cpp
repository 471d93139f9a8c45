/*
 * Tells string indexes from numeric ones and turns the numeric ones into positions. Both position
 * routines first replace an object by its default value, then apply the numeric test, and only
 * then convert, so an unusable index raises a type mismatch before any number is taken from it.
 */
#include "core/index.h"

#include "core/errors.h"
#include "host/convert.h"
#include "host/error.h"

namespace kestrow::core {

namespace {

bool InLongRange(const VARIANT& v) noexcept {
  try {
    const double d = host::ToDouble(v);
    // NaN fails both comparisons, so it is rejected too; 2147483647.5 is refused before any
    // conversion to 32 bits.
    return d >= -2147483648.0 && d <= 2147483647.0;
  } catch (...) {
    return false;
  }
}

}  // namespace

const BSTR* StringIndex(const VARIANT& index) noexcept {
  const VARIANT* v = &host::Referenced(index);
  // Returns the field's address, so a null BSTR, an empty string, still differs from the nullptr
  // meaning no string.
  if (v->vt == VT_BSTR) return &v->bstrVal;
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal != nullptr) return v->pbstrVal;
  return nullptr;
}

bool IsLongIndex(const VARIANT& index) noexcept {
  const VARIANT* v = &host::Referenced(index);
  if ((v->vt & VT_BYREF) != 0 && v->byref == nullptr) return false;
  switch (v->vt & ~VT_BYREF) {
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_I1:
    case VT_UI2:
    case VT_INT:
      return true;
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
      return InLongRange(*v);
    case VT_BSTR:
    case VT_DISPATCH:
      return host::IsNumeric(*v) && InLongRange(*v);
    default:
      return false;
  }
}

const VARIANT& PlainIndex(const VARIANT& index, host::Variant& plain, TextView source) {
  if (!host::IsObject(index)) return index;
  try {
    plain = host::PlainValue(index);
  } catch (const host::Error&) {
    RaiseError(host::kErrTypeMismatch, source);
  }
  // May refer into plain, which must therefore outlive the result.
  return *plain;
}

IndexArg ConvertOtherIndex(const VARIANT& index, TextView source) {
  host::Variant plain;
  const VARIANT& v = PlainIndex(index, plain, source);
  if (!IsLongIndex(v)) RaiseError(host::kErrTypeMismatch, source);
  return IndexArg::OfPosition(host::ToLong(v));
}

bool PositionIndexExists(const VARIANT& index, int32_t count, TextView source) {
  host::Variant plain;
  const VARIANT& v = PlainIndex(index, plain, source);
  if (!IsLongIndex(v)) RaiseError(host::kErrTypeMismatch, source);
  const double n = host::ToDouble(v);
  // Compared unrounded: with count 3, 2.5 exists, but 0.9 and 3.2 do not.
  return n >= 1 && n <= count;
}

}  // namespace kestrow::core
