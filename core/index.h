// How an index argument names an item: a string is a key, a number a 1-based position. All of
// an index argument's conversion lives here; resolving a converted one against the store is the
// store's.
#pragma once

#include <cstdint>

#include "host/platform.h"
#include "host/text_types.h"
#include "host/variant.h"

namespace kestrow::core {

// An argument left out, as an Automation client passes it (VT_ERROR, DISP_E_PARAMNOTFOUND).
using host::MissingArgument;

// An index argument after conversion: a key, or a 1-based position. Resolving one against the
// store runs no client code.
class IndexArg {
 public:
  static IndexArg OfKey(TextView key) noexcept {
    IndexArg a;
    a.isKey_ = true;
    a.key_ = key;
    return a;
  }
  static IndexArg OfPosition(int32_t position) noexcept {
    IndexArg a;
    a.position_ = position;
    return a;
  }
  bool IsKey() const noexcept { return isKey_; }
  TextView Key() const noexcept { return owned_ ? TextView(ownKey_) : key_; }
  int32_t Position() const noexcept { return position_; }
  // Copies the key text, so that client code run by a later conversion cannot free it.
  void Keep() {
    if (!isKey_ || owned_) return;
    ownKey_ = Text(key_);
    owned_ = true;
  }

 private:
  bool isKey_ = false;
  bool owned_ = false;
  TextView key_;
  Text ownKey_;
  int32_t position_ = 0;
};

// The argument itself when it is a string, also one passed by reference (directly or through
// a referenced VARIANT); nullptr otherwise. The view stays valid while the argument lives.
const BSTR* StringIndex(const VARIANT& index) noexcept;

// True when v can serve as a position: an integer kind; a floating, Currency, Date or Decimal
// value within the 32-bit range; a string or object that the host's numeric test accepts and
// whose value lies within that range.
bool IsLongIndex(const VARIANT& v) noexcept;

// The position an index of an integer kind gives, directly or through one reference (as a
// script passes its loop counter): the common case, without a conversion.
inline bool IntegerIndex(const VARIANT& index, int32_t& position) noexcept {
  const VARIANT* v = &index;
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (v->pvarVal == nullptr) return false;
    v = v->pvarVal;
  }
  switch (v->vt) {
    case VT_I4:
      position = v->lVal;
      return true;
    case VT_I2:
      position = v->iVal;
      return true;
    case VT_BYREF | VT_I4:
      if (v->plVal == nullptr) return false;
      position = *v->plVal;
      return true;
    case VT_BYREF | VT_I2:
      if (v->piVal == nullptr) return false;
      position = *v->piVal;
      return true;
    default:
      return false;
  }
}

// The index itself, or for an object its default value (client code), which plain keeps; the
// object's own errors make the index unusable (13 from source), as the numeric test has it.
const VARIANT& PlainIndex(const VARIANT& index, host::Variant& plain, TextView source);

// An index that is neither an integer nor a string (ConvertIndex's slower half).
IndexArg ConvertOtherIndex(const VARIANT& index, TextView source);

// Converts an index argument: a string is a key; anything else must be a number usable as a
// position (13 from source otherwise). An object is read through its default property, once:
// that is client code, so it happens before anything is resolved.
inline IndexArg ConvertIndex(const VARIANT& index, TextView source) {
  if (int32_t position; IntegerIndex(index, position)) return IndexArg::OfPosition(position);
  if (const BSTR* key = StringIndex(index)) return IndexArg::OfKey(host::Bstr::View(*key));
  return ConvertOtherIndex(index, source);
}

// Whether a number index names one of count items, as Exists tells it (a string index is a key,
// which the store looks up): 13 from source for an index that is no usable number. An object is
// read through its default property (client code).
bool PositionIndexExists(const VARIANT& index, int32_t count, TextView source);

}  // namespace kestrow::core
