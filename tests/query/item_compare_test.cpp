/*
 * Checks how two collection items are ordered, by running two ways of comparing against each
 * other. An ItemComparer converts the values once in Prepare and then compares those forms, while
 * CompareSlots converts both values on each call; their answers must have the same sign. The
 * comparer is given its order, but CompareSlots takes it from the collection's sort state, so each
 * test sets that state to the same order first. Both take slots, not positions, and SlotAt turns
 * one into the other.
 */
#include "query/item_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kestrow.h"
#include "host/safearray.h"
#include "string/collection_string.h"
#include "test_items.h"

namespace kestrow::query {
namespace {

using testing::FakeCallbacks;
using testing::SlotAt;
using testing::TestItem;

// Only the sign of an answer matters to a sort, so the two ways may differ in size.
int Sign(int n) { return n < 0 ? -1 : (n > 0 ? 1 : 0); }
host::Variant S(const char* s) { return host::Variant::String(FromUtf8(s)); }

host::Variant Array() {
  host::SafeArray a = host::SafeArray::Vector(VT_VARIANT, 0, 2);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  // Detach hands the array over to the variant, so the wrapper no longer owns it when it goes out
  // of scope.
  v.parray = a.Detach();
  return host::Variant::Adopt(v);
}

// A Byte array, {62 00}: as text it would be "b".
host::Variant Bytes() {
  host::SafeArray a = host::SafeArray::Vector(VT_UI1, 0, 2);
  static_cast<uint8_t*>(a.Get()->pvData)[0] = 0x62;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = a.Detach();
  return host::Variant::Adopt(v);
}

host::Variant Date(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  v.date = d;
  return host::Variant::Adopt(v);
}

// Pairs of sign and method. Sign 1 is ascending, -1 descending and 0 a collection never sorted;
// method 1 compares as text without regard to case, 0 in binary.
const SortOrder kOrders[] = {{1, 1}, {1, 0}, {-1, 1}, {-1, 0}, {0, 0}};

class ItemCompareTest : public ::testing::Test {
 protected:
  // Adds the value and returns its slot.
  int32_t Add(const host::Variant& value) {
    c.Add(*value);
    return SlotAt(c, c.Count());
  }
  // The reference stays usable after v is gone because the collection holds the same object, so
  // tests can change rank, answer or isItem after adding.
  TestItem& AddItem(const char* text, int rank) {
    const host::Variant v = TestItem::New(text);
    TestItem::Of(v).rank = rank;
    Add(v);
    return TestItem::Of(v);
  }
  int32_t SlotOf(int position) { return SlotAt(c, position); }

  // The answer of a comparer made for order, and of converting each time, which must agree.
  int Both(int32_t a, int32_t b, SortOrder order) {
    // A new comparer is prepared on each call, so it sees items added or changed since the last
    // one. CompareSlots runs after it, so when it asks the callbacks, its request is the last one
    // recorded.
    c.SetSortState(order.sign, order.method);
    ItemComparer<CKestrow> comparer(c, order, &callbacks);
    comparer.Prepare();
    const int byForms = Sign(comparer.Compare(a, b));
    EXPECT_EQ(byForms, Sign(CompareSlots(c, a, b, &callbacks)));
    return byForms;
  }

