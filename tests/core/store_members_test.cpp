// The members both collection classes share, run against each of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kestrow.h"
#include "string/collection_string.h"
#include "test_stores.h"
#include "test_values.h"

namespace kestrow {
namespace {

using namespace testing;

// How a test reaches the values of each class: strings in a VARIANT, or strings.
template <class C>
struct Flavour;

// Values of this class travel as VARIANTs. S(value) makes a temporary that lives to the end of the
// full expression, so handing the dereferenced VARIANT to Add is valid for the length of that
// call.
template <>
struct Flavour<KestrowStore> {
  static constexpr const OLECHAR* kSource = kSourceKestrow;
  static void Add(KestrowStore& c, const char* value, const VARIANT& key, TextView tag, const VARIANT& before,
                  const VARIANT& after) {
    c.Add(*S(value), key, tag, before, after);
  }
  static std::string Item(const KestrowStore& c, const VARIANT& index) { return Str(c.Item(index)); }
  static host::Variant Make(const char* value) { return S(value); }
  // The address of the characters, not their content: comparing it before and after a call tells a
  // moved string from an equal copy. bstrVal is read without looking at the variant's type, so the
  // value must hold a string.
  static const void* Data(const host::Variant& value) { return value->bstrVal; }
};

// Values of this class are plain strings: Add takes a view of the text, while Make returns an
// owning Bstr, because AddTaking needs an object it can empty.
template <>
struct Flavour<StringStore> {
  static constexpr const OLECHAR* kSource = kSourceCollectionString;
  static void Add(StringStore& c, const char* value, const VARIANT& key, TextView tag, const VARIANT& before,
                  const VARIANT& after) {
    c.Add(T(value), key, tag, before, after);
  }
  static std::string Item(const StringStore& c, const VARIANT& index) { return Str(c.Item(index)); }
  static host::Bstr Make(const char* value) { return host::Bstr(T(value)); }
  static const void* Data(const host::Bstr& value) { return value.Get(); }
};

// Everything a client can see of a collection, to check that a failed call changed nothing.
struct Observed {
  // Parallel lists: element 0 of each belongs to position 1.
  std::vector<std::string> values, keys, tags;
  // Record numbers by position. They catch a failed call that leaves the same texts in the same
  // order but in other records.
  std::vector<int32_t> slots;
  // The record a further Add would use, so a refused Add that used up a free record still shows as
  // a difference.
  int32_t nextSlot;
  bool operator==(const Observed&) const = default;
};

// The fixture for both classes. Its base depends on the type parameter, so test bodies must reach
// members through this->.
template <class C>
class StoreMembers : public ::testing::Test {
 protected:
  static const OLECHAR* Source() { return Flavour<C>::kSource; }

  // With the defaults the item has no key and no tag and goes to the end. A missing key differs
  // from an empty one, which is registered like any other.
  void AddValue(const char* value, const VARIANT& key = core::MissingArgument(), TextView tag = {},
                const VARIANT& before = core::MissingArgument(), const VARIANT& after = core::MissingArgument()) {
    Flavour<C>::Add(c, value, key, tag, before, after);
  }
  std::string Item(const VARIANT& index) const { return Flavour<C>::Item(c, index); }

  // Adds items "v1".."vn" with keys "k1".."kn".
  void Fill(int n) {
    // Keys start at "k1" on each call, so a second Fill needs a Clear first, or "k1" raises the
    // duplicate key error.
    for (int i = 1; i <= n; ++i) Add(("v" + std::to_string(i)).c_str(), ("k" + std::to_string(i)).c_str());
  }
  void Add(const char* value, const char* key) { AddValue(value, *S(key)); }

  std::vector<std::string> Values() const {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= c.Count(); ++i) out.push_back(Item(*L(i)));
    return out;
  }

