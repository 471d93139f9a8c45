/*
 * Serves class objects for the three creatable classes. A request goes from the CLSID through
 * FactoryOf to a static ClassFactory, whose CreateInstance calls the creation function of that
 * class. The factories keep no count of their own: references and LockServer calls both go to the
 * module's lock count. Outside Windows the same factories are also entered in the platform's class
 * registry.
 */
#include "api/class_factory.h"

#include "api/casts_object.h"
#include "api/collection_string_object.h"
#include "api/kestrow_object.h"
#include "api/module.h"

namespace kestrow::api {

namespace {

// A class added here also needs a factory object and a branch in FactoryOf. Without them
// GetClassObject answers CLASS_E_CLASSNOTAVAILABLE for a class that Classes() lists.
const ClassEntry kClasses[] = {
    {&CLSID_CKestrow, OLESTR("Kestrow.CKestrow"), OLESTR("Enhanced version of the Collection class"), &CreateKestrow},
    {&CLSID_CCollectionString, OLESTR("Kestrow.CCollectionString"),
     OLESTR("Enhanced version of the Collection class, typed to Strings"), &CreateCollectionString},
    {&CLSID_GCasts, OLESTR("Kestrow.GCasts"),
     OLESTR("Provides functions to cast Collection objects to other implemented interfaces"), &CreateCasts},
};

// A class object lives as long as the module; its references count as server locks.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(CreateFunction create) noexcept : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IClassFactory))) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The fixed results 2 and 1 only tell a caller that the object is still alive. Release never
  // deletes, because the factories are static objects.
  ULONG STDMETHODCALLTYPE AddRef() override {
    LockModule(true);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    LockModule(false);
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    // The arguments go on unchecked, so each creation function must itself handle a null object
    // pointer and refuse an outer object it can't aggregate with, as CreateCasts does.
    return create_(outer, iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    LockModule(lock != FALSE);
    return S_OK;
  }

 private:
  CreateFunction create_;
};

ClassFactory kestrowFactory(&CreateKestrow);
ClassFactory stringFactory(&CreateCollectionString);
ClassFactory castsFactory(&CreateCasts);

ClassFactory* FactoryOf(REFCLSID clsid) noexcept {
  if (IsEqualCLSID(clsid, CLSID_CKestrow)) return &kestrowFactory;
  if (IsEqualCLSID(clsid, CLSID_CCollectionString)) return &stringFactory;
  if (IsEqualCLSID(clsid, CLSID_GCasts)) return &castsFactory;
  return nullptr;
}

}  // namespace

std::span<const ClassEntry> Classes() noexcept { return kClasses; }

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  ClassFactory* factory = FactoryOf(clsid);
  if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  // On success the caller owns a reference, which holds a module lock until it is released.
  return factory->QueryInterface(iid, object);
}

#ifndef _WIN32
HRESULT RegisterClassObjects() noexcept {
  // The static local runs the loop once, however often the function is called. Its outcome is
  // kept, so a failure is returned again and not retried.
  static const HRESULT registered = [] {
    for (const ClassEntry& c : kClasses) {
      ClassFactory* factory = FactoryOf(*c.clsid);
      DWORD cookie = 0;
      HRESULT hr = CoRegisterClassObject(*c.clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
      // Stops at the first failure; classes entered in earlier passes stay registered.
      if (FAILED(hr)) return hr;
      // The registry holds its reference for the life of the process; it is no server lock.
      LockModule(false);
      hr = KestrowRegisterProgID(c.progId, *c.clsid);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }();
  return registered;
}
#endif

}  // namespace kestrow::api
