// What the COM objects of the two collection classes share: the argument rules at their
// interface boundaries, the settings interface over their stores, and their creation.
#pragma once

#include <cstdint>

#include "api/boundary.h"
#include "api/com_object.h"
#include "api/kestrow_api.h"
#include "host/bstr.h"

namespace kestrow::api {

// IKestrowSettings of a collection object. Object derives from SettingsOf<Object> and offers
// Store(), its core::KeyedStore, and kSource, the source of its errors.
template <class Object>
class SettingsOf : public Implements<Object, IKestrowSettings> {
  using Implements<Object, IKestrowSettings>::Boundary;

 public:
  // All five parameters are LONG, so a swapped pair would still compile: keep the order the same
  // as in the store's method.
  HRESULT STDMETHODCALLTYPE ChangeSettings(LONG hashSize, LONG hashLookupInitialSize, LONG hashLookupChunkSize,
                                           LONG itemInitialSize, LONG itemChunkSize) override {
    return Boundary([&] {
      Store().ChangeSettings(hashSize, hashLookupInitialSize, hashLookupChunkSize, itemInitialSize, itemChunkSize);
    });
  }

// Expands to a property pair over the store: KESTROW_SETTING(HashSize) gives put_HashSize, which
// calls Store().LetHashSize(value), and get_HashSize, which returns Store().HashSize(). The name
// must therefore match the interface's members and both store methods.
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
  // The order of these lines is free, since the overrides take their table entries from the
  // interface's declaration.
  KESTROW_SETTING(HashLookupChunkSize)
  KESTROW_SETTING(HashLookupInitialSize)
  KESTROW_SETTING(HashSize)
  KESTROW_SETTING(ItemChunkSize)
  KESTROW_SETTING(ItemInitialSize)
#undef KESTROW_SETTING

 private:
  // The this-> is needed: Self() comes from a base that depends on the template parameters, where
  // an unqualified name is not looked up.
  auto& Store() noexcept { return this->Self().Store(); }
};

// The members that both collection interfaces declare alike, implemented once for interface Itf
// of Object (which offers Store(), kSource and NewEnumerator()).
template <class Object, class Itf>
class CollectionMembersOf : public Implements<Object, Itf> {
  using Implements<Object, Itf>::Boundary;

 public:
  HRESULT STDMETHODCALLTYPE get_MatchCase(VARIANT_BOOL* result) override {
    // Clearing comes before the boundary and tolerates null; CheckOut then refuses null inside it,
    // where the raise can become a status with error information. If the store raises, the caller
    // still reads VARIANT_FALSE.
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = boundary::ToBool(Store().MatchCase());
    });
  }
  HRESULT STDMETHODCALLTYPE put_MatchCase(VARIANT_BOOL value) override {
    // Any nonzero value counts as true, so a client that passes 1 gets the same as with
    // VARIANT_TRUE, which is -1.
    return Boundary([&] { Store().LetMatchCase(value != VARIANT_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_EnumDirection(CollectionEnumDirection* result) override {
    // Set by name instead of through ClearOut, so that a failed call leaves a real direction
    // whatever number that member has.
    if (result != nullptr) *result = colEnumDirForward;
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = static_cast<CollectionEnumDirection>(Store().EnumDirection());
    });
  }
  HRESULT STDMETHODCALLTYPE put_EnumDirection(CollectionEnumDirection value) override {
    // The number goes on unchecked; judging whether it is a valid direction is left to the store.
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
  // A null index pointer is an error, E_POINTER, and not the answer false, although the result
  // then holds VARIANT_FALSE.
  HRESULT STDMETHODCALLTYPE Exists(VARIANT* index, VARIANT_BOOL* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = boundary::ToBool(Store().Exists(boundary::Required(index, Object::kSource)));
    });
  }
  // A null key is looked up as the empty string, unlike a null index elsewhere, which is refused.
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
  // Detach hands the string over, and the caller must free it. It runs last, so an error raised by
  // the lookup leaves the result null.
  HRESULT STDMETHODCALLTYPE get_Key(VARIANT* index, BSTR* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = Store().Key(boundary::Required(index, Object::kSource)).Detach();
    });
  }
  // A null value stores the empty string as the tag; only a null index pointer is refused here.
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
    // Null pointers for before and after both become the missing-argument value, so the store sees
    // one form of "left out" and decides what neither or both means.
    return Boundary([&] {
      Store().Move(boundary::Required(index, Object::kSource), boundary::Optional(before), boundary::Optional(after));
    });
  }
  HRESULT STDMETHODCALLTYPE Remove(VARIANT* index) override {
    return Boundary([&] { Store().Remove(boundary::Required(index, Object::kSource)); });
  }
  HRESULT STDMETHODCALLTYPE NewEnum(IEnumVARIANT** result) override {
    boundary::ClearOut(result);
    // The call is made outside Boundary, and the status of NewEnumerator is returned unchanged.
    return static_cast<Object*>(this)->NewEnumerator(result);
  }

 private:
  auto& Store() noexcept { return this->Self().Store(); }
};

// The host's collection interface: its members that do not depend on the value type.
template <class Object>
class HostCollectionMembersOf : public Implements<Object, IVBCollection> {
  using Implements<Object, IVBCollection>::Boundary;

 public:
  // Reads the same store as get_Count, but this Boundary belongs to IVBCollection, so an error
  // names that interface.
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
    // NewEnumerator writes an IEnumVARIANT pointer, so it gets a local of that exact type and not
    // the caller's IUnknown slot.
    IEnumVARIANT* enumerator = nullptr;
    const HRESULT hr = static_cast<Object*>(this)->NewEnumerator(&enumerator);
    // A plain upcast: the reference that came with the enumerator passes to the caller, so no
    // AddRef is needed. On failure the result stays null.
    if (SUCCEEDED(hr)) *result = enumerator;
    return hr;
  }

 private:
  auto& Store() noexcept { return this->Self().Store(); }
};

}  // namespace kestrow::api
