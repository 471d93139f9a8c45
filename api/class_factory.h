// The library's creatable classes and their class objects.
#pragma once

#include <span>

#include "api/kestrow_api.h"

namespace kestrow::api {

using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object) noexcept;

struct ClassEntry {
  const CLSID* clsid;
  const OLECHAR* progId;       // "Kestrow." and the class name
  const OLECHAR* description;  // the class's help string
  CreateFunction create;
};

// The classes this build serves.
std::span<const ClassEntry> Classes() noexcept;

// The class object of a served class, queried for iid (DllGetClassObject).
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) noexcept;

#ifndef _WIN32
// Adds the served classes and their programmatic identifiers to the platform's class registry,
// as registration of the server does on Windows. Idempotent.
HRESULT RegisterClassObjects() noexcept;
#endif

}  // namespace kestrow::api
