/*
 * Exercises CKestrow with VARIANT values: reading by key and by position, replacing a value in
 * place, and keeping copies of what was added. Each test gets its own empty collection from the
 * fixture. Observe takes a snapshot, and comparing one from before a failing call with one from
 * after it shows that nothing changed. Observe adds and removes a probe item itself, so it needs a
 * collection that accepts changes at that moment.
 */
#include "core/kestrow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_values.h"

namespace kestrow {
namespace {

using namespace testing;

// Everything a client can see of a collection, to check that a failed call changed nothing.
struct Observed {
  std::vector<std::string> values, keys, tags;
  std::vector<int32_t> slots;
  int32_t nextSlot;
  bool operator==(const Observed&) const = default;
};

class KestrowTest : public ::testing::Test {
 protected:
  // Adds items "v1".."vn" with keys "k1".."kn".
  void Fill(int n) {
    for (int i = 1; i <= n; ++i) Add(("v" + std::to_string(i)).c_str(), ("k" + std::to_string(i)).c_str());
  }
  void Add(const char* value, const char* key) { c.Add(*S(value), *S(key)); }

  std::vector<std::string> Values() const {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= c.Count(); ++i) out.push_back(Str(c.Item(*L(i))));
    return out;
  }

  Observed Observe() {
    Observed o;
    for (int32_t i = 1; i <= c.Count(); ++i) {
      o.values.push_back(Str(c.Item(*L(i))));
      o.keys.push_back(Str(c.Key(*L(i))));
      o.tags.push_back(Str(c.Tag(*L(i))));
    }
    // The slots are gathered before the probe goes in, or its record would be among them.
    c.VisitInOrder([&](int32_t slot, const CKestrow::Record&) { o.slots.push_back(slot); });
    // The record the next Add takes: add and take it away again.
    c.Add(*S("probe"));
    // Each visit overwrites nextSlot, so the last one visited remains: the probe, which was added
    // at the end.
    c.VisitInOrder([&](int32_t slot, const CKestrow::Record&) { o.nextSlot = slot; });
    // The probe has no key, so it is removed by position. Two snapshots of an unchanged collection
    // are equal only if the record freed here is the one the next Add takes.
    c.Remove(*L(c.Count()));
    return o;
  }

  CKestrow c;
};

TEST_F(KestrowTest, AddAndReadByKeyAndPosition) {
  c.Add(*S("first"), *S("One"), T("tag1"));
  c.Add(*L(42));
  c.Add(*D(2.5), *L(5));  // a numeric key is the string 5
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(Str(c.Item(*S("one"))), "first");
  EXPECT_EQ(Str(c.Item(*S("ONE"))), "first");
  EXPECT_EQ(c.Item(*L(2))->lVal, 42);
  // A string index is a key, so "5" finds the third item although there is no position 5.
  EXPECT_EQ(c.Item(*S("5"))->dblVal, 2.5);
  EXPECT_EQ(Str(c.Key(*L(1))), "One");  // as given, not folded
  EXPECT_EQ(Str(c.Key(*L(2))), "");
  EXPECT_EQ(Str(c.Tag(*L(1))), "tag1");
  EXPECT_EQ(Str(c.Tag(*L(2))), "");
  EXPECT_EQ(c.Index(T("5")), 3);
  EXPECT_EQ(c.Index(T("one")), 1);
}

TEST_F(KestrowTest, ItemLetAndSetKeepKeyTagAndPosition) {
  Fill(2);
  c.LetTag(*L(1), T("t"));
  // The change goes in by key and is read back by position, which shows that both lead to the same
  // item.
  c.LetItem(*S("k1"), *L(7));
  EXPECT_EQ(c.Item(*L(1))->lVal, 7);
  EXPECT_EQ(Str(c.Key(*L(1))), "k1");
  EXPECT_EQ(Str(c.Tag(*L(1))), "t");
  c.SetItem(*L(1), *S("again"));
  EXPECT_EQ(Str(c.Item(*S("k1"))), "again");
  const Observed before = Observe();
  RaisedDescription([&] { c.LetItem(*S("nothere"), *L(1)); }, kErrItemNotFound);
  RaisedDescription([&] { c.LetTag(*Null(), T("x")); }, host::kErrTypeMismatch);
  EXPECT_EQ(Observe(), before);
}

TEST_F(KestrowTest, StoredValuesAreCopies) {
  host::Variant original = S("text");
  double number = 1.25;
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_R8;
  byRef.pdblVal = &number;
  c.Add(*original);
  c.Add(byRef);
  // If the collection had kept the pointer, item 2 would now read 9 and not 1.25.
  number = 9;
  original = S("changed");
  EXPECT_EQ(Str(c.Item(*L(1))), "text");
  EXPECT_EQ(c.Item(*L(2)).Type(), VT_R8);  // stored as the value referred to
  EXPECT_EQ(c.Item(*L(2))->dblVal, 1.25);
}

}  // namespace
}  // namespace kestrow
