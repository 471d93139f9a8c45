// What the COM objects of the two collection classes share: the argument rules at their
// interface boundaries, the settings interface over their stores, and their creation.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "api/dispatch.h"
#include "api/kestrow_api.h"
#include "core/index.h"
#include "enum/walker.h"
#include "host/bstr.h"
#include "host/error.h"

namespace kestrow::api::boundary {

// A required argument; a null pointer is refused.
inline const VARIANT& Required(const VARIANT* v, TextView source) {
  if (v == nullptr) host::Raise(E_POINTER, source, host::StandardDescription(E_POINTER));
  return *v;
}
// An optional argument; a null pointer counts as left out.
inline const VARIANT& Optional(const VARIANT* v) noexcept { return v == nullptr ? core::MissingArgument() : *v; }
// A String argument; a null pointer or a null BSTR is the empty string.
inline TextView StringArg(const BSTR* s) noexcept { return s == nullptr ? TextView() : host::Bstr::View(*s); }

// Out-parameters are cleared before anything else happens.
template <class T>
void ClearOut(T* out) noexcept {
  if (out != nullptr) *out = T{};
}
inline void ClearOut(VARIANT* out) noexcept {
  if (out != nullptr) VariantInit(out);
}

// An out-parameter the member writes; a null pointer is refused.
inline void CheckOut(const void* out, TextView source) {
  if (out == nullptr) host::Raise(E_POINTER, source, host::StandardDescription(E_POINTER));
}

// A member that is not implemented fails with the standard status and no error information of
// its own: what an earlier call left must not describe it.
inline HRESULT NotImplemented() noexcept {
  SetErrorInfo(0, nullptr);
  return E_NOTIMPL;
}

inline VARIANT_BOOL ToBool(bool b) noexcept { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// An enumeration argument as the 32-bit number the client passed, which need not be one of the
// enumeration's members: read as bits, never as a value of the enumeration type.
template <class Enum>
int32_t EnumArg(const Enum& value) noexcept {
  static_assert(sizeof(Enum) == sizeof(int32_t));
  int32_t n;
  std::memcpy(&n, &value, sizeof n);
  return n;
}

}  // namespace kestrow::api::boundary

namespace kestrow::api {

// IKestrowSettings of a collection object. Object derives from SettingsOf<Object> and offers
// Store(), its core::KeyedStore, and kSource, the source of its errors.
template <class Object>
class SettingsOf : public DispatchOf<IKestrowSettings> {
 public:
  HRESULT STDMETHODCALLTYPE ChangeSettings(LONG hashSize, LONG hashLookupInitialSize, LONG hashLookupChunkSize,
                                           LONG itemInitialSize, LONG itemChunkSize) override {
    return Boundary([&] {
      Store().ChangeSettings(hashSize, hashLookupInitialSize, hashLookupChunkSize, itemInitialSize, itemChunkSize);
    });
  }

#define KESTROW_SETTING(Name)                                   \
  HRESULT STDMETHODCALLTYPE put_##Name(LONG value) override {   \
    return Boundary([&] { Store().Let##Name(value); });         \
  }                                                             \
  HRESULT STDMETHODCALLTYPE get_##Name(LONG* result) override { \
    boundary::ClearOut(result);                                 \
    return Boundary([&] {                                       \
      boundary::CheckOut(result, Object::kSource);              \
      *result = Store().Name();                                 \
    });                                                         \
  }
  KESTROW_SETTING(HashLookupChunkSize)
  KESTROW_SETTING(HashLookupInitialSize)
  KESTROW_SETTING(HashSize)
  KESTROW_SETTING(ItemChunkSize)
  KESTROW_SETTING(ItemInitialSize)
#undef KESTROW_SETTING

 private:
  auto& Store() noexcept { return static_cast<Object*>(this)->Store(); }

