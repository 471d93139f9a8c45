/*
 * Runs Sort, Find and FindItems against real collections and compares the outcome as lists of
 * strings. The typed suite runs one set of test bodies for both collection classes, with the
 * Flavour specializations hiding that one takes variants and the other text. The second fixture
 * holds CKestrow alone and fills it with objects whose default property and fake callbacks run
 * test code in the middle of an operation. That is how the last test tries to change a collection
 * while a sort or search is still walking it.
 */
#include "query/members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/safearray.h"
#include "string/collection_string.h"
#include "test_items.h"
#include "tests/core/test_values.h"

namespace kestrow::query {
namespace {

using namespace kestrow::testing;
using query::testing::FakeCallbacks;
using query::testing::SlotAt;
using query::testing::TestItem;

// A value as the tests read it back: a string's text, a number's digits, or a description.
std::string Describe(const VARIANT& v) {
  // Kinds without a case of their own show their type number, so true reads as "<vt 11>" and a
  // byte array as "<vt 8209>", which is 8192 for VT_ARRAY plus 17 for VT_UI1.
  switch (v.vt) {
    case VT_BSTR:
      return ToUtf8(host::Bstr::View(v.bstrVal));
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_EMPTY:
      return "<empty>";
    case VT_NULL:
      return "<null>";
    case VT_DISPATCH:
      return "<object>";
    default:
      return "<vt " + std::to_string(v.vt) + ">";
  }
}

// Left undefined on purpose of type checking: a class added to the typed suite without a
// specialization does not compile.
template <class C>
struct Flavour;

template <>
struct Flavour<CKestrow> {
  // The error source that the guarded-collection test expects for this class.
  static constexpr const OLECHAR* kSource = kSourceKestrow;
  static void Add(CKestrow& c, const char* value, const VARIANT& key, const char* tag, const VARIANT& before) {
    c.Add(*S(value), key, T(tag), before);
  }
  // Items come back as variants here, so they pass through Describe; the other class returns text
  // directly.
  static std::string Item(const CKestrow& c, int i) { return Describe(*c.Item(*L(i))); }
};

template <>
struct Flavour<CCollectionString> {
  static constexpr const OLECHAR* kSource = kSourceCollectionString;
  static void Add(CCollectionString& c, const char* value, const VARIANT& key, const char* tag, const VARIANT& before) {
    c.Add(T(value), key, T(tag), before);
  }
  static std::string Item(const CCollectionString& c, int i) { return Str(c.Item(*L(i))); }
};

// Reads by numeric position from 1 to Count, so the result shows the current order and not the
// order of adding.
template <class C>
std::vector<std::string> Values(const C& c) {
  std::vector<std::string> out;
  for (int i = 1; i <= c.Count(); ++i) out.push_back(Flavour<C>::Item(c, i));
  return out;
}

// Every item as value|key|tag, in order, and the store's own consistency check.
template <class C>
std::vector<std::string> Items(const C& c) {
  // An empty string means the store is consistent. The check does not stop the test, so the items
  // are still listed after a failure.
  EXPECT_EQ(c.CheckInvariants(), "");
  std::vector<std::string> out;
  for (int i = 1; i <= c.Count(); ++i)
    out.push_back(Flavour<C>::Item(c, i) + "|" + Str(c.Key(*L(i))) + "|" + Str(c.Tag(*L(i))));
  return out;
}

// Folds case so that lists can be compared when items differing only in case may stand in either
// order.
std::vector<std::string> Upper(std::vector<std::string> v) {
  for (std::string& s : v) s = ToUtf8(host::UpperCase(FromUtf8(s)));
  return v;
}

using Strings = std::vector<std::string>;

// The framework builds a new fixture for each test, so c starts out empty and never sorted. Test
// bodies reach it through this-> because the base class depends on the type parameter.
template <class C>
class QueryMembers : public ::testing::Test {
 protected:
  // The default key is a missing argument, which gives an item without a key; an empty string
  // would give it the empty key.
  void Add(const char* value, const VARIANT& key = core::MissingArgument(), const char* tag = "",
           const VARIANT& before = core::MissingArgument()) {
    Flavour<C>::Add(c, value, key, tag, before);
  }
  void AddAll(std::initializer_list<const char*> values) {
    for (const char* v : values) Add(v);
  }
  // Works on c in place, so a second call starts from the order and sort state that the first one
  // left.
  Strings Sorted(int32_t sortType) {
    Sort(c, sortType, nullptr);
    EXPECT_EQ(c.CheckInvariants(), "");
    return Values(c);
  }

