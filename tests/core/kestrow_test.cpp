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
      o.slots.push_back(c.ResolveIndex(*L(i)));
    }
    // The record the next Add takes: add and take it away again.
    c.Add(*S("probe"));
    o.nextSlot = c.ResolveIndex(*L(c.Count()));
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
  EXPECT_EQ(c.Item(*S("5"))->dblVal, 2.5);
  EXPECT_EQ(Str(c.Key(*L(1))), "One");  // as given, not folded
  EXPECT_EQ(Str(c.Key(*L(2))), "");
  EXPECT_EQ(Str(c.Tag(*L(1))), "tag1");
  EXPECT_EQ(Str(c.Tag(*L(2))), "");
  EXPECT_EQ(c.Index(T("5")), 3);
  EXPECT_EQ(c.Index(T("one")), 1);
}

TEST_F(KestrowTest, StringIndexIsAlwaysAKey) {
  Fill(2);
  EXPECT_EQ(RaisedDescription([&] { c.Item(*S("2")); }, kErrItemNotFound), "Item '2' not found in this collection");
  EXPECT_EQ(Str(c.Item(*L(2))), "v2");
  c.Add(*S("digits"), *S("2"));
  EXPECT_EQ(Str(c.Item(*S("2"))), "digits");
  // A string passed by reference, directly or through a VARIANT, is a key too.
  host::Bstr key(T("k1"));
  BSTR raw = key.Get();
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_BSTR;
  byRef.pbstrVal = &raw;
  EXPECT_EQ(Str(c.Item(byRef)), "v1");
  host::Variant inner = S("k2");
  VARIANT byVariant;
  byVariant.vt = VT_BYREF | VT_VARIANT;
  byVariant.pvarVal = inner.Get();
  EXPECT_EQ(Str(c.Item(byVariant)), "v2");
}

TEST_F(KestrowTest, MissingKeyReportsTheFoldedKey) {
  Fill(1);
  EXPECT_EQ(RaisedDescription([&] { c.Item(*S("abc")); }, kErrItemNotFound), "Item 'ABC' not found in this collection");
  c.Clear();
  c.LetMatchCase(true);
  EXPECT_EQ(RaisedDescription([&] { c.Item(*S("abc")); }, kErrItemNotFound), "Item 'abc' not found in this collection");
}

TEST_F(KestrowTest, PositionsRoundHalfToEvenAndOtherKindsAreRefused) {
  Fill(4);
  EXPECT_EQ(Str(c.Item(*D(2.5))), "v2");
  EXPECT_EQ(Str(c.Item(*D(3.5))), "v4");
  EXPECT_EQ(Str(c.Item(*D(0.6))), "v1");
  EXPECT_EQ(Str(c.Item(*S("k3"))), "v3");
  host::Variant integer = host::Variant::Integer(3);
  EXPECT_EQ(Str(c.Item(*integer)), "v3");
  for (const host::Variant& bad : {B(true), Empty(), Null(), Missing()})
    RaisedDescription([&] { c.Item(*bad); }, host::kErrTypeMismatch);
  for (int32_t n : {0, -1, 5})
    EXPECT_EQ(RaisedDescription([&] { c.Item(*L(n)); }, kErrItemNotFound),
              "Item '" + std::to_string(n) + "' not found in this collection");
  RaisedDescription([&] { c.Item(*D(3e9)); }, host::kErrTypeMismatch);
}

TEST_F(KestrowTest, CaseOfKeysFollowsMatchCase) {
  Add("a", "Abc");
  RaisedDescription([&] { Add("b", "aBC"); }, host::kErrDuplicateKey);
  c.Clear();
  c.LetMatchCase(true);
  Add("a", "Abc");
  Add("b", "aBC");
  EXPECT_EQ(Str(c.Item(*S("aBC"))), "b");
  RaisedDescription([&] { c.Item(*S("ABC")); }, kErrItemNotFound);
}

TEST_F(KestrowTest, AddBeforeAndAfter) {
  Fill(2);
  c.Add(*S("front"), *Missing(), TextView(), *L(1));
  c.Add(*S("back"), *Missing(), TextView(), *Missing(), *L(c.Count()));
  c.Add(*S("mid"), *Missing(), TextView(), *S("k2"));
  c.Add(*S("after1"), *Missing(), TextView(), *Missing(), *S("k1"));
  EXPECT_EQ(Values(), (std::vector<std::string>{"front", "v1", "after1", "mid", "v2", "back"}));
  RaisedDescription([&] { c.Add(*S("x"), *Missing(), TextView(), *L(c.Count() + 1)); }, kErrItemNotFound);
}

