// The component object model stand-in: identifiers, their text form, memory, and a
// process-wide registry of class objects and programmatic identifiers.
#include <objbase.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

// Implements enough of COM for one process: clients register class objects and programmatic
// identifiers, and creation looks them up in one shared table. A name goes through CLSIDFromProgID
// to a class identifier, CoGetClassObject finds the class object registered for it, and
// CoCreateInstance asks that object's factory for the instance. The table is guarded by a mutex
// that is not recursive, so calls into client objects that may come back here, QueryInterface and
// Release, are made after it is unlocked. A class must be registered before it can be created and
// stays available until its cookie is revoked.
#define KESTROW_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  EXTERN_C const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// EXTERN_C in the macro is needed: a namespace-scope const has internal linkage in C++, and other
// sources could not link to it.
KESTROW_DEFINE_GUID(IID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
KESTROW_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTROW_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTROW_DEFINE_GUID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTROW_DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTROW_DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTROW_DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTROW_DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTROW_DEFINE_GUID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTROW_DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
KESTROW_DEFINE_GUID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
KESTROW_DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
KESTROW_DEFINE_GUID(IID_IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);
KESTROW_DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
KESTROW_DEFINE_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
                    0x51);
KESTROW_DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);

namespace {

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct Registration {
  CLSID clsid;
  // Holds one reference, taken at registration and given up by CoRevokeClassObject.
  IUnknown* object;
};

// Process-wide, like the system's class table; guarded because client threads may register.
struct Registry {
  // Held for each access to the fields below.
  std::mutex lock;
  // Cookies are handed out in rising order, so walking the map backwards visits the newest
  // registration first.
  std::map<DWORD, Registration> byCookie;
  std::map<std::u16string, CLSID> progIds;  // keyed by the upper-cased programmatic identifier
  DWORD nextCookie = 1;
};

// The local static is initialised once even when several threads arrive together.
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every static object that may revoke
  return *registry;
}

// Folds ASCII letters only, by subtracting 32: "My.Item" becomes "MY.ITEM", while other characters
// stay as they are. Registration and lookup must both use it, or their keys would not meet.
std::u16string FoldProgId(LPCOLESTR s) {
  std::u16string out;
  for (; *s != 0; ++s) out.push_back(*s >= u'a' && *s <= u'z' ? static_cast<char16_t>(*s - 32) : *s);
  return out;
}

int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads up to the given number of digits, most significant first: "1F" gives 1 * 16 + 15 = 31. It
// stops at the first character that is not a digit, a terminator included, and writes the result
// only on success.
bool ParseHex(LPCOLESTR s, int digits, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int h = HexValue(s[i]);
    if (h < 0) return false;
    v = v * 16 + static_cast<uint64_t>(h);
  }
  *value = v;
  return true;
}

}  // namespace

STDAPI CoInitialize(LPVOID) { return S_OK; }
STDAPI CoInitializeEx(LPVOID, DWORD) { return S_OK; }
STDAPI_(void) CoUninitialize() {}

// malloc(0) may return null, which a caller would take for lack of memory, so one byte is
// requested instead.
STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }
STDAPI_(void) CoTaskMemFree(LPVOID pv) { std::free(pv); }

STDAPI_(int) StringFromGUID2(REFGUID g, LPOLESTR lpsz, int cchMax) {
  static const char digits[] = "0123456789ABCDEF";
  // The text has 38 characters, 32 digits, 4 dashes and 2 braces, plus the terminator.
  if (lpsz == nullptr || cchMax < 39) return 0;
  char16_t* p = lpsz;
  // Writes n digits from the highest down: for 0x1A2B and n = 4 the shifts are 12, 8, 4 and 0.
  auto put = [&p](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) *p++ = static_cast<char16_t>(digits[(v >> (4 * i)) & 0xF]);
  };
  *p++ = u'{';
  put(g.Data1, 8);
  *p++ = u'-';
  put(g.Data2, 4);
  *p++ = u'-';
  put(g.Data3, 4);
  *p++ = u'-';
  // The first two bytes of Data4 form their own group; the other six follow the last dash.
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  *p++ = u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  *p++ = u'}';
  *p = 0;
  return 39;
}