  C c;
};

using Classes = ::testing::Types<CKestrow, CCollectionString>;
TYPED_TEST_SUITE(QueryMembers, Classes);

TYPED_TEST(QueryMembers, SortsInFourOrders) {
  this->AddAll({"b", "A", "a", "B"});
  // With case, capitals come before small letters: A is 65, B 66, a 97 and b 98.
  EXPECT_EQ(this->Sorted(kSortAscendingCase), (Strings{"A", "B", "a", "b"}));
  EXPECT_EQ(this->c.SortSign(), 1);
  EXPECT_EQ(this->c.SortCompareMethod(), 0);
  EXPECT_EQ(this->Sorted(kSortDescendingCase), (Strings{"b", "a", "B", "A"}));
  EXPECT_EQ(this->c.SortSign(), -1);
  // Without regard to case, the two a's come first in either order between themselves.
  EXPECT_EQ(Upper(this->Sorted(kSortAscendingNoCase)), (Strings{"A", "A", "B", "B"}));
  EXPECT_EQ(this->c.SortSign(), 1);
  EXPECT_EQ(this->c.SortCompareMethod(), 1);
  EXPECT_EQ(Upper(this->Sorted(kSortDescendingNoCase)), (Strings{"B", "B", "A", "A"}));
  EXPECT_EQ(this->c.SortSign(), -1);
  EXPECT_EQ(this->c.SortCompareMethod(), 1);
}

TYPED_TEST(QueryMembers, DescendingIsTheReverseOfAscending) {
  this->AddAll({"pear", "Apple", "banana", "Cherry", "date", "10", "9", "élan", "Eel", ""});
  Strings ascending = this->Sorted(kSortAscendingNoCase);
  // "10" precedes "9" because both are compared as text. "élan" stands between "Eel" and "pear",
  // where a comparison by code unit would put it after "pear".
  EXPECT_EQ(ascending, (Strings{"", "10", "9", "Apple", "banana", "Cherry", "date", "Eel", "élan", "pear"}));
  // A plain reversal is a fair expectation only because no two of these values are equal when case
  // is ignored.
  std::reverse(ascending.begin(), ascending.end());
  EXPECT_EQ(this->Sorted(kSortDescendingNoCase), ascending);
}

TYPED_TEST(QueryMembers, OtherSortTypesKeepThePreviousOrder) {
  this->AddAll({"b", "C", "a"});
  EXPECT_EQ(this->Sorted(kSortDescendingNoCase), (Strings{"C", "b", "a"}));
  // The two new items land at the end, out of order, so the first pass of the loop has something
  // to sort: C b a E 0 must become E C b a 0.
  this->AddAll({"E", "0"});
  for (int32_t other : {0, 5, -1}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(this->Sorted(other), (Strings{"E", "C", "b", "a", "0"}));
    EXPECT_EQ(this->c.SortSign(), -1);
    EXPECT_EQ(this->c.SortCompareMethod(), 1);
  }
}

TYPED_TEST(QueryMembers, FewerThanTwoItemsLeaveTheSortStateAlone) {
  EXPECT_EQ(this->Sorted(kSortDescendingCase), Strings{});
  this->Add("only");
  EXPECT_EQ(this->Sorted(kSortDescendingCase), Strings{"only"});
  // A sign of 0 means that no sort has taken effect yet.
  EXPECT_EQ(this->c.SortSign(), 0);
  EXPECT_EQ(this->c.SortCompareMethod(), 0);
  this->Add("other");
  this->Sorted(kSortDescendingCase);
  // Leaves one item, so the ascending sort that follows is ignored and the state keeps the earlier
  // -1 and 0.
  this->c.Remove(*L(1));
  this->Sorted(kSortAscendingNoCase);
  EXPECT_EQ(this->c.SortSign(), -1);
  EXPECT_EQ(this->c.SortCompareMethod(), 0);
}

TYPED_TEST(QueryMembers, NeverSortedOtherTypesShuffleWithoutError) {
  this->AddAll({"c", "a", "d", "b", "e"});
  Strings values = this->Sorted(0);
  // The resulting order is not promised, so the values are put in order here; the test checks only
  // that none is lost or doubled.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (Strings{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(this->c.SortSign(), 0);
}

TYPED_TEST(QueryMembers, KeysAndPositionsFollowTheNewOrder) {
  this->Add("c", *S("kc"), "tc");
  this->Add("a", *S("ka"), "ta");
  this->Add("b");
  this->Add("d", *S("kd"));
  this->c.Remove(*S("kd"));  // a free record for the next Add
  this->Sorted(kSortAscendingCase);
  EXPECT_EQ(Items(this->c), (Strings{"a|ka|ta", "b||", "c|kc|tc"}));
  EXPECT_EQ(this->c.Index(T("kc")), 3);
  // Keys are looked up without regard to case here, as MatchCase has not been turned on.
  EXPECT_EQ(this->c.Index(T("KA")), 1);
  // A later Add is not sorted in: "e" goes to the end, and "first", placed before position 1, then
  // moves it from 4 to 5.
  this->Add("e", *S("ke"));
  this->Add("first", *S("kf"), "", *L(1));
  EXPECT_EQ(Items(this->c), (Strings{"first|kf|", "a|ka|ta", "b||", "c|kc|tc", "e|ke|"}));
  EXPECT_EQ(this->c.Index(T("ke")), 5);
}

TYPED_TEST(QueryMembers, SortOfAGuardedCollectionRaises10) {
  this->AddAll({"b", "a"});
  // Has to be a named variable: it holds the guard over the Sort call below, up to the end of the
  // test.
  const auto guard = this->c.GuardChanges();
  EXPECT_EQ(RaisedDescription([&] { Sort(this->c, kSortAscendingCase, nullptr); }, host::kErrArrayLocked,
                              Flavour<TypeParam>::kSource),
            "This array is fixed or temporarily locked");
  EXPECT_EQ(Values(this->c), (Strings{"b", "a"}));
  // The refused sort must not have recorded its direction either.
  EXPECT_EQ(this->c.SortSign(), 0);
}

TYPED_TEST(QueryMembers, FindMatchesByCompareMethod) {
  this->AddAll({"Apple", "apple", "Banana", "Avocado"});
  struct Case {
    const char* pattern;
    int32_t compare;
    Strings found;
  };
  // Compare 1 ignores case, while 0 and 2 both respect it. So "[!a]*" with 0 drops only "apple":
  // the capital A of "Apple" is not in the list.
  const Case cases[] = {
      {"A*", 0, {"Apple", "Avocado"}},
      {"A*", 1, {"Apple", "apple", "Avocado"}},
      {"A*", 2, {"Apple", "Avocado"}},
      {"[a-b]*", 1, {"Apple", "apple", "Banana", "Avocado"}},
      {"[!a]*", 0, {"Apple", "Banana", "Avocado"}},
      {"*an*", 0, {"Banana"}},
      {"x*", 1, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.pattern) + " " + std::to_string(k.compare));
    // A new result for each pattern, so that no row sees the matches of the one before.
    TypeParam result;
    Find(this->c, T(k.pattern), k.compare, result);
    EXPECT_EQ(Values(result), k.found);
  }
  EXPECT_EQ(this->c.Count(), 4);
}

TYPED_TEST(QueryMembers, FindCarriesKeysTagsAndMatchCase) {
  // Set before the first Add, so that "k" and "K" can be two separate keys. The result has to take
  // the setting over before it receives items, or "K" would clash with "k".
  this->c.LetMatchCase(true);
  this->Add("x1", *S("k"), "t1");
  this->Add("y", *S("other"), "ty");
  this->Add("x2", *S("K"), "t2");
  this->Add("x3", core::MissingArgument(), "t3");
  this->Add("x4", *S(""));
  TypeParam result;
  Find(this->c, T("x*"), 0, result);
  EXPECT_EQ(Items(result), (Strings{"x1|k|t1", "x2|K|t2", "x3||t3", "x4||"}));
  EXPECT_TRUE(result.MatchCase());
  // x3 has no key and x4 has the empty one. Both read back as empty text, so only HasKey on the
  // slot tells them apart.
  EXPECT_FALSE(result.HasKey(SlotAt(result, 3)));
  EXPECT_TRUE(result.HasKey(SlotAt(result, 4)));  // the empty key is a key
  EXPECT_EQ(Str(result.Key(*S("k"))), "k");
  EXPECT_EQ(result.EnumDirection(), core::kEnumForward);
  EXPECT_EQ(result.HashSize(), core::kDefaultSettings.hashSize);

  TypeParam noCase;
  this->c.Clear();
  this->c.LetMatchCase(false);
  this->Add("x");
  Find(this->c, T("*"), 0, noCase);
  EXPECT_FALSE(noCase.MatchCase());
}

TYPED_TEST(QueryMembers, MalformedPatterns) {
  TypeParam fromEmpty;
  // With no items to test, the bad pattern goes unreported in both classes, even in the one that
  // raises for it below.
  Find(this->c, T("[abc"), 0, fromEmpty);
  EXPECT_EQ(fromEmpty.Count(), 0);
  this->AddAll({"[abc", "a"});
  TypeParam result;
  // The classes differ once there are items: CKestrow finds nothing, CCollectionString raises the
  // invalid pattern error.
  if constexpr (std::is_same_v<TypeParam, CKestrow>) {
    Find(this->c, T("[abc"), 1, result);  // nothing can match; nothing is raised
    EXPECT_EQ(result.Count(), 0);
  } else {
    try {
      Find(this->c, T("[abc"), 1, result);
      ADD_FAILURE() << "no error";
    } catch (const host::Error& e) {
      EXPECT_EQ(e.Number(), host::kErrInvalidPattern);
    }
  }
  // The guard has gone with the call.
  this->Add("more");
}

// ---- CKestrow: values of every kind, objects, item callbacks ----

class KestrowQuery : public ::testing::Test {
 protected:
  // The local variant gives up its reference on return, so the TestItem& handed back is good only
  // while the collection holds the object.
  TestItem& AddItem(const char* text, const VARIANT& key = core::MissingArgument(), const char* tag = "") {
    const host::Variant v = TestItem::New(text);
    c.Add(*v, key, T(tag));
    return TestItem::Of(v);
  }
  // Searches into a collection of its own, which also lets it be called from a callback while
  // another operation on c is running.
  Strings Found(const char* pattern, int32_t compare = 0) {
    CKestrow result;
    Find(c, T(pattern), compare, result);
    EXPECT_EQ(result.CheckInvariants(), "");
    return Values(result);
  }

