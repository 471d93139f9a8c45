// _CKestrow, the general collection interface: the default interface of CKestrow, and the
// general view of CCollectionString. Values is the value policy (api/interfaces/values.h) that turns the
// interface's Values into what the collection stores.
#pragma once

#include "api/com/boundary.h"
#include "api/com/kestrow_api.h"
#include "api/interfaces/collection_members.h"
#include "api/interfaces/values.h"
#include "host/com_ptr.h"

namespace kestrow::api {

template <class Object, class Values>
class GeneralInterfaceOf : public CollectionMembersOf<Object, _CKestrow> {
  using Base = CollectionMembersOf<Object, _CKestrow>;
  using Base::Boundary;
  using Base::Get;
  using Base::Required;
  using Base::Store;

 public:
  HRESULT STDMETHODCALLTYPE Clone(_CKestrow** result) override {
    return Get(result, [&] { return this->Self().Duplicate(); });
  }
  HRESULT STDMETHODCALLTYPE Find(BSTR* findLike, VbCompareMethod compare, _CKestrow** result) override {
    return Get(result,
               [&] { return this->Self().FindLike(boundary::StringArg(findLike), boundary::EnumArg(compare)); });
  }
  HRESULT STDMETHODCALLTYPE FindItems(SAFEARRAY** findParams, _CKestrow** result) override {
    if constexpr (!Values::kHoldsObjects) {
      // No item can answer a search of its own; the parameters are not touched.
      boundary::ClearOut(result);
      return Boundary([] { throw NotImplemented(); });
    } else {
      return Get(result, [&] { return this->Self().FindItemsLike(findParams); });
    }
  }
  HRESULT STDMETHODCALLTYPE Add(VARIANT* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) override {
    return Boundary([&] {
      Values::Add(Store(), Required(value), boundary::Optional(key), boundary::StringArg(tag),
                  boundary::Optional(before), boundary::Optional(after));
    });
  }
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT* index, VARIANT* result) override {
    return Get(result, [&] { return Values::Item(Store(), Required(index)); });
  }
  HRESULT STDMETHODCALLTYPE putref_Item(VARIANT* index, VARIANT* value) override {
    return Boundary([&] { Values::SetItem(Store(), index, value); });
  }
  HRESULT STDMETHODCALLTYPE put_Item(VARIANT* index, VARIANT* value) override {
    return Boundary([&] { Values::LetItem(Store(), Required(index), Required(value)); });
  }
  HRESULT STDMETHODCALLTYPE Items(SAFEARRAY** result) override {
    return Get(result, [&] { return Values::Items(Store()); });
  }
  HRESULT STDMETHODCALLTYPE Load(BSTR* fileName, VARIANT_BOOL ignoreDuplicates, IKestrowSite* site) override {
    return Boundary([&] {
      if constexpr (Values::kHoldsObjects) {
        this->Self().LoadFromFile(boundary::StringArg(fileName), ignoreDuplicates != VARIANT_FALSE, site);
      } else {
        // Nothing to restore through a site: it is held for the call and otherwise ignored.
        const host::ComPtr<IKestrowSite> held(site);
        this->Self().LoadFromFile(boundary::StringArg(fileName), ignoreDuplicates != VARIANT_FALSE);
      }
    });
  }
};

}  // namespace kestrow::api
