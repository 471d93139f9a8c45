// Owning VARIANT. Copies duplicate strings and arrays and share object references.
#pragma once

#include "host/platform.h"

#include <utility>

#include "host/bstr.h"
#include "host/error.h"

namespace kestrow::host {

// Some platform headers declare the source of a copy or conversion without const.
inline VARIANT* Mutable(const VARIANT* v) noexcept { return const_cast<VARIANT*>(v); }

// An argument left out, as an Automation client passes it (VT_ERROR, DISP_E_PARAMNOTFOUND). It
// owns nothing, so a bitwise copy of it is one too.
inline const VARIANT& MissingArgument() noexcept {
  static const VARIANT missing = [] {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
  }();
  return missing;
}
// True for an argument that the caller left out.
inline bool IsMissing(const VARIANT& v) noexcept { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// How many references to VARIANTs Referenced follows at the most by default: a script passes
// one (a variable), a host that hands on its own argument two.
inline constexpr int kReferenceDepth = 4;

// The VARIANT that v refers to through references to VARIANTs (VT_BYREF | VT_VARIANT), followed
// at most depth times and never through a null one: the VARIANT that holds the value, or a
// reference to it.
inline const VARIANT& Referenced(const VARIANT& v, int depth = kReferenceDepth) noexcept {
  const VARIANT* p = &v;
  for (int i = 0; i < depth && p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal != nullptr; ++i) p = p->pvarVal;
  return *p;
}

// A String VARIANT that borrows s: valid while s lives, and never to be cleared.
inline VARIANT BorrowedString(BSTR s) noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = s;
  return v;
}

class Variant {
 public:
  Variant() noexcept { VariantInit(&v_); }
  Variant(const Variant& other) : Variant() { Check(VariantCopy(&v_, Mutable(&other.v_))); }
  Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  ~Variant() { VariantClear(&v_); }

  Variant& operator=(const Variant& other) {
    if (this != &other) Variant(other).Swap(*this);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    Variant(std::move(other)).Swap(*this);
    return *this;
  }

  // A copy of v; a reference is copied as the value it refers to when deref is set.
  static Variant Copy(const VARIANT& v) {
    Variant r;
    Check(VariantCopy(&r.v_, Mutable(&v)));
    return r;
  }
  static Variant CopyInd(const VARIANT& v) {
    Variant r;
    Check(VariantCopyInd(&r.v_, Mutable(&v)));
    return r;
  }
  // Takes over a VARIANT the caller owns; the caller's is left Empty.
  static Variant Adopt(VARIANT& v) noexcept {
    Variant r;
    r.v_ = v;
    VariantInit(&v);
    return r;
  }

  static Variant Null() noexcept {
    Variant r;
    r.v_.vt = VT_NULL;
    return r;
  }
  static Variant Missing() noexcept {
    Variant r;
    r.v_ = MissingArgument();
    return r;
  }
  static Variant Long(LONG n) noexcept {
    Variant r;
    r.v_.vt = VT_I4;
    r.v_.lVal = n;
    return r;
  }
  static Variant Integer(SHORT n) noexcept {
    Variant r;
    r.v_.vt = VT_I2;
    r.v_.iVal = n;
    return r;
  }
  static Variant Double(double d) noexcept {
    Variant r;
    r.v_.vt = VT_R8;
    r.v_.dblVal = d;
    return r;
  }
  static Variant Boolean(bool b) noexcept {
    Variant r;
    r.v_.vt = VT_BOOL;
    r.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
  }
  static Variant String(TextView text) {
    Variant r;
    r.v_.bstrVal = Bstr(text).Detach();
    r.v_.vt = VT_BSTR;
    return r;
  }
  // Takes a new reference to the object.
  static Variant Object(IDispatch* object) noexcept {
    Variant r;
    if (object != nullptr) object->AddRef();
    r.v_.vt = VT_DISPATCH;
    r.v_.pdispVal = object;
    return r;
  }

  VARIANT* Get() noexcept { return &v_; }
  const VARIANT* Get() const noexcept { return &v_; }
  const VARIANT& operator*() const noexcept { return v_; }
  const VARIANT* operator->() const noexcept { return &v_; }
  VARTYPE Type() const noexcept { return v_.vt; }
  // For out-parameters: clears what is held and returns the VARIANT to fill.
  VARIANT* Out() noexcept {
    VariantClear(&v_);
    return &v_;
  }
  // Gives up ownership: the caller receives the value and this is left Empty.
  VARIANT Detach() noexcept {
    VARIANT out = v_;
    VariantInit(&v_);
    return out;
  }
  void Swap(Variant& other) noexcept { std::swap(v_, other.v_); }
  void Clear() noexcept { VariantClear(&v_); }

 private:
  VARIANT v_;
};

}  // namespace kestrow::host
