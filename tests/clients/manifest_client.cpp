// A client of Kestrow.dll without registration: its application manifest (resource 1 of this
// program, the template shipped beside the DLLs) depends on the DLL's side-by-side assembly,
// and the classes, the type library and the interfaces' marshalling come from that assembly
// with nothing in the registry. Creates the classes by programmatic identifier and by class
// identifier, through IDispatch and through their default interfaces, and calls a collection
// from another apartment. Prints "N passed, M failed" last and exits with M.
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <string>

// The library's identifiers, defined here.
#include <initguid.h>

#include "kestrow_idl.h"

namespace {

int passed = 0;
int failed = 0;

void Check(const char* name, bool ok) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s\n", name);
  }
}

// An interface pointer released at the end of its scope.
template <class T>
struct Ptr {
  T* p = nullptr;
  Ptr() = default;
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  ~Ptr() {
    if (p != nullptr) p->Release();
  }
  T* operator->() const { return p; }
  void** Out() { return reinterpret_cast<void**>(&p); }
};

struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  explicit Variant(const wchar_t* s) : Variant() {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
  }
  explicit Variant(LONG n) : Variant() {
    v.vt = VT_I4;
    v.lVal = n;
  }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v); }
};

std::wstring Text(BSTR s) { return s == nullptr ? std::wstring() : std::wstring(s, SysStringLen(s)); }

bool Registered(const wchar_t* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// Calls a member by name through IDispatch with the arguments in their written order.
HRESULT Call(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* result, EXCEPINFO* error,
             std::initializer_list<VARIANT*> args) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  VARIANT reversed[4];
  UINT n = 0;
  for (auto it = args.end(); it != args.begin();) reversed[n++] = **--it;
  DISPPARAMS params = {reversed, nullptr, n, 0};
  EXCEPINFO ignored = {};
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, error ? error : &ignored, nullptr);
  if (error == nullptr) {
    SysFreeString(ignored.bstrSource);
    SysFreeString(ignored.bstrDescription);
    SysFreeString(ignored.bstrHelpFile);
  }
  return hr;
}

void NothingRegistered() {
  Check("nothing registered", !Registered(L"Kestrow.CKestrow") &&
                                  !Registered(L"CLSID\\{FBD94E82-9EAE-11D4-944B-0008C70519A0}") &&
                                  !Registered(L"TypeLib\\{FBD94E76-9EAE-11D4-944B-0008C70519A0}") &&
                                  !Registered(L"Interface\\{FBD94E81-9EAE-11D4-944B-0008C70519A0}"));
}

// Every class by programmatic identifier. In an activation context the identifier may lead to
// a class identifier of the context's own (Wine generates one) that creates the class; the
// class's own identifier leads back to the programmatic identifier.
void ProgIds() {
  const struct {
    const wchar_t* progId;
    const CLSID* clsid;
    const wchar_t* defaultInterface;
  } classes[] = {{L"Kestrow.CKestrow", &CLSID_CKestrow, L"_CKestrow"},
                 {L"Kestrow.CCollectionString", &CLSID_CCollectionString, L"_CCollectionString"},
                 {L"Kestrow.GCasts", &CLSID_GCasts, L"_GCasts"}};
  for (const auto& c : classes) {
    CLSID clsid = {};
    Ptr<IDispatch> object;
    Ptr<ITypeInfo> info;
    BSTR name = nullptr;
    Check("create by ProgID",
          CLSIDFromProgID(c.progId, &clsid) == S_OK &&
              CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.Out()) == S_OK &&
              object->GetTypeInfo(0, LOCALE_USER_DEFAULT, reinterpret_cast<ITypeInfo**>(info.Out())) == S_OK &&
              info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr) == S_OK &&
              Text(name) == c.defaultInterface);
    SysFreeString(name);
    LPOLESTR progId = nullptr;
    Check("ProgIDFromCLSID",
          ProgIDFromCLSID(*c.clsid, &progId) == S_OK && progId != nullptr && std::wstring(progId) == c.progId);
    CoTaskMemFree(progId);
  }
  CLSID clsid = {};
  Check("an unknown programmatic identifier", FAILED(CLSIDFromProgID(L"Kestrow.Missing", &clsid)));
}

