// Sort, Find and FindItems of both collection classes, over the store.
//
// Client code runs inside all three (an item's own comparison or search callback, an object's
// default property read for its text) and may call the collection it came from. While they run,
// the collection is guarded: reading members work, every changing member raises error 10 and
// changes nothing. The COM layer also holds a reference to the object for the length of the call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/kestrow.h"
#include "core/store.h"
#include "host/convert.h"
#include "host/text.h"
#include "host/variant.h"
#include "query/callbacks.h"
#include "query/item_compare.h"
#include "query/sort_engine.h"
#include "query/wildcard.h"

namespace kestrow::query {

// Sort types: ascending or descending, without or with regard to case.
enum : int32_t {
  kSortAscendingNoCase = 1,
  kSortAscendingCase = 2,
  kSortDescendingNoCase = 3,
  kSortDescendingCase = 4,
};

namespace internal {

template <class Collection>
constexpr const OLECHAR* SourceOf(const Collection&) noexcept {
  return Collection::kSource;
}

// Adds a copy of the item to result: its value, its key where it has one, its tag.
template <class Collection>
void AddCopy(Collection& result, const Collection& source, int32_t slot, const typename Collection::Record& item) {
  const VARIANT key = host::BorrowedString(item.key.Get());  // Add copies it
  const VARIANT& keyArg = source.HasKey(slot) ? key : core::MissingArgument();
  if constexpr (kHoldsValues<Collection>) {
    result.Add(*item.value, keyArg, item.tag.View());
  } else {
    result.Add(item.value.View(), keyArg, item.tag.View());
  }
}

// The text of a value as Find matches it, upper-cased into folded for a case-insensitive search.
// A string is read in place when it need not change; scratch holds any other text.
inline TextView FindText(const VARIANT& value, bool upper, Text& scratch, Text& folded) {
  TextView text;
  if (value.vt == VT_BSTR) {
    text = host::Bstr::View(value.bstrVal);
  } else {
    scratch = host::ValueToText(value);
    text = scratch;
  }
  if (!upper) return text;
  host::UpperCaseInto(text, folded);
  return folded;
}

}  // namespace internal

// Sorts the collection in place by sortType; a value outside 1..4 sorts by the sign and compare
// method of the previous sort (0 and 0 on a collection never sorted: every item equal). With
// fewer than two items nothing happens, and the sort state stays as it was. Only the order
// links change. callbacks may be null: objects then compare as text.
//
// runEngine(slots, comparer) permutes the slot numbers, asking comparer (an ItemComparer over
// the collection, with every comparison form made) to compare them; it must not fail. The
// overload without it runs QuickSort with comparer as the helper; the COM objects run it with
// their own sort helper interface, which answers through comparer meanwhile.
template <class Collection, class RunEngine>
void Sort(Collection& c, int32_t sortType, ItemCallbacks* callbacks, RunEngine&& runEngine) {
  if (c.Count() < 2) return;
  if (c.ChangesGuarded()) RaiseError(host::kErrArrayLocked, internal::SourceOf(c));
  SortOrder order{c.SortSign(), c.SortCompareMethod()};
  switch (sortType) {
    case kSortAscendingNoCase:
      order = {1, 1};
      break;
    case kSortAscendingCase:
      order = {1, 0};
      break;
    case kSortDescendingNoCase:
      order = {-1, 1};
      break;
    case kSortDescendingCase:
      order = {-1, 0};
      break;
    default:
      break;
  }
  // Slot numbers in the current order; the engine permutes them.
  std::vector<int32_t> slots;
  slots.reserve(static_cast<size_t>(c.Count()));
  c.VisitInOrder([&slots](int32_t slot, const auto&) { slots.push_back(slot); });
  const SortOrder before{c.SortSign(), c.SortCompareMethod()};
  {
    const auto guard = c.GuardChanges();
    ItemComparer<Collection> comparer(c, order, callbacks);
    comparer.Prepare();
    // Nothing has changed up to here; nothing below fails but relinking, for lack of memory.
    c.SetSortState(order.sign, order.method);
    runEngine(std::span(slots), comparer);
  }
  try {
    c.Relink(slots);
  } catch (...) {
    c.SetSortState(before.sign, before.method);
    throw;
  }
}

template <class Collection>
void Sort(Collection& c, int32_t sortType, ItemCallbacks* callbacks) {
  Sort(c, sortType, callbacks,
       [](std::span<int32_t> slots, ItemComparer<Collection>& comparer) { QuickSort(slots, comparer); });
}

// Fills result (a new, empty collection of the source's class with its default settings) with
// copies of the items whose values, as text, match the wildcard pattern: by code units, or with
// compare 1 with both sides upper-cased by the current locale. result takes the source's
// MatchCase, so that no match is lost to a key that differs from another only in case.
//
// CKestrow passes over what it cannot match (values without a text form, a malformed pattern,
// an item the result refuses) and raises nothing from its loop; CCollectionString raises every
// error, and the caller discards the partly filled result.
template <class Collection>
void Find(const Collection& source, TextView pattern, int32_t compare, Collection& result) {
  constexpr bool kValues = internal::kHoldsValues<Collection>;
  result.LetMatchCase(source.MatchCase());
  if (source.Count() == 0) return;
  const bool upper = compare == 1;
  Text upperPattern;
  if (upper) upperPattern = host::UpperCase(pattern);
  std::optional<WildcardPattern> like;
  if constexpr (kValues) {
    try {
      like.emplace(upper ? TextView(upperPattern) : pattern);
    } catch (const host::Error&) {
      return;  // no item can match a malformed pattern
    }
  } else {
    like.emplace(upper ? TextView(upperPattern) : pattern);
  }

  const auto guard = source.GuardChanges();
  Text scratch;
  Text folded;
  source.VisitInOrder([&](int32_t slot, const typename Collection::Record& item) {
    if constexpr (kValues) {
      TextView text;
      try {
        text = internal::FindText(*item.value, upper, scratch, folded);
      } catch (...) {
        return;  // no text form: an error of the value's own, passed over
      }
      if (!like->Matches(text)) return;
      try {
        internal::AddCopy(result, source, slot, item);
      } catch (const host::Error&) {
        // refused by the result: left out
      }
    } else {
      TextView text = item.value.View();
      if (upper) {
        host::UpperCaseInto(text, folded);
        text = folded;
      }
      if (like->Matches(text)) internal::AddCopy(result, source, slot, item);
    }
  });
}

// Fills result (a new, empty CKestrow with its default settings) with copies of the items whose
// values are objects that answer True to IsLike with params. The same by-reference array goes
// to every item in turn, so each sees what the ones before it changed, and the caller sees what
// they all left. Values that are not objects are not asked; a failed call or a refused item is
// left out, and nothing is raised from the loop. result takes the source's MatchCase.
inline void FindItems(const CKestrow& source, SAFEARRAY** params, ItemCallbacks& callbacks, CKestrow& result) {
  result.LetMatchCase(source.MatchCase());
  const auto guard = source.GuardChanges();
  source.VisitInOrder([&](int32_t slot, const CKestrow::Record& item) {
    const VARIANT& value = *item.value;
    if (!internal::IsObjectValue(value)) return;
    std::optional<bool> like;
    try {
      like = callbacks.IsLike(value.punkVal, params);
    } catch (...) {
      return;
    }
    if (!like.value_or(false)) return;
    try {
      internal::AddCopy(result, source, slot, item);
    } catch (const host::Error&) {
    }
  });
}

}  // namespace kestrow::query
