// How the values of an interface meet the values a collection stores: the value policies of the
// interface implementations, and the arrays that Items and Keys return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "api/com/boundary.h"
#include "core/errors.h"
#include "core/kestrow.h"
#include "host/bstr.h"
#include "host/convert.h"
#include "host/error.h"
#include "host/safearray.h"
#include "host/variant.h"
#include "string/collection_string.h"

namespace kestrow::api {

// A one-dimensional array of Element (BSTR or VARIANT) with bounds 1..Count, element i filled by
// fill(item, element) from the item at position i, in one pass in collection order; the null
// array (no dimensions) for an empty collection.
template <class Element, class Collection, class Fill>
host::SafeArray ExportArray(const Collection& c, Fill&& fill) {
  static_assert(std::is_same_v<Element, BSTR> || std::is_same_v<Element, VARIANT>);
  constexpr VARTYPE kType = std::is_same_v<Element, BSTR> ? VT_BSTR : VT_VARIANT;
  if (c.Count() == 0) return host::SafeArray();
  host::SafeArray array = host::SafeArray::Vector(kType, 1, static_cast<ULONG>(c.Count()));
  {
    host::SafeArrayData<Element> data(array.Get());
    size_t i = 0;
    c.VisitInOrder([&](int32_t, const typename Collection::Record& item) { fill(item, data[i++]); });
  }
  return array;
}

// The keys of a collection as an array of String; an item without a key gives the empty string.
template <class Collection>
host::SafeArray KeysArray(const Collection& c) {
  return ExportArray<BSTR>(c, [](const typename Collection::Record& item, BSTR& element) {
    element = host::Bstr(item.key.View()).Detach();
  });
}

// Values of any kind, stored as they are: CKestrow through the general interface and the host's
// collection interface.
struct AnyValues {
  using Collection = CKestrow;
  // Items is an array of Value.
  static constexpr VARTYPE kItemsType = VT_VARIANT;
  // Objects can be items, and so can be asked to match a search or restored through a site.
  static constexpr bool kHoldsObjects = true;

  static void Add(CKestrow& c, const VARIANT& value, const VARIANT& key, TextView tag, const VARIANT& before,
                  const VARIANT& after) {
    c.Add(value, key, tag, before, after);
  }
  static host::Variant Item(const CKestrow& c, const VARIANT& index) { return c.Item(index); }
  static void LetItem(CKestrow& c, const VARIANT& index, const VARIANT& value) { c.LetItem(index, value); }
  // The arguments as the interface received them.
  static void SetItem(CKestrow& c, const VARIANT* index, const VARIANT* value) {
    c.SetItem(boundary::Required(index, kSourceKestrow), boundary::Required(value, kSourceKestrow));
  }
  static host::SafeArray Items(const CKestrow& c) {
    return ExportArray<VARIANT>(c, [](const CKestrow::Record& item, VARIANT& element) {
      host::Check(VariantCopy(&element, host::Mutable(item.value.Get())));
    });
  }
};

// Text stored as text: CCollectionString through its own interface.
struct TextValues {
  using Collection = CCollectionString;
  // Items is an array of String.
  static constexpr VARTYPE kItemsType = VT_BSTR;

  static host::SafeArray Items(const CCollectionString& c) {
    return ExportArray<BSTR>(c, [](const CCollectionString::Record& item, BSTR& element) {
      element = host::Bstr(item.value.View()).Detach();
    });
  }
};

// Text stored as text and seen as Values: CCollectionString through the general interface and
// the host's collection interface. A value is converted to its text before anything else
// happens, so one without a text form fails with the host's conversion error and changes
// nothing; the text comes back as a Value of type String.
struct TextAsValues {
  using Collection = CCollectionString;
  // Items is an array of Value, each holding a String.
  static constexpr VARTYPE kItemsType = VT_VARIANT;
  // No item is an object.
  static constexpr bool kHoldsObjects = false;

  static void Add(CCollectionString& c, const VARIANT& value, const VARIANT& key, TextView tag, const VARIANT& before,
                  const VARIANT& after) {
    const Text text = host::ValueToText(value);
    c.Add(text, key, tag, before, after);
  }
  static host::Variant Item(const CCollectionString& c, const VARIANT& index) {
    return host::Variant::String(c.Item(index).View());
  }
  static void LetItem(CCollectionString& c, const VARIANT& index, const VARIANT& value) {
    const Text text = host::ValueToText(value);
    c.LetItem(index, text);
  }
  // An object reference cannot be stored: refused before either argument is looked at.
  static void SetItem(CCollectionString&, const VARIANT*, const VARIANT*) {
    RaiseError(host::kErrInvalidPropertyValue, kSourceCollectionString);
  }
  static host::SafeArray Items(const CCollectionString& c) {
    return ExportArray<VARIANT>(c, [](const CCollectionString::Record& item, VARIANT& element) {
      element.bstrVal = host::Bstr(item.value.View()).Detach();
      element.vt = VT_BSTR;
    });
  }
};

}  // namespace kestrow::api
