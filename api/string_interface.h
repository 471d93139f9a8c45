// _CCollectionString, the string collection's own interface.
#pragma once

#include "api/boundary.h"
#include "api/collection_members.h"
#include "api/kestrow_api.h"
#include "api/values.h"
#include "host/com_ptr.h"

namespace kestrow::api {

// Object is the final collection class, reached through Self(). It has to supply LoadFromFile,
// Duplicate, FindLike and kSource, while the plain item members go straight to its Store().
template <class Object>
class StringInterfaceOf : public CollectionMembersOf<Object, _CCollectionString> {
  using Base = CollectionMembersOf<Object, _CCollectionString>;
  using Base::Boundary;
  using Base::Store;

 public:
  KESTROW_RESERVED_SLOT(19)
  KESTROW_RESERVED_SLOT(20)
  KESTROW_RESERVED_SLOT(21)

  HRESULT STDMETHODCALLTYPE Load(BSTR* fileName, VARIANT_BOOL ignoreDuplicates) override {
    // Any nonzero ignoreDuplicates counts as true, so a client passing 1 gets the same as one
    // passing VARIANT_TRUE (-1).
    return Boundary(
        [&] { this->Self().LoadFromFile(boundary::StringArg(fileName), ignoreDuplicates != VARIANT_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE Clone(_CCollectionString** result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      // Checked before Duplicate runs, so no copy is made that could not be handed over. Detach
      // then gives the copy's reference to the caller, who must release it.
      boundary::CheckOut(result, Object::kSource);
      *result = static_cast<_CCollectionString*>(this->Self().Duplicate().Detach());
    });
  }
  HRESULT STDMETHODCALLTYPE Add(BSTR* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) override {
    // The arguments are unwrapped inside the lambda, so an error raised by one of them also passes
    // through Boundary.
    return Boundary([&] {
      Store().Add(boundary::StringArg(value), boundary::Optional(key), boundary::StringArg(tag),
                  boundary::Optional(before), boundary::Optional(after));
    });
  }
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT* index, BSTR* result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = Store().Item(Required(index)).Detach();
    });
  }
  HRESULT STDMETHODCALLTYPE put_Item(VARIANT* index, BSTR* value) override {
    return Boundary([&] { Store().LetItem(Required(index), boundary::StringArg(value)); });
  }
  HRESULT STDMETHODCALLTYPE Items(SAFEARRAY** result) override {
    boundary::ClearOut(result);
    // The array has bounds 1..Count: three items give elements 1 to 3, and an empty collection
    // gives the null array.
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      *result = TextValues::Items(Store()).Detach();
    });
  }
  HRESULT STDMETHODCALLTYPE Find(BSTR* findLike, VbCompareMethod compare, _CCollectionString** result) override {
    boundary::ClearOut(result);
    return Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      // found owns the new collection until Detach; FindLike copies the pattern before it
      // searches.
      host::ComPtr<Object> found = this->Self().FindLike(boundary::StringArg(findLike), boundary::EnumArg(compare));
      *result = static_cast<_CCollectionString*>(found.Detach());
    });
  }

 private:
  // Binds the error source to Object, so that get_Item and put_Item need not name it.
  static const VARIANT& Required(const VARIANT* v) { return boundary::Required(v, Object::kSource); }
};

}  // namespace kestrow::api
