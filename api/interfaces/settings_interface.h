// IKestrowSettings: the five sizes of a collection, singly or together.
#pragma once

#include "api/com/boundary.h"
#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"

namespace kestrow::api {

// IKestrowSettings of a collection object, over the sizes of its store.
template <class Object>
class SettingsOf : public Implements<Object, IKestrowSettings> {
  using Base = Implements<Object, IKestrowSettings>;
  using Base::Boundary;
  using Base::Get;
  using Base::Store;

 public:
  // Reaches the store as one call with all five sizes, where the put members below pass one size
  // each. The interface and the struct order the sizes differently: ChangeSettings(10, 20, 30, 40,
  // 50) gives hashLookupInitialSize 20, hashLookupChunkSize 30, itemInitialSize 40 and
  // itemChunkSize 50.
  HRESULT STDMETHODCALLTYPE ChangeSettings(LONG hashSize, LONG hashLookupInitialSize, LONG hashLookupChunkSize,
                                           LONG itemInitialSize, LONG itemChunkSize) override {
    return Boundary([&] {
      // Designated initializers have to follow the declaration order of the struct's members, not
      // that of the parameters. The field names keep five LONGs of one type from changing places
      // unnoticed.
      Store().ChangeSettings({.hashSize = hashSize,
                              .hashLookupChunkSize = hashLookupChunkSize,
                              .hashLookupInitialSize = hashLookupInitialSize,
                              .itemChunkSize = itemChunkSize,
                              .itemInitialSize = itemInitialSize});
    });
  }

  // No range is checked at this level: zero or a negative value goes to the store as it came, and
  // the HRESULT is whatever Boundary makes of the call.
  HRESULT STDMETHODCALLTYPE put_HashLookupChunkSize(LONG value) override {
    return Boundary([&] { Store().LetHashLookupChunkSize(value); });
  }
  // The store is read inside the lambda and result is only handed on, so Get alone deals with the
  // out pointer.
  HRESULT STDMETHODCALLTYPE get_HashLookupChunkSize(LONG* result) override {
    return Get(result, [&] { return Store().HashLookupChunkSize(); });
  }
  HRESULT STDMETHODCALLTYPE put_HashLookupInitialSize(LONG value) override {
    return Boundary([&] { Store().LetHashLookupInitialSize(value); });
  }
  HRESULT STDMETHODCALLTYPE get_HashLookupInitialSize(LONG* result) override {
    return Get(result, [&] { return Store().HashLookupInitialSize(); });
  }
  HRESULT STDMETHODCALLTYPE put_HashSize(LONG value) override {
    return Boundary([&] { Store().LetHashSize(value); });
  }
  HRESULT STDMETHODCALLTYPE get_HashSize(LONG* result) override {
    return Get(result, [&] { return Store().HashSize(); });
  }
  HRESULT STDMETHODCALLTYPE put_ItemChunkSize(LONG value) override {
    return Boundary([&] { Store().LetItemChunkSize(value); });
  }
  HRESULT STDMETHODCALLTYPE get_ItemChunkSize(LONG* result) override {
    return Get(result, [&] { return Store().ItemChunkSize(); });
  }
  HRESULT STDMETHODCALLTYPE put_ItemInitialSize(LONG value) override {
    return Boundary([&] { Store().LetItemInitialSize(value); });
  }
  HRESULT STDMETHODCALLTYPE get_ItemInitialSize(LONG* result) override {
    return Get(result, [&] { return Store().ItemInitialSize(); });
  }
};

}  // namespace kestrow::api
