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
const VARIANT& Required(const VARIANT* v) { return boundary::Required(v, kSourceCollectionString); }
template <class T>
void CheckOut(T* out) {
  boundary::CheckOut(out, kSourceCollectionString);
}
}  // namespace

CollectionStringObject* CollectionStringObject::New() { return new CollectionStringObject(); }

template <class Body>
HRESULT CollectionStringObject::Boundary(REFIID iid, Body&& body) noexcept {
  return host::Guard(iid, kSourceCollectionString, std::forward<Body>(body));
}

HRESULT CollectionStringObject::NewEnumerator(IEnumVARIANT** result) noexcept {
  return enumeration::NewEnum(static_cast<_CCollectionString*>(this), store_, kIidCollectionStringWalker, result);
}

// ---- IUnknown ----

HRESULT CollectionStringObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
      IsEqualIID(iid, __uuidof(_CCollectionString))) {
    *object = static_cast<_CCollectionString*>(this);
  } else if (IsEqualIID(iid, __uuidof(IVBCollection))) {
    *object = static_cast<IVBCollection*>(this);
  } else if (IsEqualIID(iid, __uuidof(IKestrow_VB5))) {
    *object = static_cast<IKestrow_VB5*>(this);
  } else if (IsEqualIID(iid, __uuidof(IKestrowSettings))) {
    *object = static_cast<IKestrowSettings*>(this);
  } else if (IsEqualIID(iid, __uuidof(ISupportErrorInfo))) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else {
    // _CKestrow among them, until the general view is built.
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CollectionStringObject::AddRef() { return ++refs_; }

ULONG CollectionStringObject::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT CollectionStringObject::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, __uuidof(_CCollectionString)) || IsEqualIID(iid, __uuidof(IVBCollection)) ||
                 IsEqualIID(iid, __uuidof(IKestrow_VB5)) || IsEqualIID(iid, __uuidof(IKestrowSettings))
             ? S_OK
             : S_FALSE;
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
  ClearOut(result);
  return NotImplemented();
}

HRESULT CollectionStringObject::Add(BSTR* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) {
  return Boundary(__uuidof(_CCollectionString), [&] {
    store_.Add(StringArg(value), Optional(key), StringArg(tag), Optional(before), Optional(after));
  });
}

HRESULT CollectionStringObject::get_Item(VARIANT* index, BSTR* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CCollectionString), [&] {
    CheckOut(result);
    *result = store_.Item(Required(index)).Detach();
  });
}

HRESULT CollectionStringObject::put_Item(VARIANT* index, BSTR* value) {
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
  ClearOut(result);
  return Boundary(__uuidof(IVBCollection), [&] {
    CheckOut(result);
    host::Variant value = host::Variant::String(store_.Item(Required(index)).View());
    *result = value.Detach();
  });
}

HRESULT CollectionStringObject::Add(VARIANT* value, VARIANT* key, VARIANT* before, VARIANT* after) {
  return Boundary(__uuidof(IVBCollection), [&] {
    // Converted first: a value without a text form changes nothing.
    const Text text = host::ValueToText(Required(value));
    store_.Add(text, Optional(key), TextView(), Optional(before), Optional(after));
  });
}

// ---- IKestrow_VB5 ----

HRESULT CollectionStringObject::Items(VARIANT* result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT CollectionStringObject::Keys(VARIANT* result) {
  ClearOut(result);
  return NotImplemented();
}

HRESULT CreateCollectionString(IUnknown* outer, REFIID iid, void** object) noexcept {
  return CreateCollectionObject<CollectionStringObject>(outer, iid, object);
}

}  // namespace kestrow::api
