// IKestrowSettings: the five sizes of a collection, singly or together.
#pragma once

#include "api/boundary.h"
#include "api/com_object.h"
#include "api/kestrow_api.h"

namespace kestrow::api {

// IKestrowSettings of a collection object, over the sizes of its store.
template <class Object>
class SettingsOf : public Implements<Object, IKestrowSettings> {
  using Implements<Object, IKestrowSettings>::Boundary;

 public:
  // The parameters put each initial size before its chunk size, while the initializer below puts
  // the chunk size first. All five are LONG, so a swapped pair would compile; naming the fields
  // keeps them matched.
  HRESULT STDMETHODCALLTYPE ChangeSettings(LONG hashSize, LONG hashLookupInitialSize, LONG hashLookupChunkSize,
                                           LONG itemInitialSize, LONG itemChunkSize) override {
    return Boundary([&] {
      Store().ChangeSettings({.hashSize = hashSize,
                              .hashLookupChunkSize = hashLookupChunkSize,
                              .hashLookupInitialSize = hashLookupInitialSize,
                              .itemChunkSize = itemChunkSize,
                              .itemInitialSize = itemInitialSize});
    });
  }

// KESTROW_SETTING(HashSize) makes put_HashSize, which calls Store().LetHashSize(value), and
// get_HashSize, which returns Store().HashSize() through result. The getter clears result before
// entering Boundary and checks it before the store is read.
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
  // Each name must fit both the interface's property and the store's two members; override rejects
  // one that the interface lacks.
  KESTROW_SETTING(HashLookupChunkSize)
  KESTROW_SETTING(HashLookupInitialSize)
  KESTROW_SETTING(HashSize)
  KESTROW_SETTING(ItemChunkSize)
  KESTROW_SETTING(ItemInitialSize)
#undef KESTROW_SETTING

 private:
  // The base depends on Object, so Self is found only through this->. Object's Store() must return
  // an lvalue for auto& to bind.
  auto& Store() noexcept { return this->Self().Store(); }
};

}  // namespace kestrow::api