TEST_F(KestrowTest, FailedAddChangesNothingAndChecksInOrder) {
  Fill(3);
  const Observed before = Observe();
  // Both Before and After: 5, before the duplicate key is looked at.
  RaisedDescription([&] { c.Add(*S("x"), *S("k1"), TextView(), *L(1), *L(2)); }, host::kErrInvalidCall);
  // A duplicate key: 457 even when Before names a missing item.
  RaisedDescription([&] { c.Add(*S("x"), *S("K1"), TextView(), *S("nothere")); }, host::kErrDuplicateKey);
  // A new key with a missing Before: 8001, and the key stays free.
  RaisedDescription([&] { c.Add(*S("x"), *S("new"), TextView(), *S("nothere")); }, kErrItemNotFound);
  // Before naming the very key being added: it is not registered yet.
  RaisedDescription([&] { c.Add(*S("x"), *S("new"), TextView(), *Missing(), *S("new")); }, kErrItemNotFound);
  RaisedDescription([&] { c.Add(*S("x"), *S("new"), TextView(), *B(true)); }, host::kErrTypeMismatch);
  // A key with no string form.
  try {
    c.Add(*S("x"), *Null());
    ADD_FAILURE();
  } catch (const host::Error& e) {
    EXPECT_EQ(e.Number(), host::kErrTypeMismatch);
  }
  EXPECT_EQ(Observe(), before);
  EXPECT_FALSE(c.Exists(*S("new")));
}

TEST_F(KestrowTest, EmptyKeyIsAKeyLikeAnyOther) {
  c.Add(*S("a"), *Empty());
  EXPECT_TRUE(c.Exists(*S("")));
  RaisedDescription([&] { c.Add(*S("b"), *S("")); }, host::kErrDuplicateKey);
  EXPECT_EQ(Str(c.Item(*S(""))), "a");
  EXPECT_TRUE(c.HasKey(c.ResolveIndex(*L(1))));
}

// A registration belongs to the item it names: a keyless item never takes or drops another
// item's registration of the empty key.
TEST_F(KestrowTest, EmptyKeyRegistrationBelongsToItsOwner) {
  c.Add(*S("keyless1"));
  c.Add(*S("owner"), *S(""));
  c.Add(*S("keyless2"));
  EXPECT_FALSE(c.HasKey(c.ResolveIndex(*L(1))));
  EXPECT_TRUE(c.HasKey(c.ResolveIndex(*L(2))));
  EXPECT_FALSE(c.HasKey(c.ResolveIndex(*L(3))));
  c.Remove(*L(1));
  EXPECT_EQ(Str(c.Item(*S(""))), "owner");
  c.LetKey(*L(2), T("renamed"));  // re-keying the keyless item keeps the owner's key
  EXPECT_EQ(Str(c.Item(*S(""))), "owner");
  EXPECT_EQ(Str(c.Item(*S("renamed"))), "keyless2");
  c.Remove(*S(""));
  EXPECT_FALSE(c.Exists(*S("")));
  EXPECT_TRUE(c.Exists(*S("renamed")));
}

TEST_F(KestrowTest, Exists) {
  Fill(2);
  EXPECT_TRUE(c.Exists(*S("K1")));
  EXPECT_FALSE(c.Exists(*S("2")));
  EXPECT_FALSE(c.Exists(*S("")));
  EXPECT_TRUE(c.Exists(*L(2)));
  EXPECT_TRUE(c.Exists(*D(1.5)));
  EXPECT_FALSE(c.Exists(*D(0.6)));  // the number itself counts, not its rounded position
  EXPECT_FALSE(c.Exists(*L(0)));
  EXPECT_FALSE(c.Exists(*L(3)));
  for (const host::Variant& bad : {B(true), Empty(), Null()})
    RaisedDescription([&] { c.Exists(*bad); }, host::kErrTypeMismatch);
}

TEST_F(KestrowTest, Index) {
  Fill(3);
  EXPECT_EQ(c.Index(T("k1")), 1);
  EXPECT_EQ(c.Index(T("k3")), 3);
  EXPECT_EQ(RaisedDescription([&] { c.Index(T("k9")); }, kErrItemNotFound), "Item 'K9' not found in this collection");
}

TEST_F(KestrowTest, ItemLetAndSetKeepKeyTagAndPosition) {
  Fill(2);
  c.LetTag(*L(1), T("t"));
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
  number = 9;
  original = S("changed");
  EXPECT_EQ(Str(c.Item(*L(1))), "text");
  EXPECT_EQ(c.Item(*L(2)).Type(), VT_R8);  // stored as the value referred to
  EXPECT_EQ(c.Item(*L(2))->dblVal, 1.25);
}

