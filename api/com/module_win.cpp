// The Windows half of the module: the module this code is linked into and the type library in
// its resources.
#include "api/com/module.h"

#include <mutex>

#include "api/dispatch/dispatch.h"
#include "host/com_ptr.h"

namespace kestrow::api {

namespace {

// Objects of several apartments may ask at once.
struct TypeLibCache {
  std::mutex lock;
  host::ComPtr<ITypeLib> typeLib;
};

TypeLibCache& Cache() {
  static TypeLibCache* cache = new TypeLibCache;  // never destroyed: released explicitly
  return *cache;
}

}  // namespace

HMODULE ThisModule() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

HRESULT LoadKestrowTypeLib(ITypeLib** typeLib) noexcept {
  *typeLib = nullptr;
  TypeLibCache& cache = Cache();
  std::lock_guard guard(cache.lock);
  if (!cache.typeLib) {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(ThisModule(), path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return E_FAIL;
    const HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, cache.typeLib.Out());
    if (FAILED(hr)) return hr;
  }
  cache.typeLib.CopyTo(typeLib);
  return S_OK;
}

void ReleaseTypeLib() noexcept {
  ReleaseDispatchInfo();
  TypeLibCache& cache = Cache();
  std::lock_guard guard(cache.lock);
  cache.typeLib.Reset();
}

}  // namespace kestrow::api