// Late binding: created by programmatic identifier, called by name; errors as a dispatch client
// sees them.
void ThroughDispatch() {
  CLSID clsid = {};
  Ptr<IDispatch> c;
  if (FAILED(CLSIDFromProgID(L"Kestrow.CKestrow", &clsid)) ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, c.Out()) != S_OK) {
    Check("CoCreateInstance CKestrow by ProgID for IDispatch", false);
    return;
  }
  Variant apple(L"apple"), key(L"A"), pear(L"pear");
  Variant ignored;
  Check("dispatch Add", Call(c.p, L"Add", DISPATCH_METHOD, &ignored.v, nullptr, {&apple.v, &key.v}) == S_OK &&
                            Call(c.p, L"Add", DISPATCH_METHOD, &ignored.v, nullptr, {&pear.v}) == S_OK);
  Variant count;
  Check("dispatch Count", Call(c.p, L"Count", DISPATCH_PROPERTYGET, &count.v, nullptr, {}) == S_OK &&
                              count.v.vt == VT_I4 && count.v.lVal == 2);
  Variant lower(L"a"), item;
  Check("dispatch Item by key",
        Call(c.p, L"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, &item.v, nullptr, {&lower.v}) == S_OK &&
            item.v.vt == VT_BSTR && Text(item.v.bstrVal) == L"apple");
  Variant missing(L"missing"), none;
  EXCEPINFO error = {};
  const HRESULT hr = Call(c.p, L"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none.v, &error, {&missing.v});
  Check("dispatch error", hr == DISP_E_EXCEPTION && error.scode == static_cast<SCODE>(0x80041F41) &&
                              Text(error.bstrSource) == L"Kestrow.CKestrow");
  SysFreeString(error.bstrSource);
  SysFreeString(error.bstrDescription);
  SysFreeString(error.bstrHelpFile);
}

// Early binding: created by class identifier for the default interfaces.
void ThroughDefaultInterfaces() {
  Ptr<_CCollectionString> s;
  if (CoCreateInstance(CLSID_CCollectionString, nullptr, CLSCTX_INPROC_SERVER, IID__CCollectionString, s.Out()) !=
      S_OK) {
    Check("CoCreateInstance CCollectionString by CLSID", false);
    return;
  }
  BSTR value = SysAllocString(L"42");
  BSTR tag = nullptr;
  VARIANT absent;
  VariantInit(&absent);
  absent.vt = VT_ERROR;
  absent.scode = DISP_E_PARAMNOTFOUND;
  Variant key(L"k");
  Check("default interface Add", s->Add(&value, &key.v, &tag, &absent, &absent) == S_OK);
  SysFreeString(value);
  Variant position(1L);
  BSTR got = nullptr;
  Check("default interface Item", s->get_Item(&position.v, &got) == S_OK && Text(got) == L"42");
  SysFreeString(got);

  Ptr<_GCasts> casts;
  Ptr<_CKestrow> general, cast;
  LONG count = 0;
  Check("GCasts by CLSID",
        CoCreateInstance(CLSID_GCasts, nullptr, CLSCTX_INPROC_SERVER, IID__GCasts, casts.Out()) == S_OK &&
            s->QueryInterface(IID__CKestrow, general.Out()) == S_OK &&
            casts->CKestrow(general.p, reinterpret_cast<_CKestrow**>(cast.Out())) == S_OK && cast.p != nullptr &&
            cast->get_Count(&count) == S_OK && count == 1);
}

// The type library by its identifier, as the manifest names it.
void TypeLibrary() {
  Ptr<ITypeLib> lib;
  BSTR name = nullptr;
  Check("LoadRegTypeLib", LoadRegTypeLib(LIBID_Kestrow, 1, 0, 0, reinterpret_cast<ITypeLib**>(lib.Out())) == S_OK &&
                              lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr) == S_OK &&
                              Text(name) == L"Kestrow");
  SysFreeString(name);
}

// A collection called from another apartment goes through the marshaller that the manifest
// names for its interface.
struct Marshalled {
  IStream* stream;
  LONG count;
  HRESULT hr;
};

DWORD WINAPI OtherApartment(void* param) {
  auto* m = static_cast<Marshalled*>(param);
  m->hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(m->hr)) return 0;
  {
    Ptr<_CKestrow> c;
    m->hr = CoGetInterfaceAndReleaseStream(m->stream, IID__CKestrow, c.Out());
    if (SUCCEEDED(m->hr)) m->hr = c->get_Count(&m->count);
  }
  CoUninitialize();
  return 0;
}

void AcrossApartments() {
  Ptr<_CKestrow> c;
  if (CoCreateInstance(CLSID_CKestrow, nullptr, CLSCTX_INPROC_SERVER, IID__CKestrow, c.Out()) != S_OK) {
    Check("CoCreateInstance CKestrow by CLSID", false);
    return;
  }
  Variant one(1L), two(2L);
  VARIANT absent;
  VariantInit(&absent);
  absent.vt = VT_ERROR;
  absent.scode = DISP_E_PARAMNOTFOUND;
  BSTR noTag = nullptr;
  c->Add(&one.v, &absent, &noTag, &absent, &absent);
  c->Add(&two.v, &absent, &noTag, &absent, &absent);
  Marshalled m = {nullptr, 0, E_FAIL};
  HRESULT hr = CoMarshalInterThreadInterfaceInStream(IID__CKestrow, reinterpret_cast<IUnknown*>(c.p), &m.stream);
  if (SUCCEEDED(hr)) {
    HANDLE thread = CreateThread(nullptr, 0, &OtherApartment, &m, 0, nullptr);
    // The apartment serves the call from the other thread while it waits.
    for (bool done = false; !done;) {
      if (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) {
        done = true;
      } else {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      }
    }
    CloseHandle(thread);
    hr = m.hr;
  }
  Check("a call from another apartment", hr == S_OK && m.count == 2);
}

}  // namespace

int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::printf("FAIL CoInitializeEx\n0 passed, 1 failed\n");
    return 1;
  }
  NothingRegistered();
  ProgIds();
  ThroughDispatch();
  ThroughDefaultInterfaces();
  TypeLibrary();
  AcrossApartments();
  CoUninitialize();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed;
}
