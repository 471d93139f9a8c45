// The compatibility interfaces of both collection classes: the host's own collection interface,
// IVBCollection, and the earlier host version's IKestrow_VB5.
#pragma once

#include "api/com/boundary.h"
#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "api/interfaces/values.h"

namespace kestrow::api {

// IVBCollection: the class's own members, with the empty tag; Values turns the interface's
// Values into what the collection stores, as the general interface does.
template <class Object, class Values>
class HostCollectionOf : public Implements<Object, IVBCollection> {
  using Base = Implements<Object, IVBCollection>;
  using Base::Boundary;
  using Base::Get;
  using Base::Required;
  using Base::Store;

 public:
  HRESULT STDMETHODCALLTYPE Item(VARIANT* index, VARIANT* result) override {
    return Get(result, [&] { return Values::Item(Store(), Required(index)); });
  }
  HRESULT STDMETHODCALLTYPE Add(VARIANT* value, VARIANT* key, VARIANT* before, VARIANT* after) override {
    return Boundary([&] {
      Values::Add(Store(), Required(value), boundary::Optional(key), TextView(), boundary::Optional(before),
                  boundary::Optional(after));
    });
  }
  HRESULT STDMETHODCALLTYPE Count(LONG* result) override {
    return Get(result, [&] { return Store().Count(); });
  }
  HRESULT STDMETHODCALLTYPE Remove(VARIANT* index) override {
    return Boundary([&] { Store().Remove(Required(index)); });
  }
  // The same enumerator as the class's own, through its IUnknown.
  HRESULT STDMETHODCALLTYPE NewEnum(IUnknown** result) override {
    if (result == nullptr) return Boundary([] { boundary::CheckOut(nullptr, Object::kSource); });
    *result = nullptr;
    IEnumVARIANT* enumerator = nullptr;
    const HRESULT hr = this->Self().NewEnumerator(&enumerator);
    if (SUCCEEDED(hr)) *result = enumerator;
    return hr;
  }
};

// IKestrow_VB5: Items and Keys of the class's default interface, inside a Value. Values is the
// default interface's value policy, which decides the element type of Items.
template <class Object, class Values>
class Vb5InterfaceOf : public Implements<Object, IKestrow_VB5> {
  using Base = Implements<Object, IKestrow_VB5>;
  using Base::Get;
  using Base::Store;

 public:
  HRESULT STDMETHODCALLTYPE Items(VARIANT* result) override {
    return Get(result, [&] { return Wrap(Values::kItemsType, Values::Items(Store())); });
  }
  HRESULT STDMETHODCALLTYPE Keys(VARIANT* result) override {
    return Get(result, [&] { return Wrap(VT_BSTR, KeysArray(Store())); });
  }

 private:
  // Moves the array into the Value without copying it; an empty collection's null array keeps
  // the array type.
  static host::Variant Wrap(VARTYPE element, host::SafeArray array) noexcept {
    host::Variant result;
    result.Get()->vt = static_cast<VARTYPE>(VT_ARRAY | element);
    result.Get()->parray = array.Detach();
    return result;
  }
};

}  // namespace kestrow::api
