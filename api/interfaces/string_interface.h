// _CCollectionString, the string collection's own interface.
#pragma once

#include "api/com/boundary.h"
#include "api/com/kestrow_api.h"
#include "api/interfaces/collection_members.h"
#include "api/interfaces/values.h"
#include "host/com_ptr.h"

namespace kestrow::api {

// Object supplies LoadFromFile, Duplicate and FindLike, reached through Self(); adding and item
// access go straight to the store. Pointer arguments are converted inside the lambdas, so an error
// raised by a conversion passes through Boundary or Get like one from the store.
template <class Object>
class StringInterfaceOf : public CollectionMembersOf<Object, _CCollectionString> {
  using Base = CollectionMembersOf<Object, _CCollectionString>;
  using Base::Boundary;
  using Base::Get;
  using Base::Required;
  using Base::Store;

 public:
  KESTROW_RESERVED_SLOT(19)
  KESTROW_RESERVED_SLOT(20)
  KESTROW_RESERVED_SLOT(21)

  HRESULT STDMETHODCALLTYPE Load(BSTR* fileName, VARIANT_BOOL ignoreDuplicates) override {
    // A VARIANT_BOOL is a 16-bit number with -1 for true. Comparing with VARIANT_FALSE makes 1
    // count as true as well.
    return Boundary(
        [&] { this->Self().LoadFromFile(boundary::StringArg(fileName), ignoreDuplicates != VARIANT_FALSE); });
  }
  // The client gets a separate object with its own store, not another reference to this one.
  HRESULT STDMETHODCALLTYPE Clone(_CCollectionString** result) override {
    return Get(result, [&] { return this->Self().Duplicate(); });
  }
  HRESULT STDMETHODCALLTYPE Add(BSTR* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) override {
    return Boundary([&] {
      Store().Add(boundary::StringArg(value), boundary::Optional(key), boundary::StringArg(tag),
                  boundary::Optional(before), boundary::Optional(after));
    });
  }
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT* index, BSTR* result) override {
    return Get(result, [&] { return Store().Item(Required(index)); });
  }
  HRESULT STDMETHODCALLTYPE put_Item(VARIANT* index, BSTR* value) override {
    return Boundary([&] { Store().LetItem(Required(index), boundary::StringArg(value)); });
  }
  // Three items give an array with bounds 1 to 3; an empty collection gives the null array.
  HRESULT STDMETHODCALLTYPE Items(SAFEARRAY** result) override {
    return Get(result, [&] { return TextValues::Items(Store()); });
  }
  HRESULT STDMETHODCALLTYPE Find(BSTR* findLike, VbCompareMethod compare, _CCollectionString** result) override {
    return Get(result,
               [&] { return this->Self().FindLike(boundary::StringArg(findLike), boundary::EnumArg(compare)); });
  }
};

}  // namespace kestrow::api
