/*
 * Hands out the object that casts one collection interface to another, and the function that
 * creates it. The seven cast members all go through the template Cast, which asks the given object
 * for the interface of the result's type. Lifetime is a plain reference count: QueryInterface adds
 * to it, and the last Release deletes the object.
 */
#include "api/casts_object.h"

#include <new>

#include "core/errors.h"
#include "host/error.h"

namespace kestrow::api {

CastsObject* CastsObject::New() { return new CastsObject(); }

HRESULT CastsObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // IUnknown is answered through the _GCasts base, like the default interface, so clients
  // comparing IUnknown pointers see one identity.
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
      IsEqualIID(iid, __uuidof(_GCasts))) {
    *object = static_cast<_GCasts*>(this);
  } else if (IsEqualIID(iid, __uuidof(ISupportErrorInfo))) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CastsObject::AddRef() { return ++refs_; }

ULONG CastsObject::Release() {
  // The count is copied first because no member may be read after delete this.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT CastsObject::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, __uuidof(_GCasts)) ? S_OK : S_FALSE;
}

template <class Itf>
HRESULT CastsObject::Cast(Itf* object, Itf** result) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return host::Guard(__uuidof(_GCasts), kSourceKestrow, [&] {
    // A null object is no error: the result stays null.
    if (object == nullptr) return;
    void* answered = nullptr;
    // Success with a null pointer counts as a mismatch too. The reference taken by this query
    // passes to the caller with the result, so no further AddRef follows.
    if (FAILED(object->QueryInterface(__uuidof(Itf), &answered)) || answered == nullptr)
      RaiseError(host::kErrTypeMismatch, kSourceKestrow);
    *result = static_cast<Itf*>(answered);
  });
}

HRESULT CastsObject::CKestrow(::_CKestrow* object, ::_CKestrow** result) { return Cast(object, result); }
HRESULT CastsObject::CCollectionString(::_CCollectionString* object, ::_CCollectionString** result) {
  return Cast(object, result);
}
HRESULT CastsObject::Collection(::IVBCollection* object, ::IVBCollection** result) { return Cast(object, result); }
// The leading :: reaches the interface type, since inside the class the plain name means this
// method.
HRESULT CastsObject::IKestrow_VB5(::IKestrow_VB5* object, ::IKestrow_VB5** result) { return Cast(object, result); }
HRESULT CastsObject::IKestrowItem(::IKestrowItem* object, ::IKestrowItem** result) { return Cast(object, result); }
HRESULT CastsObject::IKestrowSettings(::IKestrowSettings* object, ::IKestrowSettings** result) {
  return Cast(object, result);
}
HRESULT CastsObject::IKestrowSite(::IKestrowSite* object, ::IKestrowSite** result) { return Cast(object, result); }

HRESULT CreateCasts(IUnknown* outer, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  CastsObject* created = nullptr;
  try {
    created = CastsObject::New();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = created->QueryInterface(iid, object);
  // Gives back the creation reference, counting on a new object starting at one. After a
  // successful query the count goes from 2 to 1 and the client owns it; after a failed one it goes
  // from 1 to 0 and the object is deleted.
  created->Release();
  return hr;
}

}  // namespace kestrow::api
