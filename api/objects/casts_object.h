// GCasts, the application object: each function returns the object it is given, seen through
// another of its interfaces.
#pragma once

#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "core/errors.h"

namespace kestrow::api {

class CastsObject final : public ComObject<CastsObject, Implements<CastsObject, _GCasts>> {
 public:
  static constexpr const OLECHAR* kSource = kSourceKestrow;

  // The parameter's interface does the conversion: a client or the dispatch layer queries for
  // it before the call. Called without that query, each function makes it itself and refuses an
  // object that does not answer with a type mismatch. A null reference gives a null reference.
  HRESULT STDMETHODCALLTYPE CKestrow(::_CKestrow* object, ::_CKestrow** result) override;
  HRESULT STDMETHODCALLTYPE CCollectionString(::_CCollectionString* object, ::_CCollectionString** result) override;
  HRESULT STDMETHODCALLTYPE Collection(::IVBCollection* object, ::IVBCollection** result) override;
  HRESULT STDMETHODCALLTYPE IKestrow_VB5(::IKestrow_VB5* object, ::IKestrow_VB5** result) override;
  HRESULT STDMETHODCALLTYPE IKestrowItem(::IKestrowItem* object, ::IKestrowItem** result) override;
  HRESULT STDMETHODCALLTYPE IKestrowSettings(::IKestrowSettings* object, ::IKestrowSettings** result) override;
  HRESULT STDMETHODCALLTYPE IKestrowSite(::IKestrowSite* object, ::IKestrowSite** result) override;

 private:
  ~CastsObject() override = default;

  template <class Itf>
  HRESULT Cast(Itf* object, Itf** result) noexcept;
};

}  // namespace kestrow::api