  CKestrow c;
  FakeCallbacks callbacks;
};

TEST_F(KestrowQuery, NumbersSortAndMatchAsText) {
  c.Add(*L(10));
  c.Add(*L(9));
  c.Add(*S("abc"));
  c.Add(*L(125));
  Sort(c, kSortAscendingNoCase, &callbacks);
  // Compared as text, "10" precedes "125" because 0 is less than 2 at the second character, and
  // "9" follows both.
  EXPECT_EQ(Values(c), (Strings{"10", "125", "9", "abc"}));
  EXPECT_EQ(Found("1#5"), Strings{"125"});
  EXPECT_EQ(Found("#"), Strings{"9"});
}

TEST_F(KestrowQuery, FindPassesOverValuesWithoutText) {
  host::SafeArray array = host::SafeArray::Vector(VT_VARIANT, 0, 1);
  VARIANT arrayValue;
  VariantInit(&arrayValue);
  arrayValue.vt = VT_ARRAY | VT_VARIANT;
  // A plain borrowed pointer: array stays the owner and frees the data, so arrayValue must not be
  // cleared.
  arrayValue.parray = array.Get();
  c.Add(*S("a"));
  c.Add(*Null());
  c.Add(*Empty());
  c.Add(arrayValue);
  c.Add(*TestItem::New("", false));
  c.Add(*host::Variant::Object(nullptr));
  c.Add(*B(true));
  c.Add(*S("b"));
  // Even "*" passes over Null, the array of variants, the object without a default property and
  // the null object. Empty does have a text, the empty one, and so matches "*" and "".
  EXPECT_EQ(Found("*"), (Strings{"a", "<empty>", "<vt 11>", "b"}));
  EXPECT_EQ(Found("TRUE", 1), Strings{"<vt 11>"});
  EXPECT_EQ(Found(""), Strings{"<empty>"});
}

TEST_F(KestrowQuery, FindMatchesAByteArrayAsTheStringOfItsBytes) {
  host::SafeArray bytes = host::SafeArray::Vector(VT_UI1, 0, 4);
  // Four bytes make two UTF-16 code units, low byte first: 41 00 is A and 62 00 is b, giving "Ab".
  const uint8_t ab[] = {0x41, 0x00, 0x62, 0x00};
  std::copy(std::begin(ab), std::end(ab), static_cast<uint8_t*>(bytes.Get()->pvData));
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = bytes.Get();
  c.Add(*S("Ab"));
  c.Add(value);
  EXPECT_EQ(Found("Ab"), (Strings{"Ab", "<vt 8209>"}));
  EXPECT_EQ(Found("AB"), Strings{});
  EXPECT_EQ(Found("AB", 1), (Strings{"Ab", "<vt 8209>"}));
  // The value is two characters long, so "A" alone fails; the zero byte after 0x41 does not end
  // the text.
  EXPECT_EQ(Found("A"), Strings{});
}

TEST_F(KestrowQuery, FoundObjectsAreTheSameObjects) {
  TestItem& apple = AddItem("Apple", *S("k"), "t");
  AddItem("Banana");
  CKestrow result;
  Find(c, T("a*"), 1, result);
  ASSERT_EQ(result.Count(), 1);
  // Compares object identity, so a copy with the same text would fail.
  EXPECT_EQ(result.Item(*S("k"))->pdispVal, static_cast<IDispatch*>(&apple));
  EXPECT_EQ(apple.reads, 1);  // read once, through its default property
}

TEST_F(KestrowQuery, ItemsSortThemselves) {
  // The ranks disagree with the texts: sorted by text the ranks would read 3, 1, 2, so 1, 2, 3
  // proves that the callbacks decided.
  AddItem("a").rank = 3;
  AddItem("b").rank = 1;
  AddItem("c").rank = 2;
  Sort(c, kSortAscendingNoCase, &callbacks);
  auto order = [&] {
    std::vector<int> ranks;
    for (int i = 1; i <= c.Count(); ++i) ranks.push_back(TestItem::Of(c.Item(*L(i))).rank);
    return ranks;
  };
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
  // The sort type reaches the callback as the compare method: 1 without regard to case, 0 with it.
  for (const auto& call : callbacks.comparisons) EXPECT_EQ(call.method, 1);
  callbacks.comparisons.clear();
  Sort(c, kSortDescendingCase, &callbacks);
  EXPECT_EQ(order(), (std::vector<int>{3, 2, 1}));
  for (const auto& call : callbacks.comparisons) EXPECT_EQ(call.method, 0);
  // Two items: exactly one comparison, the first item asked about the second.
  CKestrow two;
  // c now runs 3, 2, 1 by rank, so its third item has rank 1 and its first has rank 3; the pair
  // starts out in ascending order.
  two.Add(*c.Item(*L(3)));
  two.Add(*c.Item(*L(1)));
  callbacks.comparisons.clear();
  Sort(two, kSortAscendingCase, &callbacks);
  ASSERT_EQ(callbacks.comparisons.size(), 1u);
  EXPECT_EQ(callbacks.comparisons[0].item->rank, 1);
  EXPECT_EQ(TestItem::Of(two.Item(*L(1))).rank, 1);
}

TEST_F(KestrowQuery, ObjectsAmongStringsSortByTheirDefaultProperty) {
  c.Add(*S("m"));
  TestItem& z = AddItem("z");
  TestItem& a = AddItem("a");
  c.Add(*S("b"));
  // Without callbacks the objects cannot be asked to compare themselves, so their default property
  // supplies the text, and they mix with the strings as a, b, m, z.
  Sort(c, kSortAscendingCase, nullptr);
  EXPECT_EQ(c.Item(*L(1))->pdispVal, static_cast<IDispatch*>(&a));
  EXPECT_EQ(Describe(*c.Item(*L(2))), "b");
  EXPECT_EQ(Describe(*c.Item(*L(3))), "m");
  EXPECT_EQ(c.Item(*L(4))->pdispVal, static_cast<IDispatch*>(&z));
  EXPECT_EQ(z.reads, 1);  // the text is read once per sort
  EXPECT_EQ(a.reads, 1);
}

TEST_F(KestrowQuery, FindItemsAsksEveryItemWithTheSameArray) {
  c.Add(*S("text"));
  c.Add(*L(5));
  // The fake records this object in asked but gives no answer and runs no hook, so it counts among
  // the four asked and adds nothing to the array.
  AddItem("not an item").isItem = false;
  TestItem& first = AddItem("first", *S("k1"), "t1");
  first.like = true;
  AddItem("second");
  TestItem& third = AddItem("third");
  third.like = true;
  host::SafeArray params = host::SafeArray::Vector(VT_VARIANT, 0, 1);
  {
    host::SafeArrayData<VARIANT> data(params.Get());
    data[0].vt = VT_I4;
    data[0].lVal = 10;
  }
  // The test takes over the raw pointer because a callback may destroy this array and store
  // another in its place. Whichever array remains is adopted after the call.
  SAFEARRAY* array = params.Detach();
  // Each item adds one to element 0; the third replaces the array with a longer one.
  callbacks.onIsLike = [&](SAFEARRAY** p) {
    LONG at = 0;
    VARIANT v;
    VariantInit(&v);
    // The value is read before the array can be destroyed, so it survives the replacement: the
    // third item reads 12, and 13 goes into the new array.
    ASSERT_EQ(SafeArrayGetElement(*p, &at, &v), S_OK);
    v.lVal += 1;
    if (callbacks.asked.back() == &third) {
      SafeArrayDestroy(*p);
      *p = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    }
    ASSERT_EQ(SafeArrayPutElement(*p, &at, &v), S_OK);
  };
  CKestrow result;
  FindItems(c, &array, callbacks, result);
  host::SafeArray after = host::SafeArray::Adopt(array);
  // Two elements from 0 give an upper bound of 1, which shows that the replacement came back to
  // the caller.
  EXPECT_EQ(after.UpperBound(), 1);
  {
    host::SafeArrayData<VARIANT> data(after.Get());
    EXPECT_EQ(data[0].lVal, 13);  // 10 and one for each of the three items
  }
  EXPECT_EQ(callbacks.asked.size(), 4u) << "strings and numbers are not asked";
  EXPECT_EQ(Items(result), (Strings{"<object>|k1|t1", "<object>||"}));
  EXPECT_EQ(result.Item(*L(2))->pdispVal, static_cast<IDispatch*>(&third));

  // An array never dimensioned reaches the items as it is.
  callbacks.onIsLike = [](SAFEARRAY** p) { EXPECT_EQ(*p, nullptr); };
  // The address is valid but the array pointer is null, and the matches must be the same two as
  // before.
  SAFEARRAY* none = nullptr;
  CKestrow again;
  FindItems(c, &none, callbacks, again);
  EXPECT_EQ(again.Count(), 2);
}

TEST_F(KestrowQuery, FindItemsKeepsMatchesWhoseKeysDifferInCase) {
  c.LetMatchCase(true);
  AddItem("a", *S("k")).like = true;
  AddItem("b", *S("K")).like = true;
  CKestrow result;
  SAFEARRAY* none = nullptr;
  // Both items match, so the result must hold "k" and "K" side by side, which works only if it
  // distinguishes case as the source does.
  FindItems(c, &none, callbacks, result);
  EXPECT_EQ(result.Count(), 2);
  EXPECT_TRUE(result.MatchCase());
}

// Client code called from inside Sort, Find and FindItems: every changing member raises error 10
// there and changes nothing; reading members work, a nested Find included.
TEST_F(KestrowQuery, CallbacksCannotChangeTheCollection) {
  struct Change {
    const char* name;
    std::function<void(CKestrow&)> run;
  };
  // Each entry would be a real change if it were let through; MatchCase, for one, is flipped and
  // not set to a fixed value.
  const Change changes[] = {
      {"Add", [](CKestrow& k) { k.Add(*S("new")); }},
      {"Remove", [](CKestrow& k) { k.Remove(*L(1)); }},
      {"Clear", [](CKestrow& k) { k.Clear(); }},
      {"Move", [](CKestrow& k) { k.Move(*L(1), core::MissingArgument(), *L(2)); }},
      {"Key", [](CKestrow& k) { k.LetKey(*L(1), T("other")); }},
      {"Item", [](CKestrow& k) { k.LetItem(*L(1), *S("x")); }},
      {"Tag", [](CKestrow& k) { k.LetTag(*L(1), T("x")); }},
      {"MatchCase", [](CKestrow& k) { k.LetMatchCase(!k.MatchCase()); }},
      {"EnumDirection", [](CKestrow& k) { k.LetEnumDirection(1); }},
      {"ChangeSettings", [](CKestrow& k) { k.ChangeSettings({.hashLookupChunkSize = 7}); }},
      {"Sort", [](CKestrow& k) { Sort(k, kSortDescendingCase, nullptr); }},
  };
  struct Member {
    const char* name;
    std::function<void()> run;
  };
  // The two sorts enter client code by different ways: one through the comparison callback, the
  // other through reading default properties.
  const Member members[] = {
      {"Sort of items", [this] { Sort(c, kSortAscendingNoCase, &callbacks); }},
      {"Sort reading text", [this] { Sort(c, kSortAscendingCase, nullptr); }},
      {"Find", [this] { Found("*"); }},
      {"FindItems",
       [this] {
         SAFEARRAY* none = nullptr;
         CKestrow result;
         FindItems(c, &none, callbacks, result);
       }},
  };
  for (const Member& member : members) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(member.name) + ": " + change.name);
      c.Clear();
      // Also drops the hook of the previous pass, which refers to variables that no longer exist.
      callbacks = FakeCallbacks();
      c.Add(*S("s"), *S("ks"), T("ts"));
      std::vector<TestItem*> items;
      for (const char* text : {"c", "a", "b"}) {
        items.push_back(&AddItem(text, *S(text), text));
        items.back()->like = true;
      }
      const Strings before = Items(c);
      int calls = 0;
      int raised = 0;
      bool inside = false;  // the nested Find reads the objects again
      auto attempt = [&] {
        // Without this check the nested Find below would read the objects, run this hook again and
        // recurse without end.
        if (inside) return;
        inside = true;
        ++calls;
        EXPECT_EQ(c.Count(), 4);
        EXPECT_EQ(Describe(*c.Item(*S("ks"))), "s");
        EXPECT_EQ(Found("s"), Strings{"s"});
        try {
          change.run(c);
        } catch (const host::Error& e) {
          if (e.Number() == ErrorNumber(host::kErrArrayLocked)) ++raised;
        }
        inside = false;
      };
      // Hooked up only now, after the collection is filled and its starting state recorded, so
      // that calls counts only what the member under test sets off.
      callbacks.onCall = attempt;
      for (TestItem* item : items) item->onRead = attempt;
      member.run();
      // Keeps the next check from passing as 0 equal to 0 when the member never reached client
      // code.
      EXPECT_GT(calls, 0);
      EXPECT_EQ(raised, calls);
      Strings after = Items(c);
      Strings expected = before;
      // A sort may rightly reorder the items, so both lists are put in order and only values, keys
      // and tags are compared.
      std::sort(after.begin(), after.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(after, expected);
      // The hooks refer to variables of this pass, while the collection keeps the objects alive
      // beyond it.
      for (TestItem* item : items) item->onRead = nullptr;
    }
  }
  // Once the member has returned, the collection changes again.
  c.Add(*S("later"));
  // Four items from the last pass and the one just added.
  EXPECT_EQ(c.Count(), 5);
}

}  // namespace
}  // namespace kestrow::query
