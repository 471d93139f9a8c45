// What the COM objects of the two collection classes share: the argument rules at their
// interface boundaries, the settings interface over their stores, and their creation.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "api/dispatch.h"
#include "api/kestrow_api.h"
#include "core/index.h"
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