  template <class Body>
  static HRESULT Boundary(Body&& body) noexcept {
    return host::Guard(__uuidof(IKestrowSettings), Object::kSource, std::forward<Body>(body));
  }
};

// The members that both collection interfaces declare alike, implemented once for interface Itf
// of Object (which offers Store(), kSource and NewEnumerator()).
template <class Object, class Itf>
class CollectionMembersOf : public DispatchOf<Itf> {
 public:
  HRESULT STDMETHODCALLTYPE get_MatchCase(VARIANT_BOOL* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = boundary::ToBool(Store().MatchCase());
    });
  }
  HRESULT STDMETHODCALLTYPE put_MatchCase(VARIANT_BOOL value) override {
    return Boundary([&] { Store().LetMatchCase(value != VARIANT_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_EnumDirection(CollectionEnumDirection* result) override {
    if (result != nullptr) *result = colEnumDirForward;
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = static_cast<CollectionEnumDirection>(Store().EnumDirection());
    });
  }
  HRESULT STDMETHODCALLTYPE put_EnumDirection(CollectionEnumDirection value) override {
    return Boundary([&] { Store().LetEnumDirection(boundary::EnumArg(value)); });
  }
  HRESULT STDMETHODCALLTYPE Clear() override {
    return Boundary([&] { Store().Clear(); });
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = Store().Count();
    });
  }
  HRESULT STDMETHODCALLTYPE Exists(VARIANT* index, VARIANT_BOOL* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = boundary::ToBool(Store().Exists(boundary::Required(index, Object::kSource)));
    });
  }
  HRESULT STDMETHODCALLTYPE get_Index(BSTR* key, LONG* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = Store().Index(boundary::StringArg(key));
    });
  }
  HRESULT STDMETHODCALLTYPE put_Key(VARIANT* index, BSTR* value) override {
    return Boundary([&] { Store().LetKey(boundary::Required(index, Object::kSource), boundary::StringArg(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Key(VARIANT* index, BSTR* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = Store().Key(boundary::Required(index, Object::kSource)).Detach();
    });
  }
  HRESULT STDMETHODCALLTYPE put_Tag(VARIANT* index, BSTR* value) override {
    return Boundary([&] { Store().LetTag(boundary::Required(index, Object::kSource), boundary::StringArg(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Tag(VARIANT* index, BSTR* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = Store().Tag(boundary::Required(index, Object::kSource)).Detach();
    });
  }
  HRESULT STDMETHODCALLTYPE Move(VARIANT* index, VARIANT* before, VARIANT* after) override {
    return Boundary([&] {
      Store().Move(boundary::Required(index, Object::kSource), boundary::Optional(before), boundary::Optional(after));
    });
  }
  HRESULT STDMETHODCALLTYPE Remove(VARIANT* index) override {
    return Boundary([&] { Store().Remove(boundary::Required(index, Object::kSource)); });
  }
  HRESULT STDMETHODCALLTYPE NewEnum(IEnumVARIANT** result) override {
    boundary::ClearOut(result);
    return static_cast<Object*>(this)->NewEnumerator(result);
  }

 private:
  auto& Store() noexcept { return static_cast<Object*>(this)->Store(); }

  template <class Body>
  static HRESULT Boundary(Body&& body) noexcept {
    return host::Guard(__uuidof(Itf), Object::kSource, std::forward<Body>(body));
  }
};

// The host's collection interface: its members that do not depend on the value type.
template <class Object>
class HostCollectionMembersOf : public DispatchOf<IVBCollection> {
 public:
  HRESULT STDMETHODCALLTYPE Count(LONG* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = Store().Count();
    });
  }
  HRESULT STDMETHODCALLTYPE Remove(VARIANT* index) override {
    return Boundary([&] { Store().Remove(boundary::Required(index, Object::kSource)); });
  }
  // The same enumerator as the class's own, through its IUnknown.
  HRESULT STDMETHODCALLTYPE NewEnum(IUnknown** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    IEnumVARIANT* enumerator = nullptr;
    const HRESULT hr = static_cast<Object*>(this)->NewEnumerator(&enumerator);
    if (SUCCEEDED(hr)) *result = enumerator;
    return hr;
  }

 private:
  auto& Store() noexcept { return static_cast<Object*>(this)->Store(); }

  template <class Body>
  static HRESULT Boundary(Body&& body) noexcept {
    return host::Guard(__uuidof(IVBCollection), Object::kSource, std::forward<Body>(body));
  }
};

// Class factory helper: a new Object (made by Object::New with one reference) queried for iid.
template <class Object>
HRESULT CreateCollectionObject(IUnknown* outer, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  Object* created = nullptr;
  try {
    created = Object::New();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
  const HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace kestrow::api