  // Not const, since it adds a probe item and removes it. The probe has no key, so it can't clash
  // with one in use. Don't call this while a GuardChanges guard is alive, because adding is
  // refused then. Comparing two results relies on the removed probe's record being the one taken
  // next time.
  Observed Observe() {
    Observed o;
    for (int32_t i = 1; i <= c.Count(); ++i) {
      o.values.push_back(Item(*L(i)));
      o.keys.push_back(Str(c.Key(*L(i))));
      o.tags.push_back(Str(c.Tag(*L(i))));
      o.slots.push_back(c.ResolveIndex(*L(i)));
    }
    // The record the next Add takes: add and take it away again.
    AddValue("probe");
    // The probe went to the end, so its position is Count. Its record must be read before the
    // Remove below.
    o.nextSlot = c.ResolveIndex(*L(c.Count()));
    c.Remove(*L(c.Count()));
    return o;
  }

  C c;
};

using Classes = ::testing::Types<KestrowStore, StringStore>;
TYPED_TEST_SUITE(StoreMembers, Classes);

TYPED_TEST(StoreMembers, StringIndexIsAlwaysAKey) {
  this->Fill(2);
  // Position 2 exists here, but the string "2" is looked up as a key and there is none yet. The
  // number 2 finds "v2", and once a key "2" is added the string finds that item instead.
  EXPECT_EQ(RaisedDescription([&] { this->c.Item(*S("2")); }, kErrItemNotFound, this->Source()),
            "Item '2' not found in this collection");
  EXPECT_EQ(this->Item((*L(2))), "v2");
  this->AddValue("digits", *S("2"));
  EXPECT_EQ(this->Item((*S("2"))), "digits");
  // A string passed by reference, directly or through a VARIANT, is a key too.
  host::Bstr key(T("k1"));
  // pbstrVal needs the address of a BSTR variable, hence the local. The key object still owns the
  // string; byRef is a plain VARIANT that frees nothing, and both locals must outlive the lookup.
  BSTR raw = key.Get();
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_BSTR;
  byRef.pbstrVal = &raw;
  EXPECT_EQ(this->Item((byRef)), "v1");
  host::Variant inner = S("k2");
  VARIANT byVariant;
  byVariant.vt = VT_BYREF | VT_VARIANT;
  byVariant.pvarVal = inner.Get();
  EXPECT_EQ(this->Item((byVariant)), "v2");
}

TYPED_TEST(StoreMembers, MissingKeyReportsTheFoldedKey) {
  this->Fill(1);
  EXPECT_EQ(RaisedDescription([&] { this->c.Item(*S("abc")); }, kErrItemNotFound, this->Source()),
            "Item 'ABC' not found in this collection");
  // MatchCase can't be changed while items are present, so the collection is emptied first. From
  // then on the message quotes the key as it was given.
  this->c.Clear();
  this->c.LetMatchCase(true);
  EXPECT_EQ(RaisedDescription([&] { this->c.Item(*S("abc")); }, kErrItemNotFound, this->Source()),
            "Item 'abc' not found in this collection");
}

TYPED_TEST(StoreMembers, PositionsRoundHalfToEvenAndOtherKindsAreRefused) {
  this->Fill(4);
  // A half goes to the even neighbour: 2.5 gives position 2 and 3.5 gives 4. Other fractions go to
  // the nearest whole number, so 0.6 gives 1.
  EXPECT_EQ(this->Item((*D(2.5))), "v2");
  EXPECT_EQ(this->Item((*D(3.5))), "v4");
  EXPECT_EQ(this->Item((*D(0.6))), "v1");
  EXPECT_EQ(this->Item((*S("k3"))), "v3");
  host::Variant integer = host::Variant::Integer(3);
  EXPECT_EQ(this->Item((*integer)), "v3");
  // These kinds are neither a key nor a number. Empty is refused as an index although Add accepts
  // it as the key "".
  for (const host::Variant& bad : {B(true), Empty(), Null(), Missing()})
    RaisedDescription([&] { this->c.Item(*bad); }, host::kErrTypeMismatch, this->Source());
  // Numbers of a valid kind but outside 1..4 raise "not found", with the number in the message.
  for (int32_t n : {0, -1, 5})
    EXPECT_EQ(RaisedDescription([&] { this->c.Item(*L(n)); }, kErrItemNotFound, this->Source()),
              "Item '" + std::to_string(n) + "' not found in this collection");
  // 3e9 is beyond the largest 32-bit signed integer, 2147483647, and is expected to raise a type
  // mismatch instead of "not found".
  RaisedDescription([&] { this->c.Item(*D(3e9)); }, host::kErrTypeMismatch, this->Source());
}

TYPED_TEST(StoreMembers, CaseOfKeysFollowsMatchCase) {
  this->Add("a", "Abc");
  RaisedDescription([&] { this->Add("b", "aBC"); }, host::kErrDuplicateKey, this->Source());
  this->c.Clear();
  this->c.LetMatchCase(true);
  this->Add("a", "Abc");
  this->Add("b", "aBC");
  EXPECT_EQ(this->Item((*S("aBC"))), "b");
  RaisedDescription([&] { this->c.Item(*S("ABC")); }, kErrItemNotFound, this->Source());
}

TYPED_TEST(StoreMembers, AddBeforeAndAfter) {
  this->Fill(2);
  // Each anchor refers to the order at the time of its call. From v1 v2 the list becomes front v1
  // v2, then front v1 v2 back, then "mid" goes before k2 and "after1" directly behind k1.
  this->AddValue("front", *Missing(), TextView(), *L(1));
  this->AddValue("back", *Missing(), TextView(), *Missing(), *L(this->c.Count()));
  this->AddValue("mid", *Missing(), TextView(), *S("k2"));
  this->AddValue("after1", *Missing(), TextView(), *Missing(), *S("k1"));
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"front", "v1", "after1", "mid", "v2", "back"}));
  // One past the end is not a way to append: with six items, Before 7 names no item and raises.
  RaisedDescription([&] { this->AddValue("x", *Missing(), TextView(), *L(this->c.Count() + 1)); }, kErrItemNotFound,
                    this->Source());
}

