/*
 * Puts two COM interfaces in front of one CKestrow: the Add and item members of _CKestrow and of
 * IVBCollection end in the same store_, so a change made through one is seen through the other.
 * Their pointer arguments are converted inside a body that Boundary runs, with the id of the
 * interface the call came in by. The getters clear their result before that body starts and fill
 * it as its last step. Members that answer NotImplemented() do not touch store_.
 */
#include "api/kestrow_object.h"

#include "enum/walker.h"
#include "host/bstr.h"
#include "host/error.h"
#include "host/variant.h"

namespace kestrow::api {

using boundary::ClearOut;
using boundary::NotImplemented;
using boundary::Optional;
using boundary::StringArg;
using boundary::ToBool;

namespace {
// Required and CheckOut are wrapped here instead of joining the using declarations above, because
// both also take the name of the error source.
const VARIANT& Required(const VARIANT* v) { return boundary::Required(v, kSourceKestrow); }
template <class T>
void CheckOut(T* out) {
  boundary::CheckOut(out, kSourceKestrow);
}
}  // namespace

// Being noexcept, this ends the process if an exception gets past host::Guard, so none can cross
// into a COM client.
template <class Body>
HRESULT KestrowObject::Boundary(REFIID iid, Body&& body) noexcept {
  return host::Guard(iid, kSourceKestrow, std::forward<Body>(body));
}

// The object has several COM bases, and the cast settles which one stands for it. The HRESULT of
// NewEnum goes back as it is, without Boundary.
HRESULT KestrowObject::NewEnumerator(IEnumVARIANT** result) noexcept {
  return enumeration::NewEnum(static_cast<_CKestrow*>(this), store_, kIidCollectionWalker, result);
}

// ---- _CKestrow ----

// The reserved entries of the table are never called.
HRESULT KestrowObject::Reserved07() { return NotImplemented(); }
HRESULT KestrowObject::Reserved08() { return NotImplemented(); }
HRESULT KestrowObject::Reserved09() { return NotImplemented(); }
HRESULT KestrowObject::Reserved10() { return NotImplemented(); }
HRESULT KestrowObject::Reserved11() { return NotImplemented(); }
HRESULT KestrowObject::Reserved12() { return NotImplemented(); }
HRESULT KestrowObject::Reserved13() { return NotImplemented(); }
HRESULT KestrowObject::Reserved14() { return NotImplemented(); }
HRESULT KestrowObject::Reserved15() { return NotImplemented(); }
HRESULT KestrowObject::Reserved16() { return NotImplemented(); }
HRESULT KestrowObject::Reserved17() { return NotImplemented(); }
HRESULT KestrowObject::Reserved18() { return NotImplemented(); }

HRESULT KestrowObject::Clone(_CKestrow** result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT KestrowObject::Find(BSTR*, VbCompareMethod, _CKestrow** result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT KestrowObject::FindItems(SAFEARRAY**, _CKestrow** result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT KestrowObject::Add(VARIANT* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) {
  return Boundary(__uuidof(_CKestrow), [&] {
    // All five conversions finish before the store's Add begins, so one that fails leaves the
    // collection as it was. C++ does not fix their order, so with two bad arguments either error
    // may be the one reported.
    store_.Add(Required(value), Optional(key), StringArg(tag), Optional(before), Optional(after));
  });
}

HRESULT KestrowObject::get_Item(VARIANT* index, VARIANT* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CKestrow), [&] {
    // Has to come before the write through result at the end of the body, and inside the body so
    // that its error goes through Boundary.
    CheckOut(result);
    // The local owns the value until Detach hands it to the caller, who must then clear it. If
    // Item fails, *result has not been written.
    host::Variant value = store_.Item(Required(index));
    *result = value.Detach();
  });
}

// In Visual Basic a Set statement arrives here and a plain assignment arrives in put_Item; the
// store keeps the two apart as SetItem and LetItem.
HRESULT KestrowObject::putref_Item(VARIANT* index, VARIANT* value) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.SetItem(Required(index), Required(value)); });
}

HRESULT KestrowObject::put_Item(VARIANT* index, VARIANT* value) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.LetItem(Required(index), Required(value)); });
}

HRESULT KestrowObject::Items(SAFEARRAY** result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT KestrowObject::Keys(SAFEARRAY** result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT KestrowObject::Load(BSTR*, VARIANT_BOOL, IKestrowSite*) { return NotImplemented(); }

HRESULT KestrowObject::Save(BSTR*, VARIANT_BOOL) { return NotImplemented(); }

HRESULT KestrowObject::Sort(CollectionEnumSort) { return NotImplemented(); }

// ---- IVBCollection: the own members, with the empty tag ----

HRESULT KestrowObject::Item(VARIANT* index, VARIANT* result) {
  ClearOut(result);
  // Same steps as get_Item; the interface id differs, so a failure belongs to the interface the
  // client called.
  return Boundary(__uuidof(IVBCollection), [&] {
    CheckOut(result);
    host::Variant value = store_.Item(Required(index));
    *result = value.Detach();
  });
}

HRESULT KestrowObject::Add(VARIANT* value, VARIANT* key, VARIANT* before, VARIANT* after) {
  return Boundary(__uuidof(IVBCollection),
                  [&] { store_.Add(Required(value), Optional(key), TextView(), Optional(before), Optional(after)); });
}

// ---- IKestrow_VB5 ----

HRESULT KestrowObject::Items(VARIANT* result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT KestrowObject::Keys(VARIANT* result) {
  ClearOut(result);
  return NotImplemented();
}

}  // namespace kestrow::api
