/*
 * Tests QuickSort and the random numbers in its neighbourhood. The sort works on a span of
 * elements and leaves comparing and swapping to a helper, which is also told how deep the nesting
 * goes; the helpers here count or record these calls, so cost is checked along with order. In most
 * tests the elements are indexes into a separate list of values, which shows whether any was lost
 * or doubled. Generators are seeded with fixed numbers, so a run can be repeated.
 */
#include "query/sort_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "query/random.h"

namespace kestrow::query {
namespace {

// Compares the elements by the values they index, counting every call.
struct CountingHelper {
  // Held by reference, so the values must outlive the helper and stay unchanged while it sorts.
  const std::vector<int>& values;
  int64_t compares = 0;
  int64_t swaps = 0;
  int maxDepth = 0;

  int Compare(int32_t a, int32_t b) {
    ++compares;
    return values[a] < values[b] ? -1 : (values[a] > values[b] ? 1 : 0);
  }
  void Swap(int32_t& a, int32_t& b) {
    ++swaps;
    std::swap(a, b);
  }
  void OnNesting(int depth) { maxDepth = std::max(maxDepth, depth); }
};

// Element k is k itself. This is the starting point of a sort and also what any permutation gives
// once put in order.
std::vector<int32_t> Identity(size_t n) {
  std::vector<int32_t> e(n);
  std::iota(e.begin(), e.end(), 0);
  return e;
}

TEST(SortEngine, TwoElementsTakeOneComparisonAndNoRandomDraw) {
  struct Case {
    int first, second;
    int64_t swaps;
  };
  // Equal values must stay where they are, so 7 and 7 count no swap.
  for (const Case& c : {Case{1, 2, 0}, Case{2, 1, 1}, Case{7, 7, 0}}) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    const std::vector<int> values{c.first, c.second};
    std::vector<int32_t> e = Identity(2);
    CountingHelper helper{values};
    SeedRandom(42);
    QuickSort(std::span(e), helper);
    // The first draw after seeding and sorting must equal the first draw after seeding alone; had
    // the sort taken a number, this would be the second in the sequence.
    const float next = NextRandom();
    SeedRandom(42);
    EXPECT_EQ(next, NextRandom()) << "a random number was drawn";
    EXPECT_EQ(helper.compares, 1);
    EXPECT_EQ(helper.swaps, c.swaps);
    EXPECT_LE(values[e[0]], values[e[1]]);
  }
}

TEST(SortEngine, NoneOrOneElementIsLeftAlone) {
  const std::vector<int> values{5};
  for (size_t n : {0u, 1u}) {
    std::vector<int32_t> e = Identity(n);
    CountingHelper helper{values};
    QuickSort(std::span(e), helper);
    EXPECT_EQ(helper.compares + helper.swaps, 0);
  }
}

// Orders of many shapes: sorted, a permutation of the input, at most n log n comparisons within a
// small factor (runs of equal values included), and a nesting depth below log2(n) + 2.
TEST(SortEngine, SortsEveryShapeWithinTheBounds) {
  std::mt19937 random(7);
  SeedRandom(1234.5f);
  struct Shape {
    const char* name;
    int (*value)(int i, int n, std::mt19937& r);
  };
  // The organ pipe rises and then falls: for n = 5 it is 0, 1, 2, 2, 1.
  const Shape shapes[] = {
      {"random", [](int, int, std::mt19937& r) { return static_cast<int>(r() % 1000000); }},
      {"ascending", [](int i, int, std::mt19937&) { return i; }},
      {"descending", [](int i, int n, std::mt19937&) { return n - i; }},
      {"all equal", [](int, int, std::mt19937&) { return 3; }},
      {"two values", [](int, int, std::mt19937& r) { return static_cast<int>(r() % 2); }},
      {"organ pipe", [](int i, int n, std::mt19937&) { return std::min(i, n - i); }},
  };
  for (int n : {3, 4, 5, 17, 100, 1000, 20000}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(n));
      std::vector<int> values(n);
      for (int i = 0; i < n; ++i) values[i] = shape.value(i, n, random);
      std::vector<int32_t> e = Identity(values.size());
      CountingHelper helper{values};
      QuickSort(std::span(e), helper);

      std::vector<int32_t> sortedElements = e;
      std::sort(sortedElements.begin(), sortedElements.end());
      // Checked apart from the order, because a result that repeats one element and loses another
      // could still look sorted.
      ASSERT_EQ(sortedElements, Identity(values.size()));
      for (int k = 1; k < n; ++k) ASSERT_LE(values[e[k - 1]], values[e[k]]) << "at " << k;
      const double log2n = std::log2(n);
      // For n = 1000, log2 is about 9.97, so the depth may reach 11 and the comparisons about
      // 31,900.
      EXPECT_LT(helper.maxDepth, log2n + 2);
      EXPECT_LE(helper.compares, 3 * n * log2n + 2 * n);
    }
  }
}