TYPED_TEST(StoreMembers, FailedAddChangesNothingAndChecksInOrder) {
  this->Fill(3);
  const Observed before = this->Observe();
  // Both Before and After: 5, before the duplicate key is looked at.
  RaisedDescription([&] { this->AddValue("x", *S("k1"), TextView(), *L(1), *L(2)); }, host::kErrInvalidCall,
                    this->Source());
  // A duplicate key: 457 even when Before names a missing item.
  RaisedDescription([&] { this->AddValue("x", *S("K1"), TextView(), *S("nothere")); }, host::kErrDuplicateKey,
                    this->Source());
  // A new key with a missing Before: 8001, and the key stays free.
  RaisedDescription([&] { this->AddValue("x", *S("new"), TextView(), *S("nothere")); }, kErrItemNotFound,
                    this->Source());
  // Before naming the very key being added: it is not registered yet.
  RaisedDescription([&] { this->AddValue("x", *S("new"), TextView(), *Missing(), *S("new")); }, kErrItemNotFound,
                    this->Source());
  RaisedDescription([&] { this->AddValue("x", *S("new"), TextView(), *B(true)); }, host::kErrTypeMismatch,
                    this->Source());
  // A key with no string form.
  try {
    // Caught by hand because just the error number is checked here, not the source that
    // RaisedDescription also takes.
    this->AddValue("x", *Null());
    ADD_FAILURE();
  } catch (const host::Error& e) {
    EXPECT_EQ(e.Number(), host::kErrTypeMismatch);
  }
  // One comparison covers all the refused calls above, including whether any of them used up a
  // record.
  EXPECT_EQ(this->Observe(), before);
  EXPECT_FALSE(this->c.Exists(*S("new")));
}

