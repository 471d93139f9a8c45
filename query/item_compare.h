// How sorting compares two items of a collection.
//
// Two object values compare through the first one's own item comparison (ItemCallbacks), asked
// in the ascending sense; when that fails, and for every other pair, the values compare as text:
// by code units (binary) or without regard to case by the current locale (text). A value without
// a text form (Null, an array, an error value, an object without a usable default property)
// compares equal to everything. The sort's sign then applies: -1 turns the ascending answer round.
//
// ItemComparer makes each item's comparison form once per sort (its text, or the collation key
// of its text) so that the engine compares forms, never converting a value again; objects are
// read through their default property only when their text is first needed. CompareSlots
// converts and compares each time; both give the same answers.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/store.h"
#include "host/convert.h"
#include "host/text.h"
#include "query/callbacks.h"

namespace kestrow::query {

// The sign and compare method of a sort: sign +1 ascending, -1 descending, 0 when every item is
// to compare equal; method 0 binary, 1 text.
struct SortOrder {
  int16_t sign = 0;
  int32_t method = 0;
};

// A value's text as one sort compares it: code units (binary) or collation key bytes (text).
struct ComparisonForm {
  // The first 4 code units (binary) or 8 key bytes (text), big-endian and zero-padded: when two
  // prefixes differ they order the forms, and most comparisons end there without reading data.
  uint64_t prefix = 0;
  enum State : uint8_t {
    kNone,     // no text form: equal to everything
    kReady,    // data and size hold the form
    kPending,  // an object whose text has not been needed yet
  };
  const void* data = nullptr;
  uint32_t size = 0;  // code units or bytes
  State state = kNone;
  bool object = false;  // a non-empty object reference
};

// -1, 0 or +1 for two ready forms made with the same method.
int CompareForms(const ComparisonForm& a, const ComparisonForm& b, int32_t method) noexcept;

// Storage for the forms of one sort, in blocks that never move while the arena lives.
class FormArena {
 public:
  // The form of text for method. With inPlace and the binary method it is the text itself,
  // which must then outlive the form; otherwise a copy, or the collation key, kept here.
  ComparisonForm Make(TextView text, bool inPlace, int32_t method);

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  uint8_t* Allocate(size_t bytes);
  void NewBlock(size_t atLeast);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint8_t* next_ = nullptr;
  size_t left_ = 0;
};

namespace internal {

template <class Collection>
inline constexpr bool kHoldsValues = std::is_same_v<typename Collection::Value, host::Variant>;

inline bool IsObjectValue(const VARIANT& v) noexcept {
  return (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal != nullptr;
}

// The product of an item's answer and the sign, or nullopt when it does not fit 16 bits (the
// answer -32768 turned round), which counts as a failed comparison.
inline std::optional<int> Signed(std::optional<int16_t> answer, int16_t sign) noexcept {
  if (!answer) return std::nullopt;
  const int product = *answer * sign;
  if (product < INT16_MIN || product > INT16_MAX) return std::nullopt;
  return product;
}

inline std::optional<int> AskItems(ItemCallbacks* callbacks, const VARIANT& a, const VARIANT& b,
                                   SortOrder order) noexcept {
  if (callbacks == nullptr || !IsObjectValue(a) || !IsObjectValue(b)) return std::nullopt;
  try {
    return Signed(callbacks->CompareItems(a.punkVal, b.punkVal, order.method), order.sign);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace internal

// The sort helper of one sort over a collection: compares slots by their comparison forms and
// exchanges slot numbers. The collection must not change while it lives.
template <class Collection>
class ItemComparer {
 public:
  using Record = typename Collection::Record;

  ItemComparer(const Collection& c, SortOrder order, ItemCallbacks* callbacks)
      : c_(c), order_(order), callbacks_(callbacks), forms_(static_cast<size_t>(c.BackedItems()) + 1) {}

  // Makes the forms of every item. Reads no object and runs no client code.
  void Prepare() {
    c_.VisitInOrder([this](int32_t slot, const Record& item) { forms_[slot] = FirstForm(item.value); });
  }

  int Compare(int32_t a, int32_t b) noexcept {
    ComparisonForm& x = forms_[a];
    ComparisonForm& y = forms_[b];
    if constexpr (internal::kHoldsValues<Collection>) {
      if (x.object && y.object) {
        if (const auto r = internal::AskItems(callbacks_, *c_.ItemAt(a).value, *c_.ItemAt(b).value, order_)) return *r;
      }
      if (x.state == ComparisonForm::kPending) ReadObject(a);
      if (y.state == ComparisonForm::kPending) ReadObject(b);
    }
    if (x.state != ComparisonForm::kReady || y.state != ComparisonForm::kReady) return 0;
    if (x.prefix != y.prefix) return x.prefix < y.prefix ? -order_.sign : order_.sign;
    return CompareForms(x, y, order_.method) * order_.sign;
  }

  void Swap(int32_t& a, int32_t& b) noexcept { std::swap(a, b); }

 private:
  ComparisonForm FirstForm(const host::Bstr& value) { return arena_.Make(value.View(), true, order_.method); }

  ComparisonForm FirstForm(const host::Variant& value) {
    const VARIANT& v = *value;
    switch (v.vt) {
      case VT_BSTR:
        return arena_.Make(host::Bstr::View(v.bstrVal), true, order_.method);
      case VT_EMPTY:
        return arena_.Make(TextView(), true, order_.method);
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        ComparisonForm f;
        f.object = v.punkVal != nullptr;
        f.state = f.object ? ComparisonForm::kPending : ComparisonForm::kNone;
        return f;
      }
      case VT_NULL:
      case VT_ERROR:
        return ComparisonForm();
      default:
        break;
    }
    // Sorting gives no array a text form, not even a Byte array (which has one elsewhere).
    if ((v.vt & VT_ARRAY) != 0) return ComparisonForm();
    Text text;
    try {
      text = host::ValueToText(v);
    } catch (const host::Error&) {
      return ComparisonForm();
    }
    return arena_.Make(text, false, order_.method);
  }

  // An object's text, through its default property: client code, whose failure leaves the
  // object without a text form.
  void ReadObject(int32_t slot) noexcept {
    ComparisonForm& f = forms_[slot];
    try {
      const Text text = host::ValueToText(*c_.ItemAt(slot).value);
      f = arena_.Make(text, false, order_.method);
    } catch (...) {
      f.state = ComparisonForm::kNone;
    }
    f.object = true;
  }

  const Collection& c_;
  SortOrder order_;
  ItemCallbacks* callbacks_;
  std::vector<ComparisonForm> forms_;  // by slot
  FormArena arena_;
};

// Compares the items in slots a and b by the collection's sort state, converting their values
// each time. Never fails: what cannot be compared is equal.
template <class Collection>
int16_t CompareSlots(const Collection& c, int32_t a, int32_t b, ItemCallbacks* callbacks) noexcept {
  const SortOrder order{c.SortSign(), c.SortCompareMethod()};
  const auto method = static_cast<host::CompareMethod>(order.method);
  try {
    if constexpr (internal::kHoldsValues<Collection>) {
      const VARIANT& x = *c.ItemAt(a).value;
      const VARIANT& y = *c.ItemAt(b).value;
      if (const auto r = internal::AskItems(callbacks, x, y, order)) return static_cast<int16_t>(*r);
      if (((x.vt | y.vt) & VT_ARRAY) != 0) return 0;
      return static_cast<int16_t>(host::Compare(host::ValueToText(x), host::ValueToText(y), method) * order.sign);
    } else {
      return static_cast<int16_t>(host::Compare(c.ItemAt(a).value.View(), c.ItemAt(b).value.View(), method) *
                                  order.sign);
    }
  } catch (...) {
    return 0;
  }
}

}  // namespace kestrow::query
