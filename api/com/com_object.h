// The base of every COM object of the library. From the list of what a class implements it
// derives QueryInterface, AddRef and Release, the module's object count and
// InterfaceSupportsErrorInfo, so that a class body holds only its members:
//
//   class CastsObject final : public ComObject<CastsObject, Implements<CastsObject, _GCasts>> {...};
//
// Each entry of the list is an interface, or an implementation of one (a class with a member type
// Interface, such as Implements<Object, Itf> and the classes built on it). Every interface is
// implemented by exactly one entry, so that members with the same C++ signature in two
// interfaces (_CKestrow and _CCollectionString have many) are never one function for both.
// The first entry is the default interface: it also answers IUnknown and, when it is a dispatch
// interface, IDispatch.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "api/com/boundary.h"
#include "api/com/kestrow_api.h"
#include "api/com/module.h"
#include "api/dispatch/dispatch.h"
#include "host/com_ptr.h"

namespace kestrow::api {

namespace internal {

template <class Entry>
struct InterfaceOfEntry {
  using type = Entry;
};
template <class Entry>
requires requires { typename Entry::Interface; }
struct InterfaceOfEntry<Entry> {
  using type = typename Entry::Interface;
};

template <class... Entries>
struct FirstOf;
template <class First, class... Rest>
struct FirstOf<First, Rest...> {
  using type = First;
};

}  // namespace internal

// The interface an entry of a ComObject's list implements.
template <class Entry>
using InterfaceOf = typename internal::InterfaceOfEntry<Entry>::type;

namespace internal {

// What a getter's body returns, written into the member's out-parameter: a truth value as a
// VARIANT_BOOL, what an owner holds handed over (a string, a Value, an array, an object seen
// through the out-parameter's interface), a number or a value as it is.
template <class Out, class Value>
void WriteOut(Out& out, Value&& value) noexcept {
  using V = std::remove_cvref_t<Value>;
  if constexpr (std::is_same_v<V, bool>) {
    out = value ? VARIANT_TRUE : VARIANT_FALSE;
  } else if constexpr (requires { value.Detach(); }) {
    if constexpr (std::is_pointer_v<Out>) {
      out = static_cast<Out>(value.Detach());
    } else {
      out = value.Detach();
    }
  } else if constexpr (std::is_enum_v<Out>) {
    out = static_cast<Out>(value);
  } else {
    out = std::forward<Value>(value);
  }
}

}  // namespace internal

// The implementation of interface Itf by Object: the four dispatch members for a dispatch
// interface, the boundary that every member of Itf runs in, so that its errors name Itf and
// carry Object::kSource, and the helpers that make a member one line:
//
//   HRESULT get_Count(LONG* result) override { return Get(result, [&] { return Store().Count(); }); }
//   HRESULT Remove(VARIANT* index) override { return Boundary([&] { Store().Remove(Required(index)); }); }
//
// Classes that implement members of Itf derive from it.
template <class Object, class Itf>
class Implements : public std::conditional_t<std::is_base_of_v<IDispatch, Itf>, DispatchOf<Itf>, Itf> {
 public:
  using Interface = Itf;

 protected:
  Object& Self() noexcept { return static_cast<Object&>(*this); }
  const Object& Self() const noexcept { return static_cast<const Object&>(*this); }
  // The object's collection (for the classes that have one).
  decltype(auto) Store() noexcept { return Self().Store(); }

  // Runs body as a member of Itf. Meanwhile the object holds a reference to itself: client code
  // run inside the member (an argument's default property, the release of a value) may release
  // the caller's last one, and the object must outlive the member.
  template <class Body>
  HRESULT Boundary(Body&& body) noexcept {
    const host::ComPtr<Object> hold(&Self());
    return host::Boundary(__uuidof(Itf), Object::kSource, std::forward<Body>(body));
  }

  // A member with an out-parameter: result is cleared before anything else, a null one is
  // refused, and what body returns is written into it (internal::WriteOut).
  template <class Out, class Body>
  HRESULT Get(Out* result, Body&& body) noexcept {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      internal::WriteOut(*result, body());
    });
  }

  // A Value argument the member requires; a null pointer is refused.
  static const VARIANT& Required(const VARIANT* v) { return boundary::Required(v, Object::kSource); }
};

template <class Derived, class... Entries>
class ComObject : public Entries..., public ISupportErrorInfo, private ModuleObject {
  using Default = InterfaceOf<typename internal::FirstOf<Entries...>::type>;

 public:
  // A new object with one reference, held by the pointer returned.
  template <class... Args>
  static host::ComPtr<Derived> Make(Args&&... args) {
    return host::ComPtr<Derived>::Adopt(new Derived(std::forward<Args>(args)...));
  }

  // IUnknown, for every interface of the object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = InterfaceFor(iid);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The last release ends the object. From then on its count stands at kEnding, so that the
  // references client code takes and gives back meanwhile (a member's own hold, above all) never
  // end it again. A class whose contents can run client code as they go (a collection's items)
  // has a ReleaseContents() that releases them first, while every part of the object is intact,
  // and tells whether it released any: that code may then have added more, which the next call
  // releases, or kept a reference, which the object then lives on for.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    while (left == 0) {
      refs_ = kEnding;
      if constexpr (requires(Derived & d) { d.ReleaseContents(); }) {
        if (static_cast<Derived*>(this)->ReleaseContents()) {
          left = refs_ -= kEnding;
          continue;
        }
      }
      delete this;
      return 0;
    }
    return left;
  }

  // ISupportErrorInfo: every interface of the list reports errors through error information.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return (IsEqualIID(iid, __uuidof(InterfaceOf<Entries>)) || ...) ? S_OK : S_FALSE;
  }

  // The object through its default interface, for handing out without a query.
  Default* DefaultInterface() noexcept { return static_cast<Default*>(this); }

 protected:
  ComObject() = default;
  // Destroyed only by its last Release; the destructor of Derived may be private.
  virtual ~ComObject() = default;

 private:
  // This object seen through the interface iid names, or nullptr.
  void* InterfaceFor(REFIID iid) noexcept {
    if (IsEqualIID(iid, __uuidof(IUnknown))) return static_cast<IUnknown*>(DefaultInterface());
    if constexpr (std::is_base_of_v<IDispatch, Default>) {
      if (IsEqualIID(iid, __uuidof(IDispatch))) return static_cast<IDispatch*>(DefaultInterface());
    }
    void* found = nullptr;
    ((found == nullptr && IsEqualIID(iid, __uuidof(InterfaceOf<Entries>))
          ? void(found = static_cast<InterfaceOf<Entries>*>(static_cast<Entries*>(this)))
          : void()),
     ...);
    if (found != nullptr) return found;
    if (IsEqualIID(iid, __uuidof(ISupportErrorInfo))) return static_cast<ISupportErrorInfo*>(this);
    // Identifiers of the class's own that name one of its interfaces.
    if constexpr (requires(Derived & d) { d.QueryAlias(iid); }) return static_cast<Derived*>(this)->QueryAlias(iid);
    return nullptr;
  }

  // The count of an object being ended: far above any count its clients reach.
  static constexpr ULONG kEnding = 0x40000000;

  std::atomic<ULONG> refs_{1};
};

// The class object's CreateInstance for Object: a new object queried for iid, without
// aggregation.
template <class Object>
HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  try {
    return Object::Make()->QueryInterface(iid, object);
  } catch (...) {
    return host::StatusOfCurrentException();
  }
}

}  // namespace kestrow::api