// AddTaking adds the caller's value and key themselves, not copies of them, and takes them only
// when it adds: a duplicate key or a guarded collection leaves both with the caller.
TYPED_TEST(StoreMembers, AddTakingMovesTheArgumentsInOnlyWhenItAdds) {
  using F = Flavour<TypeParam>;
  this->Fill(1);
  auto value = F::Make("taken");
  host::Bstr key(T("K2"));
  // Both addresses are noted before the call, since afterwards the two arguments are expected to
  // hold null.
  const void* const valueData = F::Data(value);
  const BSTR keyData = key.Get();
  this->c.AddTaking(value, &key, T("tag"));
  EXPECT_EQ(F::Data(value), nullptr);
  EXPECT_EQ(key.Get(), nullptr);
  this->c.VisitInOrder([&](int32_t, const typename TypeParam::Record& item) {
    // The record keeps the key as spelled by the caller, so "K2" is compared exactly, although a
    // lookup of "k2" finds it too.
    if (Str(item.key) != "K2") return;
    EXPECT_EQ(F::Data(item.value), valueData);
    EXPECT_EQ(item.key.Get(), keyData);
  });

  auto refused = F::Make("refused");
  host::Bstr duplicate(T("k1"));
  const Observed before = this->Observe();
  RaisedDescription([&] { this->c.AddTaking(refused, &duplicate); }, host::kErrDuplicateKey, this->Source());
  {
    // The block ends the guard before Observe runs; its probe Add would otherwise be refused.
    const auto guard = this->c.GuardChanges();
    RaisedDescription([&] { this->c.AddTaking(refused, nullptr); }, host::kErrArrayLocked, this->Source());
  }
  EXPECT_EQ(this->Observe(), before);
  EXPECT_EQ(Str(refused), "refused");
  EXPECT_EQ(Str(duplicate), "k1");

  // The value refused twice above is now accepted, with a null key pointer meaning no key. HasKey
  // below confirms that for position 3.
  this->c.AddTaking(refused, nullptr);
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v1", "taken", "refused"}));
  EXPECT_EQ(Str(this->c.Tag(*S("k2"))), "tag");
  EXPECT_FALSE(this->c.HasKey(this->c.ResolveIndex(*L(3))));
  EXPECT_EQ(this->c.CheckInvariants(), "");
}

TYPED_TEST(StoreMembers, EmptyKeyIsAKeyLikeAnyOther) {
  // An Empty variant given as a key becomes the string "" and is registered; a missing argument is
  // what leaves an item without a key.
  this->AddValue("a", *Empty());
  EXPECT_TRUE(this->c.Exists(*S("")));
  RaisedDescription([&] { this->AddValue("b", *S("")); }, host::kErrDuplicateKey, this->Source());
  EXPECT_EQ(this->Item((*S(""))), "a");
  EXPECT_TRUE(this->c.HasKey(this->c.ResolveIndex(*L(1))));
}

// A registration belongs to the item it names: a keyless item never takes or drops another
// item's registration of the empty key.
TYPED_TEST(StoreMembers, EmptyKeyRegistrationBelongsToItsOwner) {
  this->AddValue("keyless1");
  this->AddValue("owner", *S(""));
  this->AddValue("keyless2");
  // A keyless record and one keyed "" both hold an empty key text, so HasKey is what tells them
  // apart.
  EXPECT_FALSE(this->c.HasKey(this->c.ResolveIndex(*L(1))));
  EXPECT_TRUE(this->c.HasKey(this->c.ResolveIndex(*L(2))));
  EXPECT_FALSE(this->c.HasKey(this->c.ResolveIndex(*L(3))));
  // The owner moves up to position 1 and keyless2 to position 2, which is the item LetKey
  // addresses next.
  this->c.Remove(*L(1));
  EXPECT_EQ(this->Item((*S(""))), "owner");
  this->c.LetKey(*L(2), T("renamed"));  // re-keying the keyless item keeps the owner's key
  EXPECT_EQ(this->Item((*S(""))), "owner");
  EXPECT_EQ(this->Item((*S("renamed"))), "keyless2");
  this->c.Remove(*S(""));
  EXPECT_FALSE(this->c.Exists(*S("")));
  EXPECT_TRUE(this->c.Exists(*S("renamed")));
}

