// The server under test as its clients see it: Kestrow.dll's class objects and DllCanUnloadNow
// on Windows, the same entry points of the linked library on Linux.
#pragma once

#include "api/kestrow_api.h"

#ifndef _WIN32
#include "api/class_factory.h"
#include "api/module.h"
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

}  // namespace kestrow::api::testing