TEST_F(KestrowTest, KeyLet) {
  Fill(3);
  c.LetKey(*L(2), T("Two"));
  EXPECT_FALSE(c.Exists(*S("k2")));
  EXPECT_EQ(Str(c.Item(*S("two"))), "v2");
  EXPECT_EQ(Str(c.Key(*L(2))), "Two");
  const Observed before = Observe();
  RaisedDescription([&] { c.LetKey(*L(2), T("TWO")); }, host::kErrDuplicateKey);  // its own key, other case
  RaisedDescription([&] { c.LetKey(*L(2), T("k1")); }, host::kErrDuplicateKey);
  RaisedDescription([&] { c.LetKey(*L(9), T("k1")); }, kErrItemNotFound);  // the index is resolved first
  EXPECT_EQ(Observe(), before);
  c.Add(*S("keyless"));
  c.LetKey(*L(4), T(""));  // an empty key is a key like any other
  EXPECT_EQ(Str(c.Item(*S(""))), "keyless");
}

TEST_F(KestrowTest, Move) {
  Fill(4);
  c.Move(*L(1), *Missing(), *L(4));
  EXPECT_EQ(Values(), (std::vector<std::string>{"v2", "v3", "v4", "v1"}));
  c.Move(*S("k1"), *L(1));
  EXPECT_EQ(Values(), (std::vector<std::string>{"v1", "v2", "v3", "v4"}));
  c.Move(*L(4), *Missing(), *L(1));
  EXPECT_EQ(Values(), (std::vector<std::string>{"v1", "v4", "v2", "v3"}));
  c.Move(*L(2), *L(2));  // before itself: nothing
  c.Move(*L(2), *Missing(), *S("k4"));
  EXPECT_EQ(Values(), (std::vector<std::string>{"v1", "v4", "v2", "v3"}));
  // The target is resolved in the order before the move.
  c.Move(*L(1), *L(4));
  EXPECT_EQ(Values(), (std::vector<std::string>{"v4", "v2", "v1", "v3"}));
  const Observed before = Observe();
  RaisedDescription([&] { c.Move(*L(1)); }, host::kErrInvalidCall);
  RaisedDescription([&] { c.Move(*L(1), *L(2), *L(3)); }, host::kErrInvalidCall);
  RaisedDescription([&] { c.Move(*L(9)); }, kErrItemNotFound);  // the index before the arguments
  RaisedDescription([&] { c.Move(*L(1), *S("nothere")); }, kErrItemNotFound);
  EXPECT_EQ(Observe(), before);
}

TEST_F(KestrowTest, MoveOfTwoItemsKeepsEndsRight) {
  Fill(2);
  c.Move(*L(2), *Missing(), *L(1));  // the last after the first: same order
  EXPECT_EQ(Values(), (std::vector<std::string>{"v1", "v2"}));
  c.Move(*L(1), *Missing(), *L(2));
  EXPECT_EQ(Values(), (std::vector<std::string>{"v2", "v1"}));
  EXPECT_EQ(c.ItemAt(c.FirstItem()).prev, 0);
  EXPECT_EQ(c.LastItem(), c.ResolveIndex(*S("k1")));
  c.Add(*S("v3"));
  EXPECT_EQ(Values(), (std::vector<std::string>{"v2", "v1", "v3"}));
}

TEST_F(KestrowTest, RemoveKeepsEndsAndCount) {
  Fill(4);
  c.Remove(*L(1));
  c.Remove(*S("k4"));
  EXPECT_EQ(Values(), (std::vector<std::string>{"v2", "v3"}));
  EXPECT_EQ(Str(c.Item(*L(2))), "v3");
  EXPECT_FALSE(c.Exists(*S("k1")));
  c.Remove(*L(2));
  c.Remove(*L(1));
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.LastItem(), 0);
  c.Add(*S("only"));
  EXPECT_EQ(c.FirstItem(), c.LastItem());
  EXPECT_EQ(Values(), (std::vector<std::string>{"only"}));
  RaisedDescription([&] { c.Remove(*L(2)); }, kErrItemNotFound);
}

TEST_F(KestrowTest, ClearKeepsSettingsAndFlags) {
  Fill(3);
  c.LetEnumDirection(1);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.EnumDirection(), 1);
  EXPECT_FALSE(c.Exists(*S("k1")));
  Fill(1);
  EXPECT_EQ(Values(), (std::vector<std::string>{"v1"}));
}

TEST_F(KestrowTest, Flags) {
  Fill(1);
  c.LetMatchCase(false);  // its current value: allowed with items
  RaisedDescription([&] { c.LetMatchCase(true); }, kErrMatchCaseLocked);
  EXPECT_FALSE(c.MatchCase());
  c.Clear();
  c.LetMatchCase(true);
  EXPECT_TRUE(c.MatchCase());

  c.LetEnumDirection(1);
  c.LetEnumDirection(1);
  EXPECT_EQ(c.EnumDirection(), 1);
  for (int32_t bad : {2, -1}) RaisedDescription([&] { c.LetEnumDirection(bad); }, host::kErrInvalidCall);
  EXPECT_EQ(c.EnumDirection(), 1);
}

}  // namespace
}  // namespace kestrow