TYPED_TEST(StoreMembers, Exists) {
  this->Fill(2);
  EXPECT_TRUE(this->c.Exists(*S("K1")));
  EXPECT_FALSE(this->c.Exists(*S("2")));
  EXPECT_FALSE(this->c.Exists(*S("")));
  EXPECT_TRUE(this->c.Exists(*L(2)));
  // With two items, 1.5 lies within 1..2 and counts as present.
  EXPECT_TRUE(this->c.Exists(*D(1.5)));
  EXPECT_FALSE(this->c.Exists(*D(0.6)));  // the number itself counts, not its rounded position
  EXPECT_FALSE(this->c.Exists(*L(0)));
  EXPECT_FALSE(this->c.Exists(*L(3)));
  // A kind that can't be an index raises here too, instead of giving false.
  for (const host::Variant& bad : {B(true), Empty(), Null()})
    RaisedDescription([&] { this->c.Exists(*bad); }, host::kErrTypeMismatch, this->Source());
}

TYPED_TEST(StoreMembers, Index) {
  this->Fill(3);
  EXPECT_EQ(this->c.Index(T("k1")), 1);
  EXPECT_EQ(this->c.Index(T("k3")), 3);
  EXPECT_EQ(RaisedDescription([&] { this->c.Index(T("k9")); }, kErrItemNotFound, this->Source()),
            "Item 'K9' not found in this collection");
}

TYPED_TEST(StoreMembers, KeyLet) {
  this->Fill(3);
  // The old key is released and the new one registered. Lookup ignores case, while Key returns
  // "Two" as it was given.
  this->c.LetKey(*L(2), T("Two"));
  EXPECT_FALSE(this->c.Exists(*S("k2")));
  EXPECT_EQ(this->Item((*S("two"))), "v2");
  EXPECT_EQ(Str(this->c.Key(*L(2))), "Two");
  const Observed before = this->Observe();
  RaisedDescription([&] { this->c.LetKey(*L(2), T("TWO")); }, host::kErrDuplicateKey,
                    this->Source());  // its own key, other case
  RaisedDescription([&] { this->c.LetKey(*L(2), T("k1")); }, host::kErrDuplicateKey, this->Source());
  RaisedDescription([&] { this->c.LetKey(*L(9), T("k1")); }, kErrItemNotFound,
                    this->Source());  // the index is resolved first
  EXPECT_EQ(this->Observe(), before);
  // This fourth item starts without a key, so LetKey gives it its first one instead of replacing
  // one.
  this->AddValue("keyless");
  this->c.LetKey(*L(4), T(""));  // an empty key is a key like any other
  EXPECT_EQ(this->Item((*S(""))), "keyless");
}

TYPED_TEST(StoreMembers, Move) {
  this->Fill(4);
  // Positions count the moved item as still in its old place: v1 goes behind position 4, v4, and
  // so becomes the last.
  this->c.Move(*L(1), *Missing(), *L(4));
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v2", "v3", "v4", "v1"}));
  this->c.Move(*S("k1"), *L(1));
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v1", "v2", "v3", "v4"}));
  this->c.Move(*L(4), *Missing(), *L(1));
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v1", "v4", "v2", "v3"}));
  this->c.Move(*L(2), *L(2));  // before itself: nothing
  // Position 2 holds v4, whose key is k4, so this asks to put an item after itself and changes
  // nothing.
  this->c.Move(*L(2), *Missing(), *S("k4"));
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v1", "v4", "v2", "v3"}));
  // The target is resolved in the order before the move.
  this->c.Move(*L(1), *L(4));
  // From v1 v4 v2 v3, target 4 is v3, so v1 lands just before it. Had v1 been taken out first,
  // three items would remain and position 4 would name none.
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v4", "v2", "v1", "v3"}));
  const Observed before = this->Observe();
  // Exactly one of Before and After must be given; neither is as invalid as both.
  RaisedDescription([&] { this->c.Move(*L(1)); }, host::kErrInvalidCall, this->Source());
  RaisedDescription([&] { this->c.Move(*L(1), *L(2), *L(3)); }, host::kErrInvalidCall, this->Source());
  RaisedDescription([&] { this->c.Move(*L(9)); }, kErrItemNotFound, this->Source());  // the index before the arguments
  RaisedDescription([&] { this->c.Move(*L(1), *S("nothere")); }, kErrItemNotFound, this->Source());
  EXPECT_EQ(this->Observe(), before);
}

