/*
 * Implements the members of the string collection's COM object by passing them to the
 * CCollectionString in store_. Arguments are first turned into views and VARIANT references by the
 * boundary helpers, and the work runs inside Boundary, which reports a raised error under the
 * interface the client called. Members of the same name exist once per interface and differ in
 * their parameter types: _CCollectionString deals in BSTRs, IVBCollection in VARIANTs. Members
 * that answer E_NOTIMPL still clear their out-parameters first.
 */
#include "api/collection_string_object.h"

#include "enum/walker.h"
#include "host/bstr.h"
#include "host/convert.h"
#include "host/error.h"
#include "host/variant.h"

namespace kestrow::api {

using boundary::ClearOut;
using boundary::NotImplemented;
using boundary::Optional;
using boundary::StringArg;
using boundary::ToBool;

namespace {
// Binds the argument check to this class's error source. It raises on null, so it must be called
// inside a Boundary body.
const VARIANT& Required(const VARIANT* v) { return boundary::Required(v, kSourceCollectionString); }
template <class T>
void CheckOut(T* out) {
  boundary::CheckOut(out, kSourceCollectionString);
}
}  // namespace

template <class Body>
HRESULT CollectionStringObject::Boundary(REFIID iid, Body&& body) noexcept {
  // The iid is a parameter because this one object serves several interfaces, and the error
  // information must name the one whose member failed.
  return host::Guard(iid, kSourceCollectionString, std::forward<Body>(body));
}

HRESULT CollectionStringObject::NewEnumerator(IEnumVARIANT** result) noexcept {
  // The cast picks one of the several interface bases, so the enumeration gets this object as its
  // default interface along with the collection to walk.
  return enumeration::NewEnum(static_cast<_CCollectionString*>(this), store_, kIidCollectionStringWalker, result);
}

// ---- _CCollectionString ----

// The reserved entries of the table are never called.
HRESULT CollectionStringObject::Reserved07() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved08() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved09() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved10() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved11() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved12() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved13() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved14() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved15() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved16() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved17() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved18() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved19() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved20() { return NotImplemented(); }
HRESULT CollectionStringObject::Reserved21() { return NotImplemented(); }

HRESULT CollectionStringObject::Save(BSTR*, VARIANT_BOOL) { return NotImplemented(); }

HRESULT CollectionStringObject::Load(BSTR*, VARIANT_BOOL) { return NotImplemented(); }

HRESULT CollectionStringObject::Sort(CollectionEnumSort) { return NotImplemented(); }

HRESULT CollectionStringObject::Clone(_CCollectionString** result) {
  // Clearing comes before the refusal, so a client that ignores the status finds null and not a
  // stale pointer.
  ClearOut(result);
  return NotImplemented();
}

HRESULT CollectionStringObject::Add(BSTR* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) {
  return Boundary(__uuidof(_CCollectionString), [&] {
    // A null value or tag is stored as the empty string, while a null key, before or after counts
    // as left out.
    store_.Add(StringArg(value), Optional(key), StringArg(tag), Optional(before), Optional(after));
  });
}

HRESULT CollectionStringObject::get_Item(VARIANT* index, BSTR* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CCollectionString), [&] {
    // Checked inside the body, so that a null result pointer is reported with error information,
    // and before the lookup. Detach then hands the string to the caller, who must free it.
    CheckOut(result);
    *result = store_.Item(Required(index)).Detach();
  });
}

HRESULT CollectionStringObject::put_Item(VARIANT* index, BSTR* value) {
  // A null index is refused, but a null value replaces the item with the empty string.
  return Boundary(__uuidof(_CCollectionString), [&] { store_.LetItem(Required(index), StringArg(value)); });
}

HRESULT CollectionStringObject::Items(SAFEARRAY** result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT CollectionStringObject::Find(BSTR*, VbCompareMethod, _CCollectionString** result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT CollectionStringObject::Keys(SAFEARRAY** result) {
  ClearOut(result);
  return NotImplemented();
}

// ---- IVBCollection: the own members, with values as text and the empty tag ----

HRESULT CollectionStringObject::Item(VARIANT* index, VARIANT* result) {
  // For a VARIANT this is VariantInit, which marks it empty without releasing what it held. The
  // client must pass one that owns nothing.
  ClearOut(result);
  return Boundary(__uuidof(IVBCollection), [&] {
    CheckOut(result);
    // The text is wrapped in an owning Variant and detached only once complete, so if the lookup
    // raises, *result stays empty.
    host::Variant value = host::Variant::String(store_.Item(Required(index)).View());
    *result = value.Detach();
  });
}

HRESULT CollectionStringObject::Add(VARIANT* value, VARIANT* key, VARIANT* before, VARIANT* after) {
  return Boundary(__uuidof(IVBCollection), [&] {
    // Converted first: a value without a text form changes nothing.
    const Text text = host::ValueToText(Required(value));
    // This interface has no tag parameter, so the item gets the empty tag. Unlike the BSTR form of
    // Add, a null value pointer has already been refused by Required.
    store_.Add(text, Optional(key), TextView(), Optional(before), Optional(after));
  });
}

// ---- IKestrow_VB5 ----

HRESULT CollectionStringObject::Items(VARIANT* result) {
  // Clears a VARIANT to empty, where the SAFEARRAY form of Items sets a null pointer.
  ClearOut(result);
  return NotImplemented();
}

HRESULT CollectionStringObject::Keys(VARIANT* result) {
  ClearOut(result);
  return NotImplemented();
}

}  // namespace kestrow::api
