// What the generated dispatch tables (api/idl_gen.py) are written in: the parameter kinds, and
// how a member's out-parameter becomes the result of a dispatch call. Included only by the
// generated file.
#pragma once

#include <type_traits>

#include "api/dispatch/dispatch_tables.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/safearray.h"
#include "host/variant.h"

namespace kestrow::api {
namespace {

// ---- Results: the member's out-parameter, stored into the caller's VARIANT ----

// A number or a truth value: the member's T, stored as VARIANT type kType (VT_I4, VT_I2 or
// VT_BOOL).
template <VARTYPE kType, class T, class F>
HRESULT ResultScalar(VARIANT* r, F&& f) {
  T v{};
  const HRESULT hr = f(&v);
  if (SUCCEEDED(hr) && r != nullptr) {
    r->vt = kType;
    if constexpr (kType == VT_I2) {
      r->iVal = v;
    } else if constexpr (kType == VT_BOOL) {
      r->boolVal = v;
    } else {
      r->lVal = static_cast<LONG>(v);
    }
  }
  return hr;
}

template <class F>
HRESULT ResultLong(VARIANT* r, F&& f) {
  return ResultScalar<VT_I4, LONG>(r, f);
}
template <class T, class F>
HRESULT ResultEnum(VARIANT* r, F&& f) {
  return ResultScalar<VT_I4, T>(r, f);
}
template <class F>
HRESULT ResultShort(VARIANT* r, F&& f) {
  return ResultScalar<VT_I2, SHORT>(r, f);
}
template <class F>
HRESULT ResultBool(VARIANT* r, F&& f) {
  return ResultScalar<VT_BOOL, VARIANT_BOOL>(r, f);
}

// The results that own something hold it until the caller's VARIANT takes it over, and give it
// back when the member failed or the caller wants no result.
template <class F>
HRESULT ResultString(VARIANT* r, F&& f) {
  host::Bstr v;
  const HRESULT hr = f(v.Out());
  if (SUCCEEDED(hr) && r != nullptr) {
    r->vt = VT_BSTR;
    r->bstrVal = v.Detach();
  }
  return hr;
}

template <class F>
HRESULT ResultVariant(VARIANT* r, F&& f) {
  host::Variant v;
  const HRESULT hr = f(v.Out());
  if (SUCCEEDED(hr) && r != nullptr) *r = v.Detach();
  return hr;
}

template <VARTYPE element, class F>
HRESULT ResultArray(VARIANT* r, F&& f) {
  SAFEARRAY* raw = nullptr;
  const HRESULT hr = f(&raw);
  host::SafeArray v = host::SafeArray::Adopt(raw);
  if (SUCCEEDED(hr) && r != nullptr) {
    r->vt = VT_ARRAY | element;
    r->parray = v.Detach();
  }
  return hr;
}

// An interface that derives from IDispatch arrives as an object; any other as IUnknown.
template <class Itf, class F>
HRESULT ResultObject(VARIANT* r, F&& f) {
  host::ComPtr<Itf> v;
  const HRESULT hr = f(v.Out());
  if (SUCCEEDED(hr) && r != nullptr) {
    if constexpr (std::is_base_of_v<IDispatch, Itf>) {
      r->vt = VT_DISPATCH;
      r->pdispVal = v.Detach();
    } else {
      r->vt = VT_UNKNOWN;
      r->punkVal = v.Detach();
    }
  }
  return hr;
}

// ---- Parameters ----

DispatchParam Var(const OLECHAR* name) { return {name, VT_BYREF | VT_VARIANT}; }
DispatchParam OptVar(const OLECHAR* name) { return {name, VT_BYREF | VT_VARIANT, nullptr, true}; }
DispatchParam Str(const OLECHAR* name) { return {name, VT_BYREF | VT_BSTR}; }
DispatchParam OptStr(const OLECHAR* name) { return {name, VT_BYREF | VT_BSTR, nullptr, true}; }
DispatchParam Long(const OLECHAR* name) { return {name, VT_I4}; }
DispatchParam OptLong(const OLECHAR* name, LONG value) { return {name, VT_I4, nullptr, true, true, value}; }
DispatchParam Bool(const OLECHAR* name) { return {name, VT_BOOL}; }
DispatchParam OptBool(const OLECHAR* name, LONG value) { return {name, VT_BOOL, nullptr, true, true, value}; }
DispatchParam Object(const OLECHAR* name, const IID& iid) { return {name, VT_UNKNOWN, &iid}; }
DispatchParam OptObject(const OLECHAR* name, const IID& iid) { return {name, VT_UNKNOWN, &iid, true}; }
DispatchParam ArrayRef(const OLECHAR* name) {
  return {name, VT_BYREF | VT_ARRAY | VT_VARIANT, nullptr, false, false, 0, true};
}
// The unnamed new value of a property write.
constexpr const OLECHAR* kValue = nullptr;

constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kLet = DISPATCH_PROPERTYPUT;
constexpr WORD kSet = DISPATCH_PROPERTYPUTREF;

#define KESTROW_CALL(Itf, body)                                           \
  [](IUnknown* o, DispatchArguments& a, VARIANT* r) noexcept -> HRESULT { \
    [[maybe_unused]] Itf* self = static_cast<Itf*>(o);                    \
    [[maybe_unused]] DispatchArguments& args = a;                         \
    [[maybe_unused]] VARIANT* result = r;                                 \
    return body;                                                          \
  }

}  // namespace
}  // namespace kestrow::api