TEST(SortEngine, SortsOnlyTheBoundsGiven) {
  const std::vector<int> values{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  std::vector<int32_t> e = Identity(values.size());
  CountingHelper helper{values};
  QuickSort(std::span(e), helper, 2, 6);
  // Both bounds are included and count from 0: elements 2 to 6 are reversed, as their values were
  // descending, and the rest stay.
  EXPECT_EQ(e, (std::vector<int32_t>{0, 1, 6, 5, 4, 3, 2, 7, 8, 9}));
}

// A helper whose answers contradict each other (random, never consistent): the engine stays
// inside the array, ends, and leaves a permutation.
TEST(SortEngine, ContradictoryAnswersEndWithAPermutation) {
  struct Contrary {
    std::mt19937 random{99};
    int maxDepth = 0;
    // Answers -1, 0 or 1 at random, whatever the elements are.
    int Compare(int32_t, int32_t) { return static_cast<int>(random() % 3) - 1; }
    void Swap(int32_t& a, int32_t& b) { std::swap(a, b); }
    void OnNesting(int depth) { maxDepth = std::max(maxDepth, depth); }
  };
  for (int n : {3, 10, 1000, 50000}) {
    std::vector<int32_t> e = Identity(n);
    Contrary helper;
    QuickSort(std::span(e), helper);
    // No order can be expected, so the elements are sorted here only to show that each is still
    // there once.
    std::sort(e.begin(), e.end());
    EXPECT_EQ(e, Identity(n));
    EXPECT_LT(helper.maxDepth, std::log2(n) + 2);
  }
}

TEST(RandomBetween, StaysWithinItsBoundsAndReachesEachValue) {
  SeedRandom(0.25f);
  std::set<int32_t> seen;
  for (int i = 0; i < 10000; ++i) {
    const int32_t r = RandomBetween(-3, 3);
    ASSERT_GE(r, -3);
    ASSERT_LE(r, 3);
    seen.insert(r);
  }
  // From -3 to 3 there are seven values, both ends included.
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(RandomBetween(5, 5), 5);
  for (int i = 0; i < 1000; ++i) {
    // The width of this range does not fit in 32 bits, so it tries the arithmetic at its limit.
    const int32_t r = RandomBetween(INT32_MIN, INT32_MAX);
    ASSERT_GE(r, INT32_MIN);
    const float f = NextRandom();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
}

TEST(RandomBetween, TheSameSeedGivesTheSameSequence) {
  SeedRandom(3600.5f);
  std::vector<float> first(16);
  for (float& f : first) f = NextRandom();
  SeedRandom(3600.5f);
  for (float f : first) EXPECT_EQ(NextRandom(), f);
  const float now = SecondsSinceMidnight();
  EXPECT_GE(now, 0.0f);
  // A day has 86,400 seconds; the bound leaves one second of room.
  EXPECT_LT(now, 86401.0f);
}

}  // namespace
}  // namespace kestrow::query
