/*
 * Decides whether an index argument can be read as a key, a position or neither, looking through
 * references first. A string such as "12" passes both StringIndex and IsLongIndex, so the order in
 * which a caller asks decides how it is taken.
 */
#include "core/index.h"

#include "host/convert.h"

namespace kestrow::core {

namespace {

bool InLongRange(const VARIANT& v) noexcept {
  try {
    const double d = host::ToDouble(v);
    // A failed conversion counts as out of range, and so does a NaN, since both comparisons are
    // then false.
    return d >= -2147483648.0 && d <= 2147483647.0;
  } catch (...) {
    return false;
  }
}

// Follows references to VARIANTs down to the VARIANT that holds the value (or a reference to it).
const VARIANT* Referenced(const VARIANT* v) noexcept {
  // The depth limit ends the walk even if a VARIANT refers to itself. What is left is then still a
  // reference to a VARIANT, which neither test accepts.
  for (int depth = 0; depth < 4 && v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr; ++depth) v = v->pvarVal;
  return v;
}

}  // namespace

const VARIANT& MissingArgument() noexcept {
  static const VARIANT missing = [] {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
  }();
  return missing;
}

const BSTR* StringIndex(const VARIANT& index) noexcept {
  const VARIANT* v = Referenced(&index);
  if (v->vt == VT_BSTR) return &v->bstrVal;
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal != nullptr) return v->pbstrVal;
  return nullptr;
}

bool IsLongIndex(const VARIANT& index) noexcept {
  const VARIANT* v = Referenced(&index);
  // Must come before the conversions below, which would read through the null pointer.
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

}  // namespace kestrow::core