  CKestrow c;
  FakeCallbacks callbacks;
};

TEST_F(ItemCompareTest, ValuesCompareAsTheirText) {
  const int32_t ten = Add(host::Variant::Long(10));
  const int32_t nine = Add(S("9"));
  const int32_t abc = Add(S("abc"));
  const int32_t upper = Add(S("ABC"));
  const int32_t empty = Add(host::Variant());
  const int32_t yes = Add(host::Variant::Boolean(true));
  const int32_t half = Add(host::Variant::Double(0.5));
  struct Case {
    int32_t a, b;
    SortOrder order;
    int expected;
  };
  const Case cases[] = {
      {ten, nine, {1, 1}, -1},                               // "10" before "9"
      {nine, abc, {1, 0}, -1},                               // digits before letters
      {abc, upper, {1, 1}, 0},                               // text: case does not count
      {abc, upper, {1, 0}, 1},                               // binary: a after A
      {abc, upper, {-1, 0}, -1},                             // descending turns the answer round
      {ten, nine, {-1, 1}, 1},   {empty, nine, {1, 1}, -1},  // Empty is the empty text
      {yes, abc, {1, 0}, -1},                                // "True": binary T before a
      {half, ten, {1, 0}, -1},                               // "0.5" before "10"
      {ten, nine, {0, 0}, 0},                                // never sorted: all equal
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.a) + " " + std::to_string(k.b) + " sign " + std::to_string(k.order.sign) +
                 " method " + std::to_string(k.order.method));
    EXPECT_EQ(Both(k.a, k.b, k.order), k.expected);
  }
}

TEST_F(ItemCompareTest, ValuesWithoutTextCompareEqualToEverything) {
  const int32_t a = Add(S("a"));
  // With isItem off as well, this object has neither a text nor a comparison of its own to offer.
  const host::Variant noDefault = TestItem::New("", false);
  TestItem::Of(noDefault).isItem = false;
  const int32_t without[] = {Add(host::Variant::Null()), Add(Array()), Add(Bytes()), Add(noDefault),
                             Add(host::Variant::Object(nullptr))};
  for (const int32_t w : without) {
    for (const SortOrder order : kOrders) {
      // Such a value equals both "a" and "b" though these differ from each other, so equality here
      // isn't transitive and a sort can't rely on it.
      EXPECT_EQ(Both(w, a, order), 0);
      EXPECT_EQ(Both(a, w, order), 0);
      EXPECT_EQ(Both(w, w, order), 0);
    }
  }
}

TEST_F(ItemCompareTest, TwoItemsAskTheFirstInTheAscendingSense) {
  // Rank and text disagree on purpose: by rank "z" comes first, by text "a" does, so the answer
  // shows which was used.
  TestItem& low = AddItem("z", 1);
  TestItem& high = AddItem("a", 2);
  EXPECT_EQ(Both(SlotOf(1), SlotOf(2), {1, 1}), -1);  // by rank, not by text
  ASSERT_FALSE(callbacks.comparisons.empty());
  EXPECT_EQ(callbacks.comparisons.back().item, &low);
  EXPECT_EQ(callbacks.comparisons.back().other, &high);
  EXPECT_EQ(callbacks.comparisons.back().method, 1);
  // The first item is still the one asked and still answers -1; the comparer turns that into 1 for
  // the descending order.
  EXPECT_EQ(Both(SlotOf(1), SlotOf(2), {-1, 0}), 1);
  EXPECT_EQ(callbacks.comparisons.back().item, &low);
  EXPECT_EQ(callbacks.comparisons.back().method, 0);
  EXPECT_EQ(low.reads + high.reads, 0) << "no text needed";
}

TEST_F(ItemCompareTest, ItemsFallBackToTextWhenTheirComparisonFails) {
  TestItem& item = AddItem("b", 1);
  TestItem& notItem = AddItem("a", 2);
  notItem.isItem = false;
  EXPECT_EQ(Both(SlotOf(1), SlotOf(2), {1, 1}), 1);  // "b" after "a"
  // An answer that cannot be turned round in 16 bits counts as a failure too.
  notItem.isItem = true;
  item.answer = -32768;
  // Ascending, -32768 is used as it stands and gives -1, although by text "b" comes after "a".
  // Only the descending order has to negate it, and 32768 is above the 16-bit maximum of 32767, so
  // there the text decides.
  EXPECT_EQ(Both(SlotOf(1), SlotOf(2), {1, 1}), -1);
  EXPECT_EQ(Both(SlotOf(1), SlotOf(2), {-1, 1}), -1);  // by text, descending: "b" first
  // An item beside a string compares as its text, without asking.
  callbacks.comparisons.clear();
  const int32_t c1 = Add(S("c"));
  EXPECT_EQ(Both(SlotOf(1), c1, {1, 0}), -1);
  EXPECT_TRUE(callbacks.comparisons.empty());
  // Without callbacks, two items compare as text.
  ItemComparer<CKestrow> comparer(c, {1, 0}, nullptr);
  comparer.Prepare();
  EXPECT_EQ(Sign(comparer.Compare(SlotOf(1), SlotOf(2))), 1);
}

