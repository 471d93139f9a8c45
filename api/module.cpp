/*
 * Counts live objects and server locks, either of which keeps the module in use, and on Windows
 * caches its type library and interface type information. Lookups share one cache under one mutex:
 * the library is loaded when first needed, and an interface's information is kept after its first
 * successful lookup. ReleaseTypeLib empties the cache, and a later lookup fills it again.
 */
#include "api/module.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "host/com_ptr.h"

#ifdef _WIN32
#include "api/dispatch.h"
#include "api/type_info.h"
#endif

namespace kestrow::api {

namespace {
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
}  // namespace

void ObjectCreated() noexcept { ++liveObjects; }
void ObjectDestroyed() noexcept { --liveObjects; }
void LockModule(bool lock) noexcept {
  if (lock) {
    ++serverLocks;
  } else {
    --serverLocks;
  }
}
bool ModuleInUse() noexcept { return liveObjects.load() > 0 || serverLocks.load() > 0; }

#ifdef _WIN32

namespace {

struct TypeInfoEntry {
  IID iid;
  host::ComPtr<ITypeInfo> info;
};

// Objects of several apartments may ask at once.
struct TypeLibCache {
  std::mutex lock;
  host::ComPtr<ITypeLib> typeLib;
  std::vector<TypeInfoEntry> infos;
};

TypeLibCache& Cache() {
  static TypeLibCache* cache = new TypeLibCache;  // never destroyed: released explicitly
  return *cache;
}

// The caller must hold cache.lock. A failed load is not remembered, so the next call tries again.
HRESULT LoadLocked(TypeLibCache& cache) {
  if (cache.typeLib) return S_OK;
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(ThisModule(), path, MAX_PATH + 1);
  // The buffer holds 261 characters and a truncated path returns 261, so a length above 260 means
  // the name was cut.
  if (length == 0 || length > MAX_PATH) return E_FAIL;
  return LoadTypeLibEx(path, REGKIND_NONE, cache.typeLib.Out());
}

}  // namespace

HMODULE ThisModule() noexcept {
  HMODULE module = nullptr;
  // An address inside this code identifies its module, and the unchanged reference count means the
  // handle needs no FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

HRESULT LoadKestrowTypeLib(ITypeLib** typeLib) noexcept {
  *typeLib = nullptr;
  TypeLibCache& cache = Cache();
  std::lock_guard guard(cache.lock);
  const HRESULT hr = LoadLocked(cache);
  if (FAILED(hr)) return hr;
  cache.typeLib.CopyTo(typeLib);
  return S_OK;
}

HRESULT InterfaceTypeInfo(REFIID iid, ITypeInfo** typeInfo) noexcept {
  *typeInfo = nullptr;
  // Locking and growing the vector can throw, which must not leave a noexcept function.
  try {
    TypeLibCache& cache = Cache();
    std::lock_guard guard(cache.lock);
    for (const TypeInfoEntry& e : cache.infos) {
      if (IsEqualIID(e.iid, iid)) {
        e.info.CopyTo(typeInfo);
        return S_OK;
      }
    }
    HRESULT hr = LoadLocked(cache);
    if (FAILED(hr)) return hr;
    host::ComPtr<ITypeInfo> info;
    hr = cache.typeLib->GetTypeInfoOfGuid(iid, info.Out());
    if (FAILED(hr)) return hr;
    const TypeAttr attr = TypeAttrOf(info.Get());
    if (!attr) return E_FAIL;
    const bool dualDispatch = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL) != 0;
    if (dualDispatch) {
      // A dual interface is called through its function table: use that half.
      HREFTYPE ref = 0;
      // Index -1 asks a dual interface's dispatch description for its function-table counterpart.
      hr = info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
      if (FAILED(hr)) return hr;
      host::ComPtr<ITypeInfo> table;
      hr = info->GetRefTypeInfo(ref, table.Out());
      if (FAILED(hr)) return hr;
      info = table;
    }
    // Stored under the requested iid after the switch to the table half, so later calls get that
    // half directly.
    cache.infos.push_back({iid, info});
    info.CopyTo(typeInfo);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

void ReleaseTypeLib() noexcept {
  ReleaseDispatchInfo();
  TypeLibCache& cache = Cache();
  std::lock_guard guard(cache.lock);
  cache.infos.clear();
  cache.typeLib.Reset();
}

#endif

}  // namespace kestrow::api
