// The server under test as its clients see it: Kestrow.dll's class objects and DllCanUnloadNow
// on Windows, the same entry points of the linked library on Linux; new objects of its classes,
// text in and out of its members, and the status codes its collections answer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/variant.h"

#ifndef _WIN32
#include "api/com/class_factory.h"
#include "api/com/module.h"
#endif

namespace kestrow::api::testing {

// The server under test and its two entry points.
class Server {
 public:
  Server() {
#ifdef _WIN32
    module_ = LoadLibraryW(L"Kestrow.dll");
    if (module_ == nullptr) return;
    getClassObject_ =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    canUnloadNow_ =
        reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
#endif
  }
  ~Server() {
#ifdef _WIN32
    if (module_ != nullptr) FreeLibrary(module_);
#endif
  }
  bool Loaded() const { return getClassObject_ != nullptr && canUnloadNow_ != nullptr; }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) const {
    return getClassObject_(clsid, iid, object);
  }
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }

 private:
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
  using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
#ifdef _WIN32
  HMODULE module_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  CanUnloadNowFn canUnloadNow_ = nullptr;
#else
  static HRESULT STDAPICALLTYPE LinuxGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    return ::kestrow::api::GetClassObject(clsid, iid, object);
  }
  static HRESULT STDAPICALLTYPE LinuxCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }
  GetClassObjectFn getClassObject_ = &LinuxGetClassObject;
  CanUnloadNowFn canUnloadNow_ = &LinuxCanUnloadNow;
#endif
};

// A new object of the class, through interface Itf; empty if the server makes none.
template <class Itf>
host::ComPtr<Itf> Make(const Server& server, REFCLSID clsid) {
  host::ComPtr<IClassFactory> factory;
  host::ComPtr<Itf> object;
  EXPECT_EQ(server.GetClassObject(clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, __uuidof(Itf), object.OutVoid()), S_OK);
  }
  return object;
}

inline std::string Utf8(BSTR s) { return ToUtf8(host::Bstr::View(s)); }

// The description of the last failure's error information, and its source and interface.
inline std::string LastError(std::string* source = nullptr, IID* iid = nullptr) {
  host::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return "<no error info>";
  host::Bstr text;
  info->GetDescription(text.Out());
  if (source != nullptr) {
    host::Bstr s;
    info->GetSource(s.Out());
    *source = Utf8(s.Get());
  }
  if (iid != nullptr) info->GetGUID(iid);
  return Utf8(text.Get());
}
inline host::Variant S(const std::string& utf8) { return host::Variant::String(FromUtf8(utf8)); }

constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80041F41);
constexpr HRESULT kHashSizeLocked = static_cast<HRESULT>(0x80041F42);
constexpr HRESULT kMatchCaseLocked = static_cast<HRESULT>(0x80041F45);
constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x80040005);
constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x8004000D);
constexpr HRESULT kLocked = static_cast<HRESULT>(0x8004000A);
constexpr HRESULT kDuplicateKey = static_cast<HRESULT>(0x800401C9);
constexpr HRESULT kInvalidPropertyValue = static_cast<HRESULT>(0x8004017C);
// A conversion the host refuses carries the host's own number.
constexpr HRESULT kHostTypeMismatch = static_cast<HRESULT>(0x800A000D);

}  // namespace kestrow::api::testing
