#include "api/kestrow_object.h"

#include "enum/walker.h"
#include "host/bstr.h"
#include "host/error.h"
#include "host/variant.h"

namespace kestrow::api {

using boundary::ClearOut;
using boundary::Optional;
using boundary::StringArg;
using boundary::ToBool;

namespace {
const VARIANT& Required(const VARIANT* v) { return boundary::Required(v, kSourceKestrow); }
template <class T>
void CheckOut(T* out) {
  boundary::CheckOut(out, kSourceKestrow);
}
}  // namespace

KestrowObject* KestrowObject::New() { return new KestrowObject(); }

template <class Body>
HRESULT KestrowObject::Boundary(REFIID iid, Body&& body) noexcept {
  return host::Guard(iid, kSourceKestrow, std::forward<Body>(body));
}

// ---- IUnknown ----

HRESULT KestrowObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
      IsEqualIID(iid, __uuidof(_CKestrow))) {
    *object = static_cast<_CKestrow*>(this);
  } else if (IsEqualIID(iid, __uuidof(IVBCollection))) {
    *object = static_cast<IVBCollection*>(this);
  } else if (IsEqualIID(iid, __uuidof(IKestrow_VB5))) {
    *object = static_cast<IKestrow_VB5*>(this);
  } else if (IsEqualIID(iid, __uuidof(IKestrowSettings))) {
    *object = static_cast<IKestrowSettings*>(this);
  } else if (IsEqualIID(iid, __uuidof(ISupportErrorInfo))) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG KestrowObject::AddRef() { return ++refs_; }

ULONG KestrowObject::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT KestrowObject::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, __uuidof(_CKestrow)) || IsEqualIID(iid, __uuidof(IVBCollection)) ||
                 IsEqualIID(iid, __uuidof(IKestrow_VB5)) || IsEqualIID(iid, __uuidof(IKestrowSettings))
             ? S_OK
             : S_FALSE;
}

// ---- _CKestrow ----

// The reserved entries of the table are never called.
HRESULT KestrowObject::Reserved07() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved08() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved09() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved10() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved11() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved12() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved13() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved14() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved15() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved16() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved17() { return E_NOTIMPL; }
HRESULT KestrowObject::Reserved18() { return E_NOTIMPL; }

HRESULT KestrowObject::get_MatchCase(VARIANT_BOOL* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CKestrow), [&] {
    CheckOut(result);
    *result = ToBool(store_.MatchCase());
  });
}

HRESULT KestrowObject::put_MatchCase(VARIANT_BOOL value) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.LetMatchCase(value != VARIANT_FALSE); });
}

HRESULT KestrowObject::get_EnumDirection(CollectionEnumDirection* result) {
  if (result != nullptr) *result = colEnumDirForward;
  return Boundary(__uuidof(_CKestrow), [&] {
    CheckOut(result);
    *result = static_cast<CollectionEnumDirection>(store_.EnumDirection());
  });
}

HRESULT KestrowObject::put_EnumDirection(CollectionEnumDirection value) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.LetEnumDirection(boundary::EnumArg(value)); });
}

HRESULT KestrowObject::Clone(_CKestrow** result) {
  ClearOut(result);
  return E_NOTIMPL;
}

HRESULT KestrowObject::Find(BSTR*, VbCompareMethod, _CKestrow** result) {
  ClearOut(result);
  return E_NOTIMPL;
}

HRESULT KestrowObject::FindItems(SAFEARRAY**, _CKestrow** result) {
  ClearOut(result);
  return E_NOTIMPL;
}

HRESULT KestrowObject::Add(VARIANT* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) {
  return Boundary(__uuidof(_CKestrow), [&] {
    store_.Add(Required(value), Optional(key), StringArg(tag), Optional(before), Optional(after));
  });
}

HRESULT KestrowObject::Clear() {
  return Boundary(__uuidof(_CKestrow), [&] { store_.Clear(); });
}

HRESULT KestrowObject::get_Count(LONG* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CKestrow), [&] {
    CheckOut(result);
    *result = store_.Count();
  });
}

