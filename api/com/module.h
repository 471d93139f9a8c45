// State of the library module: live objects and server locks (for DllCanUnloadNow), and on
// Windows the type library embedded in the module.
#pragma once

#include "api/com/kestrow_api.h"

namespace kestrow::api {

// Every COM object of the library counts itself for its whole life.
void ObjectCreated() noexcept;
void ObjectDestroyed() noexcept;
// IClassFactory::LockServer.
void LockModule(bool lock) noexcept;
// True while objects live or the server is locked.
bool ModuleInUse() noexcept;

#ifdef _WIN32
// The module (DLL or program) that this code is linked into.
HMODULE ThisModule() noexcept;
// The library's type library, loaded from this module's resources on first use and kept. The
// type information read from it is kept by the dispatcher (InterfaceTypeInfo, api/dispatch/dispatch.h).
HRESULT LoadKestrowTypeLib(ITypeLib** typeLib) noexcept;
// Drops the type library and what the dispatcher keeps of it.
void ReleaseTypeLib() noexcept;
#endif

// Base of the library's COM objects: counts itself in the module.
class ModuleObject {
 public:
  ModuleObject() noexcept { ObjectCreated(); }
  ModuleObject(const ModuleObject&) = delete;
  ModuleObject& operator=(const ModuleObject&) = delete;
  ~ModuleObject() { ObjectDestroyed(); }
};

}  // namespace kestrow::api
