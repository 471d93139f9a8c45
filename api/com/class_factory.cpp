#include "api/com/class_factory.h"

#include "api/com/com_object.h"
#include "api/com/module.h"
#include "api/objects/casts_object.h"
#include "api/objects/collection_string_object.h"
#include "api/objects/kestrow_object.h"

namespace kestrow::api {

namespace {

const ServedClass kClasses[] = {
    {&CLSID_CKestrow, OLESTR("Kestrow.CKestrow"), OLESTR("Enhanced version of the Collection class"),
     ClassFactory(&CreateInstance<KestrowObject>)},
    {&CLSID_CCollectionString, OLESTR("Kestrow.CCollectionString"),
     OLESTR("Enhanced version of the Collection class, typed to Strings"),
     ClassFactory(&CreateInstance<CollectionStringObject>)},
    {&CLSID_GCasts, OLESTR("Kestrow.GCasts"),
     OLESTR("Provides functions to cast Collection objects to other implemented interfaces"),
     ClassFactory(&CreateInstance<CastsObject>)},
};

const ServedClass* Find(REFCLSID clsid) noexcept {
  for (const ServedClass& c : kClasses)
    if (IsEqualCLSID(clsid, *c.clsid)) return &c;
  return nullptr;
}

}  // namespace

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IClassFactory))) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() {
  LockModule(true);
  return 2;
}

ULONG ClassFactory::Release() {
  LockModule(false);
  return 1;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) { return create_(outer, iid, object); }

HRESULT ClassFactory::LockServer(BOOL lock) {
  LockModule(lock != FALSE);
  return S_OK;
}

std::span<const ServedClass> Classes() noexcept { return kClasses; }

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const ServedClass* served = Find(clsid);
  if (served == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return served->factory.QueryInterface(iid, object);
}

#ifndef _WIN32
HRESULT RegisterClassObjects() noexcept {
  static const HRESULT registered = [] {
    for (const ServedClass& c : kClasses) {
      DWORD cookie = 0;
      HRESULT hr = CoRegisterClassObject(*c.clsid, &c.factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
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

// The classes are creatable (CoCreateInstance, CLSIDFromProgID) from the start of the program,
// as a registered server's are on Windows, also for objects that a file or bag names: they join
// the platform's class registry as the program initialises the class table. The table is always
// linked (api/CMakeLists.txt).
extern "C" const HRESULT kestrow_class_table_registered = RegisterClassObjects();
#endif

}  // namespace kestrow::api
