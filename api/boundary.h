// The interface boundary of the COM objects: every member runs its body inside Boundary, which
// lets nothing escape and turns a raised error into a status code with error information, and
// reads its arguments through the helpers below.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "api/kestrow_api.h"
#include "core/index.h"
#include "host/bstr.h"
#include "host/error.h"

namespace kestrow::api {

// Raised by a member that is not built: the interface answers the standard not-implemented
// status with no error information of its own.
struct NotImplemented {};

namespace boundary {

// A member that is not implemented fails with the standard status and no error information of
// its own: what an earlier call left must not describe it.
inline HRESULT NotImplemented() noexcept {
  SetErrorInfo(0, nullptr);
  return E_NOTIMPL;
}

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

// Runs body (returning void or an HRESULT) as a member of interface iid: a raised error becomes
// its status code with error information naming iid and source; NotImplemented becomes
// E_NOTIMPL with none.
template <class Body>
HRESULT Boundary(REFIID iid, TextView source, Body&& body) noexcept {
  return host::Guard(iid, source, [&]() -> HRESULT {
    try {
      if constexpr (std::is_same_v<decltype(body()), void>) {
        body();
        return S_OK;
      } else {
        return body();
      }
    } catch (const NotImplemented&) {
      return boundary::NotImplemented();
    }
  });
}

}  // namespace kestrow::api
