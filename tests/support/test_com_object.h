// The IUnknown members of a test's own COM object, and for an interface built on IDispatch the
// dispatch members of an object without type information or names; Invoke finds no member unless
// the object defines its own (a default property, say).
//
// Derived answers QueryInterface through Find(iid): the interface pointer, or nullptr. The one
// here answers IUnknown, and IDispatch where Main is built on it, with Main.
//
// The reference count is either kOwned: the object deletes itself when the last reference goes
// (its destructor may be private); or kCounted: the count only counts, starting at 1 for the
// test's own reference, so that a test can check exactly what the code under test took and gave
// back.
#pragma once

#include <type_traits>
#include <utility>

#include "host/com_ptr.h"
#include "host/platform.h"

namespace kestrow::testing {

enum class Lifetime { kOwned, kCounted };

template <class Derived, class Main = IDispatch, Lifetime kLifetime = Lifetime::kOwned>
class TestComObject : public Main {
 public:
  // A new object whose only reference the result holds.
  template <class... Args>
  static host::ComPtr<Derived> Make(Args&&... args) {
    static_assert(kLifetime == Lifetime::kOwned);
    return host::ComPtr<Derived>::Adopt(new Derived(std::forward<Args>(args)...));
  }

  void* Find(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown)) return static_cast<Main*>(this);
    if constexpr (std::is_base_of_v<IDispatch, Main>) {
      if (IsEqualIID(iid, IID_IDispatch)) return static_cast<Main*>(this);
    }
    return nullptr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<Derived*>(this)->Find(iid);
    if (*out == nullptr) return E_NOINTERFACE;
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    if constexpr (kLifetime == Lifetime::kOwned) {
      if (left == 0) delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
  }

  TestComObject() = default;
  TestComObject(const TestComObject&) = delete;
  TestComObject& operator=(const TestComObject&) = delete;
  virtual ~TestComObject() = default;

  ULONG refs = 1;
};

}  // namespace kestrow::testing
