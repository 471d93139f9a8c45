// Kestrow.dll's entry points: class objects, unloading, registration (machine-wide, or for the
// current user through DllInstall with "user"), and creation without the registry
// (KestrowCreateObject).
#include <string>
#include <vector>

#include "api/com/class_factory.h"
#include "api/com/module.h"
#include "api/com/type_info.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/unique_any.h"

namespace kestrow::api {
namespace {

// HKEY_CLASSES_ROOT's two halves: the machine's classes and the user's.
struct ClassesRoot {
  HKEY root;
  const wchar_t* path;
};
const ClassesRoot kMachine{HKEY_LOCAL_MACHINE, L"Software\\Classes"};
const ClassesRoot kUser{HKEY_CURRENT_USER, L"Software\\Classes"};

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

using UniqueHkey = host::UniqueAny<HKEY, &RegCloseKey>;

HRESULT FromWin32(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

// Writes the default value (name empty) or a named string value of a key under the root.
HRESULT SetString(const ClassesRoot& root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  const std::wstring path = std::wstring(root.path) + L"\\" + key;
  UniqueHkey handle;
  LONG error = RegCreateKeyExW(root.root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                               handle.Out(), nullptr);
  if (error != ERROR_SUCCESS) return FromWin32(error);
  error = RegSetValueExW(handle.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  return FromWin32(error);
}

HRESULT DeleteTree(const ClassesRoot& root, const std::wstring& key) {
  const std::wstring path = std::wstring(root.path) + L"\\" + key;
  const LONG error = RegDeleteTreeW(root.root, path.c_str());
  return error == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(error);
}

constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
constexpr const wchar_t* kPlatform = sizeof(void*) == 8 ? L"win64" : L"win32";

bool KeyExists(const ClassesRoot& root, const std::wstring& key) {
  UniqueHkey handle;
  const std::wstring path = std::wstring(root.path) + L"\\" + key;
  return RegOpenKeyExW(root.root, path.c_str(), 0, KEY_READ, handle.Out()) == ERROR_SUCCESS;
}

// Deletes a key when it has neither subkeys nor values.
void DeleteIfEmpty(const ClassesRoot& root, const std::wstring& key) {
  const std::wstring path = std::wstring(root.path) + L"\\" + key;
  DWORD subkeys = 0;
  DWORD values = 0;
  LONG error = ERROR_SUCCESS;
  {
    UniqueHkey handle;
    if (RegOpenKeyExW(root.root, path.c_str(), 0, KEY_READ, handle.Out()) != ERROR_SUCCESS) return;
    error = RegQueryInfoKeyW(handle.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr);
  }
  if (error == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(root.root, path.c_str());
}

// The other architecture's entry of the type library, registered for the user: the interface
// keys and the programmatic identifiers, which both share, stay while it is there.
bool OtherArchitectureRegistered() {
  const std::wstring other =
      L"TypeLib\\" + GuidText(LIBID_Kestrow) + L"\\1.0\\409\\" + (sizeof(void*) == 8 ? L"win32" : L"win64");
  return KeyExists(kUser, other);
}

HRESULT UnregisterClasses(const ClassesRoot& root) {
  // The user's programmatic identifiers are one key for both architectures: they stay while the
  // other one is registered.
  const bool user = &root == &kUser;
  const bool keepProgIds = user && OtherArchitectureRegistered();
  HRESULT result = S_OK;
  for (const ServedClass& c : Classes()) {
    HRESULT hr = DeleteTree(root, L"CLSID\\" + GuidText(*c.clsid));
    if (FAILED(hr)) result = hr;
    if (keepProgIds) continue;
    hr = DeleteTree(root, reinterpret_cast<const wchar_t*>(c.progId));
    if (FAILED(hr)) result = hr;
  }
  if (user) DeleteIfEmpty(root, L"CLSID");
  return result;
}

HRESULT RegisterClasses(const ClassesRoot& root) {
  const std::wstring path = ModulePath();
  if (path.empty()) return E_FAIL;
  const std::wstring libId = GuidText(LIBID_Kestrow);
  for (const ServedClass& c : Classes()) {
    const std::wstring clsidKey = L"CLSID\\" + GuidText(*c.clsid);
    const std::wstring progId = reinterpret_cast<const wchar_t*>(c.progId);
    const std::wstring description = reinterpret_cast<const wchar_t*>(c.description);
    for (HRESULT hr :
         {SetString(root, clsidKey, nullptr, description),
          SetString(root, clsidKey + L"\\InprocServer32", nullptr, path),
          SetString(root, clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"),
          SetString(root, clsidKey + L"\\ProgID", nullptr, progId),
          SetString(root, clsidKey + L"\\TypeLib", nullptr, libId),
          SetString(root, clsidKey + L"\\Version", nullptr, L"1.0"), SetString(root, progId, nullptr, description),
          SetString(root, progId + L"\\CLSID", nullptr, GuidText(*c.clsid))}) {
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

// An interface that registering the type library registers, so that its calls can be
// marshalled: every dual interface and every other one marked for automation. The host's own
// collection interface is neither and keeps the host's registration.
struct RegisteredInterface {
  std::wstring key;  // Interface\{iid}
  std::wstring name;
  const wchar_t* proxyStub;  // the class of the standard marshaller it uses
};

HRESULT RegisteredInterfaces(std::vector<RegisteredInterface>& out) {
  host::ComPtr<ITypeLib> typeLib;
  HRESULT hr = LoadKestrowTypeLib(typeLib.Out());
  if (FAILED(hr)) return hr;
  const UINT count = typeLib->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    host::ComPtr<ITypeInfo> info;
    hr = typeLib->GetTypeInfo(i, info.Out());
    if (FAILED(hr)) return hr;
    const TypeAttr attr = TypeAttrOf(info.Get());
    if (!attr) return E_FAIL;
    const bool dispatch = attr->typekind == TKIND_DISPATCH;
    const bool automation = attr->typekind == TKIND_INTERFACE && (attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION) != 0;
    if (!dispatch && !automation) continue;
    host::Bstr name;
    hr = typeLib->GetDocumentation(static_cast<INT>(i), name.Out(), nullptr, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    const std::wstring text(name.View().begin(), name.View().end());
    // A pure dispatch interface goes through the dispatch marshaller, the others through the
    // type library's.
    const bool pureDispatch = dispatch && (attr->wTypeFlags & TYPEFLAG_FDUAL) == 0;
    out.push_back(
        {L"Interface\\" + GuidText(attr->guid), text,
         pureDispatch ? L"{00020420-0000-0000-C000-000000000046}" : L"{00020424-0000-0000-C000-000000000046}"});
  }
  return S_OK;
}

// Machine-wide the platform registers the type library and its interfaces. For the user the
// library writes the same keys itself, the same on every platform.
HRESULT RegisterTypeLibrary(bool user) {
  std::wstring path = ModulePath();
  if (user) {
    const std::wstring version = L"TypeLib\\" + GuidText(LIBID_Kestrow) + L"\\1.0";
    const std::wstring dir = path.substr(0, path.find_last_of(L'\\'));
    for (HRESULT hr :
         {SetString(kUser, version, nullptr, L"Enhanced Collection"),
          SetString(kUser, version + L"\\FLAGS", nullptr, L"0"), SetString(kUser, version + L"\\HELPDIR", nullptr, dir),
          SetString(kUser, version + L"\\409\\" + kPlatform, nullptr, path)}) {
      if (FAILED(hr)) return hr;
    }
    std::vector<RegisteredInterface> interfaces;
    HRESULT hr = RegisteredInterfaces(interfaces);
    if (FAILED(hr)) return hr;
    const std::wstring libId = GuidText(LIBID_Kestrow);
    for (const RegisteredInterface& i : interfaces) {
      for (HRESULT step : {SetString(kUser, i.key, nullptr, i.name),
                           SetString(kUser, i.key + L"\\ProxyStubClsid", nullptr, i.proxyStub),
                           SetString(kUser, i.key + L"\\ProxyStubClsid32", nullptr, i.proxyStub),
                           SetString(kUser, i.key + L"\\TypeLib", nullptr, libId),
                           SetString(kUser, i.key + L"\\TypeLib", L"Version", L"1.0")}) {
        if (FAILED(step)) return step;
      }
    }
    return S_OK;
  }
  host::ComPtr<ITypeLib> typeLib;
  const HRESULT hr = LoadKestrowTypeLib(typeLib.Out());
  if (FAILED(hr)) return hr;
  return RegisterTypeLib(typeLib.Get(), path.data(), nullptr);
}

// Whether the user's Interface keys that this architecture sees are the other architecture's
// too (Wine keeps one set for both; 64-bit Windows may keep them apart per architecture): a
// volatile key made in this view is looked for in the other.
bool InterfacesSharedWithOtherArchitecture() {
  const std::wstring path = std::wstring(kUser.path) + L"\\Interface\\Kestrow view probe";
  UniqueHkey probe;
  if (RegCreateKeyExW(kUser.root, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, nullptr, probe.Out(),
                      nullptr) != ERROR_SUCCESS)
    return true;  // keep the keys, as for one shared set
  probe.Reset();
  UniqueHkey seen;
  const REGSAM otherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  const bool shared = RegOpenKeyExW(kUser.root, path.c_str(), 0, KEY_READ | otherView, seen.Out()) == ERROR_SUCCESS;
  seen.Reset();
  RegDeleteKeyW(kUser.root, path.c_str());
  return shared;
}

HRESULT UnregisterTypeLibrary(bool user) {
  if (user) {
    // Only this architecture's entry: the other one may still be registered.
    const std::wstring lib = L"TypeLib\\" + GuidText(LIBID_Kestrow);
    const std::wstring version = lib + L"\\1.0";
    HRESULT hr = DeleteTree(kUser, version + L"\\409\\" + kPlatform);
    DeleteIfEmpty(kUser, version + L"\\409");
    const bool otherRegistered = OtherArchitectureRegistered();
    if (!otherRegistered && SUCCEEDED(hr)) hr = DeleteTree(kUser, version);
    // The interface keys go with the type library's record, or with this architecture's entry
    // where each architecture has keys of its own.
    if (SUCCEEDED(hr) && (!otherRegistered || !InterfacesSharedWithOtherArchitecture())) {
      std::vector<RegisteredInterface> interfaces;
      const HRESULT listed = RegisteredInterfaces(interfaces);
      if (FAILED(listed)) return listed;
      for (const RegisteredInterface& i : interfaces) {
        const HRESULT deleted = DeleteTree(kUser, i.key);
        if (FAILED(deleted)) hr = deleted;
      }
    }
    // The parents that registration made go with the last key in them; one that holds anything
    // else stays.
    DeleteIfEmpty(kUser, lib);
    DeleteIfEmpty(kUser, L"TypeLib");
    DeleteIfEmpty(kUser, L"Interface");
    return hr;
  }
  const HRESULT hr = UnRegisterTypeLib(LIBID_Kestrow, 1, 0, 0x409, kSysKind);
  // Not registered is no failure.
  if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED) return S_OK;
  return hr;
}

HRESULT Register(bool user) {
  HRESULT hr = RegisterClasses(user ? kUser : kMachine);
  if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(user);
  if (FAILED(hr)) {
    UnregisterClasses(user ? kUser : kMachine);
    UnregisterTypeLibrary(user);
  }
  return hr;
}

HRESULT Unregister(bool user) {
  const HRESULT classes = UnregisterClasses(user ? kUser : kMachine);
  const HRESULT typeLib = UnregisterTypeLibrary(user);
  return FAILED(classes) ? classes : typeLib;
}

// A served class by programmatic identifier (without regard to case, as the registry compares
// them) or by class identifier in braces; null when the library serves no such class.
const ServedClass* FindClass(LPCWSTR name) noexcept {
  if (name[0] == L'{') {
    CLSID clsid;
    if (FAILED(IIDFromString(name, &clsid))) return nullptr;
    for (const ServedClass& c : Classes())
      if (IsEqualCLSID(clsid, *c.clsid)) return &c;
    return nullptr;
  }
  for (const ServedClass& c : Classes())
    if (CompareStringOrdinal(name, -1, c.progId, -1, TRUE) == CSTR_EQUAL) return &c;
  return nullptr;
}

// A client of KestrowCreateObject loaded the library itself and may free it while objects it
// made still live, which COM never does (it asks DllCanUnloadNow first). An object cannot free
// the module it runs in when it goes, so the module stays loaded once it has handed one out.
void PinModule() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&PinModule), &module);
}

}  // namespace
}  // namespace kestrow::api

using namespace kestrow::api;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Unloaded by FreeLibrary (not at process exit): drop the cached type library.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseTypeLib();
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) { return GetClassObject(clsid, iid, object); }

STDAPI DllCanUnloadNow() {
  if (ModuleInUse()) return S_FALSE;
  ReleaseTypeLib();
  return S_OK;
}

STDAPI DllRegisterServer() { return Register(false); }

STDAPI DllUnregisterServer() { return Unregister(false); }

// DllInstall(TRUE, L"user") registers for the current user only, under HKCU\Software\Classes;
// any other command line registers machine-wide.
STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
  const bool user = commandLine != nullptr && _wcsicmp(commandLine, L"user") == 0;
  return install ? Register(user) : Unregister(user);
}

// Creates one of the library's classes with nothing in the registry, for hosts that declare DLL
// functions (VBA, VB6): classNameOrClsid is a programmatic identifier such as
// "Kestrow.CKestrow" or a class identifier in braces; *result receives the object's IDispatch,
// or null on failure. A class the library does not serve gives CLASS_E_CLASSNOTAVAILABLE, as
// DllGetClassObject does.
STDAPI KestrowCreateObject(LPCWSTR classNameOrClsid, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (classNameOrClsid == nullptr) return E_POINTER;
  const ServedClass* served = FindClass(classNameOrClsid);
  if (served == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  const HRESULT hr = served->factory.CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(result));
  if (SUCCEEDED(hr)) PinModule();
  return hr;
}

}  // extern "C"
