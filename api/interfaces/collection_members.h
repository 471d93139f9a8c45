// The members that _CKestrow and _CCollectionString declare with the same C++ signatures and the
// same behaviour. Each interface still gets its own implementation (an instance of this template
// for that interface), so that its errors name the interface that was called.
#pragma once

#include "api/com/boundary.h"
#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "api/interfaces/values.h"

// A table entry that no client calls: not implemented.
#define KESTROW_RESERVED_SLOT(n)                     \
  HRESULT STDMETHODCALLTYPE Reserved##n() override { \
    return Boundary([] { throw NotImplemented(); }); \
  }

namespace kestrow::api {

// What a collection object Object offers to the implementations of its interfaces:
//   kSource                  the source of its errors
//   Store()                  its collection (CKestrow or CCollectionString)
//   NewEnumerator(result)    a new enumeration of the collection, as IEnumVARIANT
//   Duplicate()              a new object of its class with the same items and settings
//   FindLike(pattern, compare), SortItems(sortType), SaveToFile(name, overwrite),
//   LoadFromFile(name, ignoreDuplicates[, site]), and for a class whose items can be objects
//   FindItemsLike(params)
//                            its search, sort and file members, shared by its interfaces: each
//                            interface's member reads its arguments and calls them inside its
//                            own boundary; they raise NotImplemented while they are not built
//
// The members that the two default interfaces declare alike, and their unused table entries 7 to
// 18, implemented for interface Itf of Object (_CKestrow or _CCollectionString) over Object's
// collection.
template <class Object, class Itf>
class CollectionMembersOf : public Implements<Object, Itf> {
  using Base = Implements<Object, Itf>;

 protected:
  using Base::Boundary;
  using Base::Get;
  using Base::Required;
  using Base::Store;

 public:
  HRESULT STDMETHODCALLTYPE get_MatchCase(VARIANT_BOOL* result) override {
    return Get(result, [&] { return Store().MatchCase(); });
  }
  HRESULT STDMETHODCALLTYPE put_MatchCase(VARIANT_BOOL value) override {
    return Boundary([&] { Store().LetMatchCase(value != VARIANT_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_EnumDirection(CollectionEnumDirection* result) override {
    return Get(result, [&] { return Store().EnumDirection(); });
  }
  HRESULT STDMETHODCALLTYPE put_EnumDirection(CollectionEnumDirection value) override {
    return Boundary([&] { Store().LetEnumDirection(boundary::EnumArg(value)); });
  }
  HRESULT STDMETHODCALLTYPE Clear() override {
    return Boundary([&] { Store().Clear(); });
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* result) override {
    return Get(result, [&] { return Store().Count(); });
  }
  HRESULT STDMETHODCALLTYPE Exists(VARIANT* index, VARIANT_BOOL* result) override {
    return Get(result, [&] { return Store().Exists(Required(index)); });
  }
  HRESULT STDMETHODCALLTYPE get_Index(BSTR* key, LONG* result) override {
    return Get(result, [&] { return Store().Index(boundary::StringArg(key)); });
  }
  HRESULT STDMETHODCALLTYPE put_Key(VARIANT* index, BSTR* value) override {
    return Boundary([&] { Store().LetKey(Required(index), boundary::StringArg(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Key(VARIANT* index, BSTR* result) override {
    return Get(result, [&] { return Store().Key(Required(index)); });
  }
  HRESULT STDMETHODCALLTYPE put_Tag(VARIANT* index, BSTR* value) override {
    return Boundary([&] { Store().LetTag(Required(index), boundary::StringArg(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Tag(VARIANT* index, BSTR* result) override {
    return Get(result, [&] { return Store().Tag(Required(index)); });
  }
  HRESULT STDMETHODCALLTYPE Move(VARIANT* index, VARIANT* before, VARIANT* after) override {
    return Boundary([&] { Store().Move(Required(index), boundary::Optional(before), boundary::Optional(after)); });
  }
  HRESULT STDMETHODCALLTYPE Remove(VARIANT* index) override {
    return Boundary([&] { Store().Remove(Required(index)); });
  }
  HRESULT STDMETHODCALLTYPE NewEnum(IEnumVARIANT** result) override {
    if (result == nullptr) return Boundary([] { boundary::CheckOut(nullptr, Object::kSource); });
    *result = nullptr;
    return this->Self().NewEnumerator(result);
  }
  HRESULT STDMETHODCALLTYPE Keys(SAFEARRAY** result) override {
    return Get(result, [&] { return KeysArray(Store()); });
  }
  HRESULT STDMETHODCALLTYPE Save(BSTR* fileName, VARIANT_BOOL overwriteExisting) override {
    return Boundary(
        [&] { this->Self().SaveToFile(boundary::StringArg(fileName), overwriteExisting != VARIANT_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE Sort(CollectionEnumSort sortType) override {
    return Boundary([&] { this->Self().SortItems(boundary::EnumArg(sortType)); });
  }

  // The table entries 7 to 18, which no client calls.
  KESTROW_RESERVED_SLOT(07)
  KESTROW_RESERVED_SLOT(08)
  KESTROW_RESERVED_SLOT(09)
  KESTROW_RESERVED_SLOT(10)
  KESTROW_RESERVED_SLOT(11)
  KESTROW_RESERVED_SLOT(12)
  KESTROW_RESERVED_SLOT(13)
  KESTROW_RESERVED_SLOT(14)
  KESTROW_RESERVED_SLOT(15)
  KESTROW_RESERVED_SLOT(16)
  KESTROW_RESERVED_SLOT(17)
  KESTROW_RESERVED_SLOT(18)
};

}  // namespace kestrow::api