// Every pair of a mixed collection, in every order: the forms made once give what converting
// the values each time gives.
TEST_F(ItemCompareTest, FormsAgreeWithConvertingEachTime) {
  // The list mixes pairs that differ only in case, in an accent, in length or in a late character,
  // where a form that keeps too little of the text would give a wrong answer.
  for (const char* s : {"b", "A", "a", "B", "10", "9", "abc", "Abc", "résumé", "resume", "", "straße", "STRASSE",
                        "abcd", "abcde", "abcdf", "ABCDF", "abcdefghijkl", "abcdefghijkm"})
    Add(S(s));
  // The length is passed because the text contains null characters; without it the string would
  // end at the first one and equal "abc".
  Add(host::Variant::String(Text(OLESTR("abc\0"), 4)));
  Add(host::Variant::String(Text(OLESTR("abc\0\0d"), 6)));
  Add(host::Variant::Long(10));
  Add(host::Variant::Double(-2.5));
  Add(host::Variant::Boolean(false));
  Add(Date(45000.25));
  Add(host::Variant());
  Add(host::Variant::Null());
  Add(Array());
  Add(Bytes());
  AddItem("m", 3);
  AddItem("M", 1);
  // This item refuses to be compared, so its pairs with the other items go by text.
  AddItem("a", 2).isItem = false;
  Add(TestItem::New("", false));
  for (const SortOrder order : kOrders) {
    c.SetSortState(order.sign, order.method);
    ItemComparer<CKestrow> comparer(c, order, &callbacks);
    // One Prepare serves all the pairs below, so it must come after the last Add.
    comparer.Prepare();
    for (int i = 1; i <= c.Count(); ++i) {
      for (int j = 1; j <= c.Count(); ++j) {
        SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j) + " method " + std::to_string(order.method));
        // Both directions of each pair and each item with itself are covered, since i and j run
        // over the whole collection.
        EXPECT_EQ(Sign(comparer.Compare(SlotOf(i), SlotOf(j))),
                  Sign(CompareSlots(c, SlotOf(i), SlotOf(j), &callbacks)));
      }
    }
  }
}

TEST(ItemCompareStrings, FormsAgreeWithComparingTheStrings) {
  CCollectionString c;
  const char* values[] = {"b",      "A", "a",  "B",    "10",    "9",     "",           "Résumé",
                          "resume", "ß", "SS", "abcd", "abcde", "ABCDE", "abcdefghij", "abcdefghik"};
  for (const char* s : values) c.Add(FromUtf8(s));
  for (const SortOrder order : kOrders) {
    c.SetSortState(order.sign, order.method);
    // No callbacks are needed, as this collection holds strings and no objects.
    ItemComparer<CCollectionString> comparer(c, order, nullptr);
    comparer.Prepare();
    for (int i = 1; i <= c.Count(); ++i) {
      for (int j = 1; j <= c.Count(); ++j) {
        const int32_t a = SlotAt(c, i);
        const int32_t b = SlotAt(c, j);
        // Positions start at 1 and the array at 0. Multiplying by the sign turns the answer round
        // for descending order and makes it 0 for a collection never sorted.
        const int expected = host::Compare(FromUtf8(values[i - 1]), FromUtf8(values[j - 1]),
                                           static_cast<host::CompareMethod>(order.method)) *
                             order.sign;
        EXPECT_EQ(Sign(comparer.Compare(a, b)), expected) << i << " " << j;
        // Compared without Sign, so for strings CompareSlots must return exactly what the host's
        // comparison times the sign gives.
        EXPECT_EQ(CompareSlots(c, a, b, nullptr), expected) << i << " " << j;
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::query