// With two items, each is an end of the list and the other's neighbour, so a single move has to
// change the first item, the last item and the links between them together.
TYPED_TEST(StoreMembers, MoveOfTwoItemsKeepsEndsRight) {
  this->Fill(2);
  this->c.Move(*L(2), *Missing(), *L(1));  // the last after the first: same order
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v1", "v2"}));
  this->c.Move(*L(1), *Missing(), *L(2));
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v2", "v1"}));
  // A prev of 0 marks the first item; a stale link from before the move would show here.
  EXPECT_EQ(this->c.ItemAt(this->c.FirstItem()).prev, 0);
  EXPECT_EQ(this->c.LastItem(), this->c.ResolveIndex(*S("k1")));
  // Appending starts from the last item, so a wrong end would put v3 in the wrong place or lose
  // it.
  this->AddValue("v3");
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v2", "v1", "v3"}));
}

TYPED_TEST(StoreMembers, RemoveKeepsEndsAndCount) {
  this->Fill(4);
  this->c.Remove(*L(1));
  this->c.Remove(*S("k4"));
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v2", "v3"}));
  EXPECT_EQ(this->Item((*L(2))), "v3");
  EXPECT_FALSE(this->c.Exists(*S("k1")));
  // Removed from the back, so that position 1 still names the remaining item.
  this->c.Remove(*L(2));
  this->c.Remove(*L(1));
  EXPECT_EQ(this->c.Count(), 0);
  // 0 stands for "no item", as record numbers in use are never 0.
  EXPECT_EQ(this->c.LastItem(), 0);
  this->AddValue("only");
  EXPECT_EQ(this->c.FirstItem(), this->c.LastItem());
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"only"}));
  RaisedDescription([&] { this->c.Remove(*L(2)); }, kErrItemNotFound, this->Source());
}

TYPED_TEST(StoreMembers, ClearKeepsSettingsAndFlags) {
  this->Fill(3);
  this->c.LetEnumDirection(1);
  this->c.Clear();
  EXPECT_EQ(this->c.Count(), 0);
  EXPECT_EQ(this->c.EnumDirection(), 1);
  EXPECT_FALSE(this->c.Exists(*S("k1")));
  // Fill uses "k1" again, which would raise a duplicate key error if Clear had left the old
  // registration behind.
  this->Fill(1);
  EXPECT_EQ(this->Values(), (std::vector<std::string>{"v1"}));
}

TYPED_TEST(StoreMembers, Flags) {
  this->Fill(1);
  this->c.LetMatchCase(false);  // its current value: allowed with items
  RaisedDescription([&] { this->c.LetMatchCase(true); }, kErrMatchCaseLocked, this->Source());
  EXPECT_FALSE(this->c.MatchCase());
  this->c.Clear();
  this->c.LetMatchCase(true);
  EXPECT_TRUE(this->c.MatchCase());

  this->c.LetEnumDirection(1);
  this->c.LetEnumDirection(1);
  EXPECT_EQ(this->c.EnumDirection(), 1);
  for (int32_t bad : {2, -1})
    RaisedDescription([&] { this->c.LetEnumDirection(bad); }, host::kErrInvalidCall, this->Source());
  // A refused value leaves the earlier setting in place.
  EXPECT_EQ(this->c.EnumDirection(), 1);
}

