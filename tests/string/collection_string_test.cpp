/*
 * Checks a string collection through its public calls and, below them, the store whose slots hold
 * the records, including what a reused slot still contains.
 */
#include "string/collection_string.h"

#include <gtest/gtest.h>

#include "../core/test_stores.h"
#include "../core/test_values.h"

namespace kestrow {
namespace {

using namespace testing;

TEST(CollectionString, StoresAndReturnsCopiesOfStrings) {
  CCollectionString c;
  c.Add(T("one"), *S("K1"), T("t"));
  // The number 2 as a key is kept as the text "2": S("2") finds this item, while L(2) means
  // position 2.
  c.Add(T(""), *L(2));
  // Goes in before position 1, so the order becomes "three", "one", "" and position 2 is "one".
  c.Add(T("three"), *Missing(), TextView(), *L(1));
  EXPECT_EQ(Str(c.Item(*L(2))), "one");
  EXPECT_EQ(Str(c.Item(*S("k1"))), "one");
  EXPECT_EQ(Str(c.Item(*S("2"))), "");
  EXPECT_EQ(Str(c.Tag(*S("K1"))), "t");
  c.LetItem(*S("2"), T(""));
  EXPECT_EQ(Str(c.Key(*L(3))), "2");
  EXPECT_EQ(c.Index(T("2")), 3);
}

TEST(CollectionString, ErrorsCarryItsOwnSource) {
  CCollectionString c;
  c.Add(T("a"), *S("a"));
  EXPECT_EQ(RaisedDescription([&] { c.Item(*S("b")); }, kErrItemNotFound, kSourceCollectionString),
            "Item 'B' not found in this collection");
  RaisedDescription([&] { c.Add(T("x"), *S("A")); }, host::kErrDuplicateKey, kSourceCollectionString);
  RaisedDescription([&] { c.LetMatchCase(true); }, kErrMatchCaseLocked, kSourceCollectionString);
}

TEST(CollectionString, RemovedRecordIsReusedEmpty) {
  StringStore c;
  c.Add(T("a"), *S("a"), T("tag"));
  // Read before the removal, while position 1 still leads to this slot.
  const int32_t slot = c.ResolveIndex(*L(1));
  c.Remove(*L(1));
  EXPECT_TRUE(c.ItemAt(slot).value.Empty());
  EXPECT_TRUE(c.ItemAt(slot).tag.Empty());
  c.Add(T("b"));
  EXPECT_EQ(c.ResolveIndex(*L(1)), slot);
  EXPECT_EQ(Str(c.Tag(*L(1))), "");
}

}  // namespace
}  // namespace kestrow
