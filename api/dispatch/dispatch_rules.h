// The rules of a dispatch call that both dispatchers follow (dispatch_typelib.cpp on Windows,
// dispatch_table.cpp on Linux): the shape of the caller's DISPPARAMS, the member a call
// reaches, a script variable's array handed to an in/out array parameter, and the EXCEPINFO of
// a member that failed. An argument left out is host::MissingArgument() (host/variant.h).
#pragma once

#include "api/com/kestrow_api.h"

namespace kestrow::api {

// The caller's arguments, checked: params itself, or none when the caller passed no DISPPARAMS;
// nullptr when counts and arrays do not agree (the call fails with E_INVALIDARG).
DISPPARAMS* CheckedParams(DISPPARAMS* params, DISPPARAMS& none) noexcept;

// The member that a call with flags reaches, as find(flags) finds it: one of the kinds flags
// names, or else, for a method call, a property read (JScript calls c(1) so), which flags then
// also name; nullptr when none.
template <class Find>
auto FindCalled(WORD& flags, Find&& find) noexcept -> decltype(find(flags)) {
  if (auto* member = find(flags)) return member;
  if ((flags & DISPATCH_METHOD) != 0) {
    if (auto* member = find(static_cast<WORD>(DISPATCH_PROPERTYGET))) {
      flags = static_cast<WORD>(flags | DISPATCH_PROPERTYGET);
      return member;
    }
  }
  return nullptr;
}

// The array of Values of a script variable passed by reference (VT_BYREF | VT_VARIANT), which
// holds it itself or by reference: where the variable keeps it, so that an in/out array
// parameter updates the variable. nullptr for any other argument.
SAFEARRAY** VariableArray(const VARIANT& arg) noexcept;

// A member failed with status: what ITypeInfo::Invoke reports of the thread's error
// information. The fields the error information does not fill stay as the caller had them.
void FillException(HRESULT status, EXCEPINFO* exception) noexcept;

}  // namespace kestrow::api