TYPED_TEST(StoreMembers, SettingsSizesAreCheckedAndApplied) {
  this->AddValue("x");
  this->c.LetHashSize(2048);  // its current value: nothing to check
  RaisedDescription([&] { this->c.LetHashSize(0); }, kErrHashSizeLocked, this->Source());  // 8002 before 5
  RaisedDescription([&] { this->c.ChangeSettings({.hashSize = 4096}); }, kErrHashSizeLocked, this->Source());
  EXPECT_EQ(this->c.HashSize(), 2048);
  this->c.LetItemInitialSize(10);  // stored only: items are present
  EXPECT_EQ(this->c.Count(), 1);
  // The first Add made the pool with the default initial size of 1024. The 10 stored above does
  // not resize a pool in use.
  EXPECT_EQ(this->c.ItemCapacity(), 1024);
  for (int bad : {0, -1})
    RaisedDescription([&] { this->c.LetItemChunkSize(bad); }, host::kErrInvalidCall, this->Source());
  // With items present, the lock error would come before the range check, so the collection is
  // emptied to reach the latter.
  this->c.Clear();
  RaisedDescription([&] { this->c.LetHashSize(-1); }, host::kErrInvalidCall, this->Source());
  // Add and Remove leave no items but a pool that is already allocated, which shows that the next
  // setting discards it: capacity drops to 0, and the following Add allocates 100.
  this->AddValue("x");
  this->c.Remove(*L(1));
  this->c.LetItemInitialSize(100);  // with no items: the pools start again
  EXPECT_EQ(this->c.ItemCapacity(), 0);
  this->AddValue("x");
  EXPECT_EQ(this->c.ItemCapacity(), 100);
}

TYPED_TEST(StoreMembers, SettingsChangeSettingsClearsOnceAndStopsAtTheFirstBadValue) {
  this->AddValue("x");
  this->c.Remove(*L(1));
  this->c.ChangeSettings({});
  this->c.ChangeSettings({.hashLookupChunkSize = 50});  // a chunk size alone does not clear
  // The pool from the removed item is still there, so neither the empty settings nor the chunk
  // size cleared anything.
  EXPECT_EQ(this->c.ItemCapacity(), 1024);
  EXPECT_EQ(this->c.HashLookupChunkSize(), 50);
  // Values are applied one by one and are not rolled back. Hash size 16 and lookup initial size
  // 100 are kept, the chunk size 0 raises, and the item initial size 7 is not reached. Designated
  // initializers must follow the order of declaration, so the order written here is not the order
  // of application.
  RaisedDescription(
      [&] {
        this->c.ChangeSettings(
            {.hashSize = 16, .hashLookupChunkSize = 0, .hashLookupInitialSize = 100, .itemInitialSize = 7});
      },
      host::kErrInvalidCall, this->Source());
  EXPECT_EQ(this->c.HashSize(), 16);
  EXPECT_EQ(this->c.HashLookupInitialSize(), 100);
  EXPECT_EQ(this->c.HashLookupChunkSize(), 50);
  EXPECT_EQ(this->c.ItemInitialSize(), 1024);
  // ItemChunkSize goes before ItemInitialSize, although it is the last argument.
  RaisedDescription([&] { this->c.ChangeSettings({.itemChunkSize = 9, .itemInitialSize = 0}); }, host::kErrInvalidCall,
                    this->Source());
  EXPECT_EQ(this->c.ItemChunkSize(), 9);
  this->c.ChangeSettings({.itemChunkSize = 3, .itemInitialSize = 7});
  EXPECT_EQ(this->c.ItemCapacity(), 0);
  // The pool starts with 7 records and grows by 3 whenever it is full: 7, then 10 for the eighth
  // item, then 13 for the eleventh. The keys differ so that each Add succeeds.
  for (int i = 1; i <= 11; ++i) this->AddValue("x", *S(("k" + std::to_string(i)).c_str()));
  EXPECT_EQ(this->c.ItemCapacity(), 13);
  // The lookup initial size of 100 was set by the call that raised above, and eleven keys fit
  // without growth.
  EXPECT_EQ(this->c.LookupCapacity(), 100);
}

}  // namespace
}  // namespace kestrow
