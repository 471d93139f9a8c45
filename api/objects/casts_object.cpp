/*
 * Sends each public function through the one template Cast, which asks the given object for the
 * interface named by the parameter's type.
 */
#include "api/objects/casts_object.h"

#include "core/errors.h"
#include "host/error.h"

namespace kestrow::api {

template <class Itf>
HRESULT CastsObject::Cast(Itf* object, Itf** result) noexcept {
  return Get(result, [&]() -> Itf* {
    // A null reference is an answer, not an error, and must be caught before the call through
    // object.
    if (object == nullptr) return nullptr;
    void* answered = nullptr;
    // The second test also refuses an object that reports success but gives no pointer.
    if (FAILED(object->QueryInterface(__uuidof(Itf), &answered)) || answered == nullptr)
      RaiseError(host::kErrTypeMismatch, kSource);
    // Carries the reference that QueryInterface added; it is not released here.
    return static_cast<Itf*>(answered);
  });
}

HRESULT CastsObject::CKestrow(::_CKestrow* object, ::_CKestrow** result) { return Cast(object, result); }
HRESULT CastsObject::CCollectionString(::_CCollectionString* object, ::_CCollectionString** result) {
  return Cast(object, result);
}
HRESULT CastsObject::Collection(::IVBCollection* object, ::IVBCollection** result) { return Cast(object, result); }
HRESULT CastsObject::IKestrow_VB5(::IKestrow_VB5* object, ::IKestrow_VB5** result) { return Cast(object, result); }
HRESULT CastsObject::IKestrowItem(::IKestrowItem* object, ::IKestrowItem** result) { return Cast(object, result); }
HRESULT CastsObject::IKestrowSettings(::IKestrowSettings* object, ::IKestrowSettings** result) {
  return Cast(object, result);
}
HRESULT CastsObject::IKestrowSite(::IKestrowSite* object, ::IKestrowSite** result) { return Cast(object, result); }

}  // namespace kestrow::api
