// IKestrowSortHelper: how the sort engine sees a collection object. Sort hands the engine the
// object's own helper interface; the engine asks it to compare two slots and to exchange two
// slot numbers.
//
// While the object sorts, Compare answers from the comparison forms that the sort made of every
// item once; at any other time it compares the two items by the collection's sort state (the
// sign and compare method of the last sort), converting their values each time. Both give the
// same answers.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "api/com/boundary.h"
#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "api/objects/item_callbacks.h"
#include "core/errors.h"
#include "query/item_compare.h"
#include "query/members.h"
#include "query/sort_engine.h"

namespace kestrow::api {

// The sort engine's helper over a sort helper interface: Helper is IKestrowSortHelper, or a
// final class that implements it, whose members are then called without the function table.
template <class Helper>
class InterfaceSortHelper {
 public:
  explicit InterfaceSortHelper(Helper* helper) noexcept : helper_(helper) {}

  // A comparison that fails counts as equal.
  int Compare(int32_t first, int32_t second) noexcept {
    short answer = 0;
    return SUCCEEDED(helper_->Compare(first, second, &answer)) ? answer : 0;
  }
  // A failed exchange leaves both as they were.
  void Swap(int32_t& first, int32_t& second) noexcept {
    LONG a = first;
    LONG b = second;
    if (SUCCEEDED(helper_->Swap(&a, &b))) {
      first = a;
      second = b;
    }
  }

 private:
  Helper* helper_;
};

// IKestrowSortHelper of a collection object (Object) over its collection (Collection, the type
// of Object::Store()).
template <class Object, class Collection>
class SortHelperOf : public Implements<Object, IKestrowSortHelper> {
 public:
  HRESULT STDMETHODCALLTYPE Compare(LONG first, LONG second, short* result) override {
    boundary::ClearOut(result);
    if (sorting_ != nullptr && result != nullptr && IsSortedSlot(first) && IsSortedSlot(second)) {
      // The engine's own calls, one per comparison: the sort holds the object and guards it, and
      // every slot it sorts has its form (a slot without an item has none and equals all).
      *result = static_cast<short>(sorting_->Compare(first, second));
      return S_OK;
    }
    return CompareOutsideSort(first, second, result);
  }

  HRESULT STDMETHODCALLTYPE Swap(LONG* first, LONG* second) override {
    if (first == nullptr || second == nullptr) {
      return this->Boundary([] { boundary::CheckOut(nullptr, Object::kSource); });
    }
    std::swap(*first, *second);
    return S_OK;
  }

 protected:
  // Sorts the collection by sortType (query::Sort), the engine driven through this interface.
  // callbacks answer for items that are client objects.
  void SortThroughHelper(int32_t sortType, query::ItemCallbacks* callbacks) {
    query::Sort(Store(), sortType, callbacks,
                [this](std::span<int32_t> slots, query::ItemComparer<Collection>& comparer) {
                  const Sorting sorting(*this, comparer);
                  // The object's own IKestrowSortHelper members; Object is final, so they are
                  // called directly.
                  InterfaceSortHelper<Object> helper(&this->Self());
                  query::QuickSort(slots, helper);
                });
  }

 private:
  // Compare answers through comparer while a Sorting lives.
  class Sorting {
   public:
    Sorting(SortHelperOf& helper, query::ItemComparer<Collection>& comparer) noexcept : helper_(helper) {
      helper_.sorting_ = &comparer;
      helper_.sortedSlots_ = helper_.Store().BackedItems();
    }
    Sorting(const Sorting&) = delete;
    Sorting& operator=(const Sorting&) = delete;
    ~Sorting() { helper_.sorting_ = nullptr; }

   private:
    SortHelperOf& helper_;
  };

  Collection& Store() noexcept { return this->Self().Store(); }

  // Compare called by a client, or with arguments that the engine never passes: kept out of the
  // engine's loop. Client code can run (an item's comparison, a default property): the boundary
  // holds the object, and the guard keeps the two items where they are.
  [[gnu::noinline]] HRESULT CompareOutsideSort(LONG first, LONG second, short* result) noexcept {
    return this->Boundary([&] {
      boundary::CheckOut(result, Object::kSource);
      if (!IsItemSlot(first) || !IsItemSlot(second)) RaiseError(host::kErrInvalidCall, Object::kSource);
      const Collection& c = Store();
      const auto guard = c.GuardChanges();
      ItemInterfaceCallbacks callbacks;
      *result = query::CompareSlots(c, first, second, &callbacks);
    });
  }

  // A slot that holds an item.
  bool IsItemSlot(LONG slot) noexcept {
    const Collection& c = Store();
    return slot >= 1 && slot <= c.BackedItems() && c.ItemAt(slot).prev != -1;
  }
  // A slot the running sort has a form for.
  bool IsSortedSlot(LONG slot) const noexcept { return slot >= 1 && slot <= sortedSlots_; }

  // The comparer of the sort that is running, or null, and the slots it has forms for.
  query::ItemComparer<Collection>* sorting_ = nullptr;
  int32_t sortedSlots_ = 0;
};

}  // namespace kestrow::api