STDAPI CLSIDFromString(LPCOLESTR s, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  // No string is the null class identifier, as on Windows.
  if (s == nullptr) {
    *pclsid = CLSID_NULL;
    return S_OK;
  }
  // Without the brace it may be a programmatic identifier, which Windows accepts here too.
  if (s[0] != u'{') return FAILED(CLSIDFromProgID(s, pclsid)) ? CO_E_CLASSSTRING : S_OK;
  // Checks for an early end before the fixed positions are read. Once units 0 to 37 are known to
  // be nonzero, index 38 is at worst the terminator.
  for (int i = 0; i < 38; ++i)
    if (s[i] == 0) return CO_E_CLASSSTRING;
  if (s[0] != u'{' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-' || s[37] != u'}' || s[38] != 0)
    return CO_E_CLASSSTRING;
  // Filled locally, so a malformed string leaves the caller's identifier unchanged.
  GUID g{};
  uint64_t v = 0;
  if (!ParseHex(s + 1, 8, &v)) return CO_E_CLASSSTRING;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ParseHex(s + 10, 4, &v)) return CO_E_CLASSSTRING;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ParseHex(s + 15, 4, &v)) return CO_E_CLASSSTRING;
  g.Data3 = static_cast<uint16_t>(v);
  // Where each byte's two digits start. The step from 22 to 25 skips the dash at 24.
  const int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ParseHex(s + offsets[i], 2, &v)) return CO_E_CLASSSTRING;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *pclsid = g;
  return S_OK;
}

// Registering a class twice is allowed: both entries stay, each with its own cookie, and revoking
// the newer one brings the older back into use.
STDAPI CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD, DWORD, DWORD* lpdwRegister) {
  if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  pUnk->AddRef();
  const DWORD cookie = r.nextCookie++;
  r.byCookie.emplace(cookie, Registration{rclsid, pUnk});
  *lpdwRegister = cookie;
  return S_OK;
}

// The entry is erased before the object is released, so a second call with the same cookie gets
// E_INVALIDARG and cannot release twice.
STDAPI CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.byCookie.find(dwRegister);
    if (it == r.byCookie.end()) return E_INVALIDARG;
    object = it->second.object;
    r.byCookie.erase(it);
  }
  object->Release();  // outside the lock: the object's destructor may call back
  return S_OK;
}

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD, LPVOID, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  IUnknown* object = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // The most recent registration of a class wins.
    for (auto it = r.byCookie.rbegin(); it != r.byCookie.rend(); ++it) {
      if (it->second.clsid == rclsid) {
        object = it->second.object;
        // Taken while the lock is held. Otherwise another thread could revoke the class and
        // destroy the object before the query below.
        object->AddRef();
        break;
      }
    }
  }
  if (object == nullptr) return REGDB_E_CLASSNOTREG;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  // Drops only the temporary reference; a successful query has added one for the caller.
  object->Release();
  return hr;
}

STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  // Looks up the factory interface, not riid, which applies to the instance made from it.
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  // The factory is needed only for the call, so it is released whether creation worked or not.
  factory->Release();
  return hr;
}

// Binding a name again replaces its class. Nothing checks that the class is registered, so the two
// registrations may come in either order.
STDAPI KestrowRegisterProgID(LPCOLESTR lpszProgID, REFCLSID rclsid) {
  if (lpszProgID == nullptr || *lpszProgID == 0) return E_INVALIDARG;
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  const std::u16string key = FoldProgId(lpszProgID);
  if (rclsid == CLSID_NULL) {
    r.progIds.erase(key);
  } else {
    r.progIds[key] = rclsid;
  }
  return S_OK;
}

STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  // Uses find because indexing would insert an entry for an unknown name. Success shows only that
  // the name is bound; creating the class can still return REGDB_E_CLASSNOTREG.
  auto it = r.progIds.find(FoldProgId(lpszProgID));
  if (it == r.progIds.end()) return CO_E_CLASSSTRING;
  *lpclsid = it->second;
  return S_OK;
}