HRESULT KestrowObject::Exists(VARIANT* index, VARIANT_BOOL* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CKestrow), [&] {
    CheckOut(result);
    *result = ToBool(store_.Exists(Required(index)));
  });
}

HRESULT KestrowObject::get_Index(BSTR* key, LONG* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CKestrow), [&] {
    CheckOut(result);
    *result = store_.Index(StringArg(key));
  });
}

HRESULT KestrowObject::get_Item(VARIANT* index, VARIANT* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CKestrow), [&] {
    CheckOut(result);
    host::Variant value = store_.Item(Required(index));
    *result = value.Detach();
  });
}

HRESULT KestrowObject::putref_Item(VARIANT* index, VARIANT* value) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.SetItem(Required(index), Required(value)); });
}

HRESULT KestrowObject::put_Item(VARIANT* index, VARIANT* value) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.LetItem(Required(index), Required(value)); });
}

HRESULT KestrowObject::Items(SAFEARRAY** result) {
  ClearOut(result);
  return E_NOTIMPL;
}

HRESULT KestrowObject::put_Key(VARIANT* index, BSTR* value) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.LetKey(Required(index), StringArg(value)); });
}

HRESULT KestrowObject::get_Key(VARIANT* index, BSTR* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CKestrow), [&] {
    CheckOut(result);
    *result = store_.Key(Required(index)).Detach();
  });
}

HRESULT KestrowObject::Keys(SAFEARRAY** result) {
  ClearOut(result);
  return E_NOTIMPL;
}

HRESULT KestrowObject::Load(BSTR*, VARIANT_BOOL, IKestrowSite*) { return E_NOTIMPL; }

HRESULT KestrowObject::Move(VARIANT* index, VARIANT* before, VARIANT* after) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.Move(Required(index), Optional(before), Optional(after)); });
}

HRESULT KestrowObject::NewEnum(IEnumVARIANT** result) {
  ClearOut(result);
  return enumeration::NewEnum(static_cast<_CKestrow*>(this), store_, kIidCollectionWalker, result);
}

HRESULT KestrowObject::Remove(VARIANT* index) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.Remove(Required(index)); });
}

HRESULT KestrowObject::Save(BSTR*, VARIANT_BOOL) { return E_NOTIMPL; }

HRESULT KestrowObject::Sort(CollectionEnumSort) { return E_NOTIMPL; }

HRESULT KestrowObject::put_Tag(VARIANT* index, BSTR* value) {
  return Boundary(__uuidof(_CKestrow), [&] { store_.LetTag(Required(index), StringArg(value)); });
}

HRESULT KestrowObject::get_Tag(VARIANT* index, BSTR* result) {
  ClearOut(result);
  return Boundary(__uuidof(_CKestrow), [&] {
    CheckOut(result);
    *result = store_.Tag(Required(index)).Detach();
  });
}

// ---- IVBCollection: the own members, with the empty tag ----

HRESULT KestrowObject::Item(VARIANT* index, VARIANT* result) {
  ClearOut(result);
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

HRESULT KestrowObject::Count(LONG* result) {
  ClearOut(result);
  return Boundary(__uuidof(IVBCollection), [&] {
    CheckOut(result);
    *result = store_.Count();
  });
}

// The same enumerator as the class's own, through its IUnknown.
HRESULT KestrowObject::NewEnum(IUnknown** result) {
  ClearOut(result);
  IEnumVARIANT* enumerator = nullptr;
  const HRESULT hr = NewEnum(&enumerator);
  if (SUCCEEDED(hr)) *result = enumerator;
  return hr;
}

// ---- IKestrow_VB5 ----

HRESULT KestrowObject::Items(VARIANT* result) {
  ClearOut(result);
  return E_NOTIMPL;
}

HRESULT KestrowObject::Keys(VARIANT* result) {
  ClearOut(result);
  return E_NOTIMPL;
}

HRESULT CreateKestrow(IUnknown* outer, REFIID iid, void** object) noexcept {
  return CreateCollectionObject<KestrowObject>(outer, iid, object);
}

}  // namespace kestrow::api
