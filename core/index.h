// How an index argument names an item: a string is a key, a number a 1-based position.
#pragma once

#include "host/platform.h"
#include "host/text_types.h"
#include "host/variant.h"

namespace kestrow::core {

// An argument left out, as an Automation client passes it (VT_ERROR, DISP_E_PARAMNOTFOUND).
using host::MissingArgument;

// The argument itself when it is a string, also one passed by reference (directly or through
// a referenced VARIANT); nullptr otherwise. The view stays valid while the argument lives.
const BSTR* StringIndex(const VARIANT& index) noexcept;

// True when v can serve as a position: an integer kind; a floating, Currency, Date or Decimal
// value within the 32-bit range; a string or object that the host's numeric test accepts and
// whose value lies within that range.
bool IsLongIndex(const VARIANT& v) noexcept;

}  // namespace kestrow::core
