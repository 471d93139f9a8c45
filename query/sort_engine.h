// The sort engine: a randomised quicksort that permutes an array of 32-bit numbers and knows
// nothing of what they stand for. A helper compares and exchanges them:
//
//   int Compare(int32_t first, int32_t second)   negative, 0 or positive; only the sign is used
//   void Swap(int32_t& first, int32_t& second)   exchanges the two; may be given one element twice
//
// A helper may also have OnNesting(int depth), called each time the routine is entered, with
// 1 for the outermost call.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>

#include "query/random.h"

namespace kestrow::query {

template <class Helper>
concept SortHelper = requires(Helper& helper, int32_t n, int32_t& r) {
  { helper.Compare(n, n) } -> std::convertible_to<int>;
  helper.Swap(r, r);
};

namespace internal {

template <class Helper>
void QuickSortRange(int32_t* p, int32_t low, int32_t high, Helper& helper, int depth) {
  if constexpr (requires { helper.OnNesting(depth); }) helper.OnNesting(depth);
  // The smaller part is sorted by a nested call and the larger by going round again, so every
  // nested call has at most half the elements of its caller: the depth stays below
  // log2(count) + 2.
  for (;;) {
    if (low >= high) return;
    if (high == low + 1) {
      // Two elements: one comparison and no random draw.
      if (helper.Compare(p[low], p[high]) > 0) helper.Swap(p[low], p[high]);
      return;
    }
    // The pivot goes to p[high] and stays there until it is put in its place.
    helper.Swap(p[high], p[RandomBetween(low, high)]);
    // Both scans stop at elements equal to the pivot, so a run of equal elements is split in
    // the middle rather than peeled off one element at a time (which would take count^2 / 2
    // comparisons). The bounds tests keep a helper whose answers contradict each other inside
    // the range; its elements then end in some order, and the sort still ends.
    int32_t i = low;
    int32_t j = high - 1;
    for (;;) {
      while (helper.Compare(p[i], p[high]) < 0 && i < high) ++i;
      while (j > i && helper.Compare(p[j], p[high]) > 0) --j;
      if (i >= j) break;
      helper.Swap(p[i], p[j]);
      ++i;
      --j;
    }
    helper.Swap(p[i], p[high]);
    // Everything before i compares <= 0 against the pivot, everything after it >= 0.
    if (i - low < high - i) {
      QuickSortRange(p, low, i - 1, helper, depth + 1);
      low = i + 1;
    } else {
      QuickSortRange(p, i + 1, high, helper, depth + 1);
      high = i - 1;
    }
  }
}

}  // namespace internal

// Sorts elements low..high of the array (indices from 0), by default all of them.
template <SortHelper Helper>
void QuickSort(std::span<int32_t> elements, Helper& helper, int32_t low, int32_t high) {
  internal::QuickSortRange(elements.data(), low, high, helper, 1);
}

template <SortHelper Helper>
void QuickSort(std::span<int32_t> elements, Helper& helper) {
  QuickSort(elements, helper, 0, static_cast<int32_t>(elements.size()) - 1);
}

}  // namespace kestrow::query
