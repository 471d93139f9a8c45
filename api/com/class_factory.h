// The library's creatable classes and their class objects.
#pragma once

#include <span>

#include "api/com/kestrow_api.h"

namespace kestrow::api {

using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object) noexcept;

// A class object: creates instances of one class. It lives as long as the module; its
// references count as server locks.
class ClassFactory final : public IClassFactory {
 public:
  explicit constexpr ClassFactory(CreateFunction create) noexcept : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  CreateFunction create_;
};

// One class the library serves, with its class object.
struct ServedClass {
  const CLSID* clsid;
  const OLECHAR* progId;       // "Kestrow." and the class name
  const OLECHAR* description;  // the class's help string
  mutable ClassFactory factory;
};

// The classes this build serves.
std::span<const ServedClass> Classes() noexcept;

// The class object of a served class, queried for iid (DllGetClassObject).
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) noexcept;

#ifndef _WIN32
// Adds the served classes and their programmatic identifiers to the platform's class registry,
// as registration of the server does on Windows. Idempotent; done as the program starts.
HRESULT RegisterClassObjects() noexcept;
#endif

}  // namespace kestrow::api
