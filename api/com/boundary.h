// The interface boundary of the COM objects: every member runs its body inside Boundary (the
// host's, host/error.h), which lets nothing escape and turns a failure into a status code with
// error information, and reads its arguments through the helpers below.
#pragma once

#include <cstdint>
#include <cstring>

#include "api/com/kestrow_api.h"
#include "core/index.h"
#include "host/bstr.h"
#include "host/error.h"

namespace kestrow::api {

using host::Boundary;
using host::NotImplemented;

namespace boundary {

// A pointer argument refused with a standard status and no error information of its own, as
// the IEnumVARIANT members answer: what an earlier call left must not describe it.
inline HRESULT BadArgument(HRESULT status) noexcept {
  SetErrorInfo(0, nullptr);
  return status;
}

// A required argument; a null pointer is refused.
inline const VARIANT& Required(const VARIANT* v, TextView source) {
  if (v == nullptr) host::Raise(E_POINTER, source, host::StandardDescription(E_POINTER));
  return *v;
}
// An optional argument; a null pointer counts as left out.
inline const VARIANT& Optional(const VARIANT* v) noexcept { return v == nullptr ? core::MissingArgument() : *v; }
// A String argument; a null pointer or a null BSTR is the empty string.
inline TextView StringArg(const BSTR* s) noexcept { return s == nullptr ? TextView() : host::Bstr::View(*s); }

// Out-parameters are cleared before anything else happens.
template <class T>
void ClearOut(T* out) noexcept {
  if (out != nullptr) *out = T{};
}
inline void ClearOut(VARIANT* out) noexcept {
  if (out != nullptr) VariantInit(out);
}

// An out-parameter the member writes; a null pointer is refused.
inline void CheckOut(const void* out, TextView source) {
  if (out == nullptr) host::Raise(E_POINTER, source, host::StandardDescription(E_POINTER));
}

inline VARIANT_BOOL ToBool(bool b) noexcept { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// An enumeration argument as the 32-bit number the client passed, which need not be one of the
// enumeration's members: read as bits, never as a value of the enumeration type.
template <class Enum>
int32_t EnumArg(const Enum& value) noexcept {
  static_assert(sizeof(Enum) == sizeof(int32_t));
  int32_t n;
  std::memcpy(&n, &value, sizeof n);
  return n;
}

}  // namespace boundary

}  // namespace kestrow::api
