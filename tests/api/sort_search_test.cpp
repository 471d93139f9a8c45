// Sort, Find and FindItems of both collection objects, reached as a client reaches them (Windows:
// Kestrow.dll; Linux: the class registry), with client items that implement the item interface
// and callbacks that act on the collection they were called from.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/safearray.h"
#include "host/variant.h"
#include "server.h"
#include "test_item.h"

namespace kestrow::api {
namespace {

using host::Bstr;
using host::ComPtr;
using host::SafeArray;
using host::Variant;
using namespace testing;
using testing::TestItem;

// The low word 0x000A is 10, the error number that the callback test expects from a change made
// while a member is still running.
constexpr HRESULT kArrayLocked = static_cast<HRESULT>(0x8004000A);
constexpr HRESULT kInvalidPattern = static_cast<HRESULT>(0x800A005D);  // the host's own error 93

// Items as text, joined with commas: strings as they are, Empty as <empty>, a test item as its
// text, anything else through the standard conversion.
std::string Texts(_CKestrow* c) {
  // Positions run from 1 to the count, so an empty collection gives "" and the items "b", Empty
  // and 125 give "b,<empty>,125". The checks are non-fatal: a failed read is reported and the
  // listing goes on.
  LONG count = 0;
  EXPECT_EQ(c->get_Count(&count), S_OK);
  std::string out;
  for (LONG i = 1; i <= count; ++i) {
    Variant index = Variant::Long(i);
    Variant v;
    EXPECT_EQ(c->get_Item(index.Get(), v.Out()), S_OK);
    if (i > 1) out += ",";
    // Tested before the conversion, which would turn Empty into "" and make it look like an empty
    // string.
    if (v.Type() == VT_EMPTY) {
      out += "<empty>";
    } else if (v.Type() == VT_DISPATCH) {
      // Taken straight from the test item. VariantChangeType would ask the object for its default
      // property, which some tests count or switch off.
      out += ToUtf8(TestItem::Of(v->pdispVal)->text);
    } else {
      Variant text;
      EXPECT_EQ(VariantChangeType(text.Get(), v.Get(), 0, VT_BSTR), S_OK);
      out += Utf8(text->bstrVal);
    }
  }
  return out;
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps a byte above 127 from reaching tolower as a negative number,
  // which is undefined.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string KeyOf(_CKestrow* c, LONG position) {
  // A Long index is taken as a position and a string index as a key, so the number has to be
  // wrapped as a Long. An item without a key reads back as "".
  Variant index = Variant::Long(position);
  Bstr key;
  EXPECT_EQ(c->get_Key(index.Get(), key.Out()), S_OK);
  return Utf8(key.Get());
}

std::string TagOf(_CKestrow* c, LONG position) {
  // As in KeyOf, the Long makes this a lookup by position. The tag comes back as a string that the
  // Bstr owns and frees.
  Variant index = Variant::Long(position);
  Bstr tag;
  EXPECT_EQ(c->get_Tag(index.Get(), tag.Out()), S_OK);
  return Utf8(tag.Get());
}

// The description and source of the last failure.
std::string LastError() {
  // GetErrorInfo hands over the thread's error object and clears it, so one failure can be read
  // only once. Being in the inner namespace, this function hides the helper of the same name in
  // server.h, and a plain LastError() call means this one.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return "<no error info>";
  Bstr text, source;
  info->GetDescription(text.Out());
  info->GetSource(source.Out());
  return Utf8(source.Get()) + ": " + Utf8(text.Get());
}

// One collection object under test: CKestrow, or CCollectionString through its general view
// or through its own interface. general is the same object seen through _CKestrow either way.
struct Target {
  // Shown by SCOPED_TRACE, so that a failure inside a loop over the targets says which one it
  // belongs to.
  const char* name;
  // Picks the class to create: true for CCollectionString, false for CKestrow. Some expectations
  // branch on it, such as the error for a malformed pattern.
  bool strings;
  // Makes the Sort and Find helpers query for _CCollectionString first. It may be true only
  // together with strings, because CKestrow does not offer that interface.
  bool ownInterface;
};
// The string class appears twice because its Sort and Find can be reached through two interfaces,
// and both routes must give the same answers.
const Target kTargets[] = {
    {"CKestrow", false, false},
    {"CCollectionString through the general view", true, false},
    {"CCollectionString", true, true},
};

// Tests create their objects through the server's class factory and run on a thread initialized
// for COM. The static helpers wrap the argument passing that the collection members need, and
// TearDown turns each test into a leak check as well.
class SortSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CoInitialize answers S_FALSE when the thread is already initialized. That is a success too
    // and still has to be balanced, so the test is SUCCEEDED and not S_OK.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
  }
  // The locals of the test body are destroyed before this runs. One reference left behind on a
  // server object makes CanUnloadNow answer S_FALSE and fails the test that leaked it.
  void TearDown() override {
    // Every object made by a test is gone by now: none outlives what holds it.
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
    // Balances the CoInitialize in SetUp. It comes last, when no COM object of the test is left.
    CoUninitialize();
  }

  // The default interface suits both classes, since CCollectionString also answers for _CKestrow.
  // The factory is a local and is released on return, so only the new object stays alive.
  template <class Itf = _CKestrow>
  ComPtr<Itf> New(bool strings) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(server_.GetClassObject(strings ? CLSID_CCollectionString : CLSID_CKestrow, IID_IClassFactory,
                                     factory.OutVoid()),
              S_OK);
    ComPtr<Itf> c;
    EXPECT_EQ(factory->CreateInstance(nullptr, __uuidof(Itf), c.OutVoid()), S_OK);
    return c;
  }

  // A null key is passed as a missing argument, which is not the same as the key "". ASSERT_EQ
  // leaves only this helper when it fails; the calling test runs on.
  static void Add(_CKestrow* c, const Variant& value, const char* key = nullptr, const char* tag = "") {
    Variant k = key == nullptr ? Variant::Missing() : S(key);
    Bstr t(FromUtf8(tag));
    // The member takes the tag by address. tagArg only borrows the string, which t owns and frees
    // when the helper returns.
    BSTR tagArg = t.Get();
    Variant missing = Variant::Missing();
    // The cast is there because the interface takes plain VARIANT pointers. The caller keeps its
    // value and has to release it itself, which matters for the reference counts checked later.
    ASSERT_EQ(c->Add(const_cast<VARIANT*>(value.Get()), k.Get(), &tagArg, missing.Get(), missing.Get()), S_OK);
  }
  static void AddAll(_CKestrow* c, std::initializer_list<const char*> values) {
    // Items go in without key or tag and in the order of the list, so in a new collection the
    // first value gets slot 1, the second slot 2 and so on.
    for (const char* v : values) Add(c, S(v));
  }

  // Sorts through the target's interface.
  static HRESULT Sort(const Target& t, _CKestrow* c, int32_t sortType) {
    // The type travels as an integer so that tests can also pass values outside the enumeration,
    // such as 0 and 5.
    const auto type = static_cast<CollectionEnumSort>(sortType);
    if (!t.ownInterface) return c->Sort(type);
    ComPtr<_CCollectionString> own = ComPtr<_CKestrow>(c).As<_CCollectionString>();
    return own->Sort(type);
  }
  // Finds through the target's interface; the result seen through _CKestrow.
  static HRESULT Find(const Target& t, _CKestrow* c, const char* pattern, int32_t compare, ComPtr<_CKestrow>& result) {
    Bstr p(FromUtf8(pattern));
    BSTR arg = p.Get();
    const auto method = static_cast<VbCompareMethod>(compare);
    // Drops the result of an earlier call first. Without this, a failed Find would leave the old
    // collection in place and a test for "no result" would see it.
    result.Reset();
    if (!t.ownInterface) return c->Find(&arg, method, result.Out());
    ComPtr<_CCollectionString> own = ComPtr<_CKestrow>(c).As<_CCollectionString>();
    ComPtr<_CCollectionString> found;
    const HRESULT hr = own->Find(&arg, method, found.Out());
    // On failure there is nothing to convert and result stays empty. On success the caller gets
    // the general view, so the same checks serve all targets.
    if (found) result = found.As<_CKestrow>();
    return hr;
  }

  // Built anew for each test with the fixture and destroyed after TearDown, so the library is
  // still loaded when CanUnloadNow is asked.
  Server server_;
};

TEST_F(SortSearchTest, SortsInFourOrdersKeepingKeysAndSlots) {
  struct Case {
    int32_t sortType;
    std::string expected;
    bool folded;  // equal letters of different case may come in either order
  };
  // The cases run in this order on one collection. Types 0 and 5 must stay behind type 4, because
  // their expected order is the one that sort left. In the case-sensitive orders capitals come
  // first by character code: A is 65, B 66, a 97 and b 98.
  const Case cases[] = {
      {1, "a,a,b,b", true},
      {2, "A,B,a,b", false},
      {3, "b,b,a,a", true},
      {4, "b,a,B,A", false},
      // A type outside 1..4 sorts as the last sort did.
      {0, "b,a,B,A", false},
      {5, "b,a,B,A", false},
  };
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    ComPtr<_CKestrow> c = New(t.strings);
    Add(c.Get(), S("b"), "k1");
    Add(c.Get(), S("A"), "k2");
    Add(c.Get(), S("a"), "k3");
    Add(c.Get(), S("B"), "k4");
    for (const Case& k : cases) {
      SCOPED_TRACE(k.sortType);
      ASSERT_EQ(Sort(t, c.Get(), k.sortType), S_OK);
      const std::string got = Texts(c.Get());
      // With folding, "A,a,b,B" and "a,A,B,b" both become "a,a,b,b", so the test does not depend
      // on how equal letters are arranged.
      EXPECT_EQ(k.folded ? Lower(got) : got, k.expected);
      // Every key still finds its own item, at its new position.
      const std::pair<const char*, const char*> keys[] = {{"k1", "b"}, {"k2", "A"}, {"k3", "a"}, {"k4", "B"}};
      // Goes round the whole lookup: key to position, key to item, then position back to key. A
      // sort that moved items without updating the key lookup would fail one of the three.
      for (const auto& [key, value] : keys) {
        Bstr keyArg(FromUtf8(key));
        BSTR arg = keyArg.Get();
        LONG position = 0;
        ASSERT_EQ(c->get_Index(&arg, &position), S_OK);
        Variant index = S(key);
        Variant v;
        ASSERT_EQ(c->get_Item(index.Get(), v.Out()), S_OK);
        EXPECT_EQ(Utf8(v->bstrVal), value);
        EXPECT_EQ(KeyOf(c.Get(), position), key);
      }
    }
    // An Add appends after the new last item.
    Add(c.Get(), S("z"), "k5");
    // The last sort was descending and case-sensitive, where "z" would belong in front. It stands
    // at the end, which shows that Add does not insert in sorted order.
    EXPECT_EQ(Texts(c.Get()), "b,a,B,A,z");
  }
}

TEST_F(SortSearchTest, NumbersSortAsTheirText) {
  for (const bool strings : {false, true}) {
    ComPtr<_CKestrow> c = New(strings);
    Add(c.Get(), S("abc"));
    Add(c.Get(), Variant::Long(9));
    Add(c.Get(), Variant::Long(10));
    ASSERT_EQ(c->Sort(colEnumSortAscendingNoCase), S_OK);
    // As text "10" comes before "9" because "1" is less than "9", and digits come before letters.
    // A numeric comparison would have given 9 before 10.
    EXPECT_EQ(Texts(c.Get()), "10,9,abc");
  }
}

TEST_F(SortSearchTest, SortStateIsSetOnlyBySortsOfTwoOrMoreItems) {
  for (const bool strings : {false, true}) {
    ComPtr<_CKestrow> c = New(strings);
    // Compare on this interface uses the order of the last sort, which makes the otherwise hidden
    // sort state visible to the test.
    ComPtr<IKestrowSortHelper> helper = c.As<IKestrowSortHelper>();
    Add(c.Get(), S("b"));
    ASSERT_EQ(c->Sort(colEnumSortDescendingCase), S_OK);  // one item: nothing happens
    Add(c.Get(), S("a"));
    // Starts at a value Compare is not expected to give, so an output left unwritten cannot pass
    // for the answer 0.
    short r = 7;
    ASSERT_EQ(helper->Compare(1, 2, &r), S_OK);
    EXPECT_EQ(r, 0) << "never sorted: every item is equal";
    // Types outside 1..4 on a collection never sorted: some order, no error, no state.
    for (int32_t type : {0, 5, -1}) EXPECT_EQ(c->Sort(static_cast<CollectionEnumSort>(type)), S_OK);
    // Asked again because types 0, 5 and -1 must not have recorded an order. Had the one-item sort
    // or one of these set a descending order, "b" against "a" would give -1. The order of the
    // items themselves is left unchecked here.
    ASSERT_EQ(helper->Compare(1, 2, &r), S_OK);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(c->Sort(colEnumSortAscendingCase), S_OK);
    EXPECT_EQ(Texts(c.Get()), "a,b");
  }
}

TEST_F(SortSearchTest, ItemsDecideTheirOwnOrder) {
  // Their ranks order them against their texts.
  TestItem first("c", 1), second("b", 2), third("a", 3);
  // The texts run c, b, a while the ranks run 1, 2, 3. The expected orders can therefore come only
  // from the items' own comparison and not from their text.
  ComPtr<_CKestrow> c = New(false);
  Add(c.Get(), third.Value());
  Add(c.Get(), first.Value());
  Add(c.Get(), second.Value());
  struct Case {
    int32_t sortType;
    const char* expected;
    int32_t method;  // asked of every item's Compare
  };
  // The method follows the case sensitivity alone: 1 for types 1 and 3, 0 for types 2 and 4. The
  // direction is not passed to the items; the sort applies it to their answer.
  for (const Case& k : {Case{1, "c,b,a", 1}, Case{2, "c,b,a", 0}, Case{3, "a,b,c", 1}, Case{4, "a,b,c", 0}}) {
    SCOPED_TRACE(k.sortType);
    // Clears what the previous case recorded, so that the methods checked below belong to this
    // sort only.
    for (TestItem* item : {&first, &second, &third}) item->compareMethods.clear();
    ASSERT_EQ(c->Sort(static_cast<CollectionEnumSort>(k.sortType)), S_OK);
    EXPECT_EQ(Texts(c.Get()), k.expected);
    size_t calls = 0;
    for (TestItem* item : {&first, &second, &third}) {
      calls += item->compareMethods.size();
      for (int32_t m : item->compareMethods) EXPECT_EQ(m, k.method);
    }
    // Without this, the loop over the recorded methods would pass even if no item had been asked
    // at all.
    EXPECT_GT(calls, 0u);
  }
  // Items whose own comparison fails compare as their text.
  for (TestItem* item : {&first, &second, &third}) item->compareStatus = E_FAIL;
  // The failing comparison does not fail the sort. The order turns from the ranks' c,b,a to the
  // texts' a,b,c.
  ASSERT_EQ(c->Sort(colEnumSortAscendingNoCase), S_OK);
  EXPECT_EQ(Texts(c.Get()), "a,b,c");
  c.Reset();
  // The test items live on the stack with a count of 1 for the test itself. Anything above that
  // would be a reference the collection failed to give back.
  for (TestItem* item : {&first, &second, &third}) EXPECT_EQ(item->refs, 1u);
}

TEST_F(SortSearchTest, TwoItemsTakeOneComparison) {
  // Ranks 2 and 1 stand in the wrong order for an ascending sort, so the single comparison must
  // also lead to an exchange.
  TestItem high("x", 2), low("y", 1);
  ComPtr<_CKestrow> c = New(false);
  Add(c.Get(), high.Value());
  Add(c.Get(), low.Value());
  ASSERT_EQ(c->Sort(colEnumSortAscendingCase), S_OK);
  EXPECT_EQ(Texts(c.Get()), "y,x");
  // Fixes the number of calls into client code. A sort that asked again in the other direction
  // would make the sum 2.
  EXPECT_EQ(high.compareMethods.size() + low.compareMethods.size(), 1u);
  ASSERT_EQ(high.comparedWith.size(), 1u);  // the first position is asked, about the second
  EXPECT_EQ(high.comparedWith[0], &low);
}

TEST_F(SortSearchTest, AnItemAmongStringsSortsByItsDefaultProperty) {
  TestItem m("m");
  ComPtr<_CKestrow> c = New(false);
  Add(c.Get(), S("z"));
  Add(c.Get(), m.Value());
  Add(c.Get(), S("a"));
  ASSERT_EQ(c->Sort(colEnumSortAscendingNoCase), S_OK);
  EXPECT_EQ(Texts(c.Get()), "a,m,z");
  // With only one item in the collection, m can meet nothing but strings. Its own Compare is then
  // not used, and its text is read from the default property instead.
  EXPECT_TRUE(m.compareMethods.empty());
  EXPECT_GT(m.reads, 0);
}

TEST_F(SortSearchTest, SortHelperComparesSlotsByTheLastSort) {
  for (const bool strings : {false, true}) {
    SCOPED_TRACE(strings ? "CCollectionString" : "CKestrow");
    ComPtr<_CKestrow> c = New(strings);
    // A slot stays with its item while sorting changes the positions. After an ascending sort "A"
    // stands first, yet slot 1 still means "b".
    AddAll(c.Get(), {"b", "A", "c"});  // slots 1, 2 and 3
    ComPtr<IKestrowSortHelper> helper = c.As<IKestrowSortHelper>();
    ASSERT_TRUE(helper);
    // COM requires that a query for IUnknown gives the same pointer on every interface of one
    // object, so equal pointers prove that the helper is the collection itself and not a companion
    // object.
    EXPECT_EQ(helper.As<IUnknown>().Get(), c.As<IUnknown>().Get()) << "the same object";
    short r = 7;
    ASSERT_EQ(helper->Compare(1, 2, &r), S_OK);
    EXPECT_EQ(r, 0) << "never sorted: every item is equal";
    struct Case {
      CollectionEnumSort sortType;
      short slot1Against2;  // "b" against "A"
    };
    // "b" comes after "A" both by code, 98 against 65, and with case ignored. Both ascending sorts
    // thus give 1 and both descending ones -1.
    for (const Case& k : {Case{colEnumSortAscendingCase, 1}, Case{colEnumSortAscendingNoCase, 1},
                          Case{colEnumSortDescendingCase, -1}, Case{colEnumSortDescendingNoCase, -1}}) {
      ASSERT_EQ(c->Sort(k.sortType), S_OK);
      ASSERT_EQ(helper->Compare(1, 2, &r), S_OK);
      EXPECT_EQ(r, k.slot1Against2);
      ASSERT_EQ(helper->Compare(2, 2, &r), S_OK);
      EXPECT_EQ(r, 0);
    }
    // Slots that hold no item are refused.
    Variant first = Variant::Long(1);  // "c", slot 3, stands first after the descending sort
    // Empties slot 3 while slots 1 and 2 stay in use, which sets up the pair {1, 3} below.
    ASSERT_EQ(c->Remove(first.Get()), S_OK);
    // The pairs cover slot numbers below 1, the slot just emptied and one far beyond the last. The
    // bad slot appears as first and as second argument.
    const std::pair<LONG, LONG> invalid[] = {{0, 1}, {1, 3}, {-1, 2}, {1, 1000}};
    for (const auto& [a, b] : invalid) {
      r = 7;
      EXPECT_EQ(helper->Compare(a, b, &r), kInvalidCall);
      // A refused call still writes its output: the 7 set before it has to become 0.
      EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(helper->Compare(1, 2, nullptr), E_POINTER);
    LONG x = 4, y = 9;
    ASSERT_EQ(helper->Swap(&x, &y), S_OK);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 4);
    // Both pointers name the same variable. An exchange done with XOR in place would leave 0 here
    // instead of 9.
    ASSERT_EQ(helper->Swap(&x, &x), S_OK);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(helper->Swap(nullptr, &y), E_POINTER);
  }
  // Outside a sort the items' own comparison is asked too, with the last sort's method.
  TestItem one("z", 1), two("a", 2);
  ComPtr<_CKestrow> c = New(false);
  Add(c.Get(), one.Value());
  Add(c.Get(), two.Value());
  ASSERT_EQ(c->Sort(colEnumSortDescendingCase), S_OK);
  // Forgets the calls made by the sort, so that the list checked at the end holds the helper's one
  // question alone.
  one.compareMethods.clear();
  short r = 0;
  ASSERT_EQ(c.As<IKestrowSortHelper>()->Compare(1, 2, &r), S_OK);
  EXPECT_EQ(r, 1);  // one sorts before two ascending; descending turns the answer round
  EXPECT_EQ(one.compareMethods, std::vector<int32_t>{0});
}

TEST_F(SortSearchTest, FindMatchesByCompareMethodAndCarriesKeysAndTags) {
  struct Case {
    const char* pattern;
    int32_t compare;
    const char* expected;
  };
  // The star stands for any run of characters, the question mark for one, and [!A] for one that is
  // not A. Method 2 is expected to match as method 0 does. "b*" finds nothing in binary comparison
  // because "Banana" starts with a capital.
  const Case cases[] = {
      {"A*", 0, "Apple"},          {"A*", 1, "Apple,apple"},       {"A*", 2, "Apple"}, {"[!A]*", 0, "apple,Banana"},
      {"?PPLE", 1, "Apple,apple"}, {"*", 0, "Apple,apple,Banana"}, {"b*", 0, ""},
  };
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    ComPtr<_CKestrow> c = New(t.strings);
    Add(c.Get(), S("Apple"), "ka", "first");
    Add(c.Get(), S("apple"), nullptr, "second");
    Add(c.Get(), S("Banana"), "kb");
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.pattern) + " " + std::to_string(k.compare));
      ComPtr<_CKestrow> found;
      ASSERT_EQ(Find(t, c.Get(), k.pattern, k.compare, found), S_OK);
      // A search without a match still has to return an object, an empty collection and not a null
      // pointer. The "b*" case depends on this.
      ASSERT_TRUE(found);
      EXPECT_EQ(Texts(found.Get()), k.expected);
      EXPECT_NE(found.Get(), c.Get());
      // A result of the source's own class.
      EXPECT_EQ(static_cast<bool>(found.As<_CCollectionString>()), t.strings);
    }
    ComPtr<_CKestrow> all;
    ASSERT_EQ(Find(t, c.Get(), "*", 0, all), S_OK);
    EXPECT_EQ(KeyOf(all.Get(), 1), "ka");
    EXPECT_EQ(KeyOf(all.Get(), 2), "");
    EXPECT_EQ(KeyOf(all.Get(), 3), "kb");
    EXPECT_EQ(TagOf(all.Get(), 1), "first");
    EXPECT_EQ(TagOf(all.Get(), 2), "second");
    Variant noKey = S("");
    // Starts as true, so Exists has to write false for the check to pass.
    VARIANT_BOOL exists = VARIANT_TRUE;
    ASSERT_EQ(all->Exists(noKey.Get(), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_FALSE) << "an item without a key is found without one";
    EXPECT_EQ(Texts(c.Get()), "Apple,apple,Banana") << "the source is not changed";
  }
}

TEST_F(SortSearchTest, FindResultTakesMatchCaseAndDefaultsForTheRest) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    ComPtr<_CKestrow> fresh = New(t.strings);
    LONG defaultChunk = 0;
    // The default is read from an untouched object and not written into the test, so changing the
    // server's default does not break it.
    ASSERT_EQ(fresh.As<IKestrowSettings>()->get_ItemChunkSize(&defaultChunk), S_OK);

    ComPtr<_CKestrow> c = New(t.strings);
    ASSERT_EQ(c->put_MatchCase(VARIANT_TRUE), S_OK);
    ASSERT_EQ(c->put_EnumDirection(colEnumDirBackward), S_OK);
    // Any value other than the default serves here. It lets the check on the result tell a copied
    // chunk size from a default one.
    ASSERT_EQ(c.As<IKestrowSettings>()->put_ItemChunkSize(defaultChunk + 7), S_OK);
    // Keys that differ only in case: both are kept.
    Add(c.Get(), S("one"), "k");
    Add(c.Get(), S("two"), "K");
    ComPtr<_CKestrow> found;
    // Key matching has to be case-sensitive in the result before the second item goes in;
    // otherwise "K" could collide with "k". Success here and the two items below show that it was.
    ASSERT_EQ(Find(t, c.Get(), "*", 0, found), S_OK) << LastError();
    EXPECT_EQ(Texts(found.Get()), "one,two");
    EXPECT_EQ(KeyOf(found.Get(), 2), "K");
    VARIANT_BOOL matchCase = VARIANT_FALSE;
    ASSERT_EQ(found->get_MatchCase(&matchCase), S_OK);
    EXPECT_EQ(matchCase, VARIANT_TRUE);
    // Starts as the opposite of the expected answer, and so does matchCase above, so neither check
    // passes on an output that was never written.
    CollectionEnumDirection direction = colEnumDirBackward;
    ASSERT_EQ(found->get_EnumDirection(&direction), S_OK);
    EXPECT_EQ(direction, colEnumDirForward);
    LONG chunk = 0;
    ASSERT_EQ(found.As<IKestrowSettings>()->get_ItemChunkSize(&chunk), S_OK);
    EXPECT_EQ(chunk, defaultChunk);
  }
}

TEST_F(SortSearchTest, MalformedPatterns) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    ComPtr<_CKestrow> c = New(t.strings);
    ComPtr<_CKestrow> found;
    // An empty collection: the pattern is not looked at.
    ASSERT_EQ(Find(t, c.Get(), "[a", 0, found), S_OK);
    EXPECT_EQ(Texts(found.Get()), "");
    // One item is the text "[a" itself. With an unclosed bracket the pattern must not fall back to
    // a plain text comparison and find it.
    AddAll(c.Get(), {"a", "[a"});
    const HRESULT hr = Find(t, c.Get(), "[a", 1, found);
    if (t.strings) {
      // The string collection passes the matcher's error on, and no result.
      EXPECT_EQ(hr, kInvalidPattern);
      EXPECT_EQ(LastError(), "Kestrow.CCollectionString: Invalid pattern string");
      EXPECT_FALSE(found);
    } else {
      // CKestrow raises nothing from its search: no item matches.
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(Texts(found.Get()), "");
    }
  }
}

TEST_F(SortSearchTest, FindOnCKestrowPassesOverValuesWithoutText) {
  TestItem text("obj"), noText("none");
  ComPtr<_CKestrow> c = New(false);
  // Leaves the object without a default property, so there is no text for the pattern to be
  // compared with.
  noText.hasDefault = false;
  SafeArray array = SafeArray::Vector(VT_VARIANT, 0, 1);
  Variant arrayValue;
  arrayValue.Get()->vt = VT_ARRAY | VT_VARIANT;
  // Detach gives the array to the Variant, which frees it. Were the SafeArray to keep it, the same
  // array would be destroyed twice.
  arrayValue.Get()->parray = array.Detach();
  Add(c.Get(), Variant(), "e");
  Add(c.Get(), Variant::Null());
  Add(c.Get(), Variant::Long(125), "n", "number");
  Add(c.Get(), arrayValue);
  Add(c.Get(), S("x"));
  Add(c.Get(), text.Value());
  Add(c.Get(), noText.Value());
  struct Case {
    const char* pattern;
    int32_t compare;
    const char* expected;
  };
  // Null, the array and the object without a default are missing even under "*". Empty counts as
  // "", so it matches both "*" and the empty pattern. In "1#5" the # stands for one digit, which
  // 125 has in the middle.
  for (const Case& k : {Case{"*", 0, "<empty>,125,x,obj"}, Case{"1#5", 0, "125"}, Case{"X", 1, "x"},
                        Case{"O?J", 1, "obj"}, Case{"", 0, "<empty>"}}) {
    SCOPED_TRACE(k.pattern);
    Bstr pattern(FromUtf8(k.pattern));
    BSTR arg = pattern.Get();
    ComPtr<_CKestrow> found;
    ASSERT_EQ(c->Find(&arg, static_cast<VbCompareMethod>(k.compare), found.Out()), S_OK);
    EXPECT_EQ(Texts(found.Get()), k.expected);
  }
  // The object found is the same object, and the keys and tags come along.
  Bstr pattern(FromUtf8("*"));
  BSTR arg = pattern.Get();
  ComPtr<_CKestrow> found;
  ASSERT_EQ(c->Find(&arg, vbBinaryCompare, found.Out()), S_OK);
  // The result numbers its items anew. The object was sixth in the source, but Null and the array
  // are passed over before it, so here it is fourth.
  Variant four = Variant::Long(4);
  Variant v;
  ASSERT_EQ(found->get_Item(four.Get(), v.Out()), S_OK);
  EXPECT_EQ(v->pdispVal, static_cast<IDispatch*>(&text));
  EXPECT_EQ(KeyOf(found.Get(), 1), "e");
  EXPECT_EQ(KeyOf(found.Get(), 2), "n");
  EXPECT_EQ(TagOf(found.Get(), 2), "number");
  // The Variant, the result and the source each hold references to items. All three must let go
  // before the counts are checked.
  v.Clear();
  found.Reset();
  c.Reset();
  EXPECT_EQ(text.refs, 1u);
  EXPECT_EQ(noText.refs, 1u);
}

// A one-element array of Value holding n.
SafeArray Counter(LONG n) {
  SafeArray a = SafeArray::Vector(VT_VARIANT, 0, 1);
  host::SafeArrayData<VARIANT> data(a.Get());
  // The element is given its type as well as its value, because the callbacks add to lVal directly
  // and CounterValue accepts only a Long.
  data[0].vt = VT_I4;
  data[0].lVal = n;
  return a;
}

LONG CounterValue(SAFEARRAY* a) {
  host::SafeArrayData<VARIANT> data(a);
  // The counters used here are 10 or more, so -1 clearly marks an element that is not a Long.
  return data[0].vt == VT_I4 ? data[0].lVal : -1;
}

TEST_F(SortSearchTest, FindItemsHandsEveryItemTheSameArray) {
  TestItem yes1("yes1"), no("no"), yes2("yes2"), notAnItem("plain"), fails("fails");
  ComPtr<_CKestrow> c = New(false);
  // Five objects cover the possible answers: two that match, one that does not, one that would
  // match but lacks the item interface, and one that says yes while its call fails. The string
  // "yes" added below is no object at all.
  yes1.like = yes2.like = true;
  notAnItem.isItem = false;
  notAnItem.like = true;
  fails.like = true;
  fails.isLikeStatus = E_FAIL;
  Add(c.Get(), yes1.Value(), "k1", "t1");
  Add(c.Get(), S("yes"));
  Add(c.Get(), no.Value());
  Add(c.Get(), notAnItem.Value());
  Add(c.Get(), fails.Value());
  Add(c.Get(), yes2.Value());
  // Each item counts itself into element 0.
  for (TestItem* item : {&yes1, &no, &yes2, &notAnItem, &fails}) {
    item->onIsLike = [](SAFEARRAY** array) {
      host::SafeArrayData<VARIANT> data(*array);
      ++data[0].lVal;
    };
  }
  SAFEARRAY* params = Counter(10).Detach();
  ComPtr<_CKestrow> found;
  ASSERT_EQ(c->FindItems(&params, found.Out()), S_OK);
  // The start value 10 plus four calls, from yes1, no, fails and yes2. The string and notAnItem
  // are not asked. A copy of the array per item would have left the caller's counter at 10.
  EXPECT_EQ(CounterValue(params), 14);
  EXPECT_EQ(Texts(found.Get()), "yes1,yes2");
  EXPECT_EQ(KeyOf(found.Get(), 1), "k1");
  EXPECT_EQ(TagOf(found.Get(), 1), "t1");
  EXPECT_EQ(notAnItem.isLikeCalls, 0);
  Variant first = Variant::Long(1);
  Variant v;
  ASSERT_EQ(found->get_Item(first.Get(), v.Out()), S_OK);
  EXPECT_EQ(v->pdispVal, static_cast<IDispatch*>(&yes1));
  v.Clear();

  // An item that replaces the array: the items after it, and the caller, get the new one.
  yes1.onIsLike = [](SAFEARRAY** array) {
    // Takes over the old array and frees it when the callback ends. Ownership of the new one
    // passes to whoever holds the pointer, in the end the caller of FindItems.
    SafeArray old = SafeArray::Adopt(*array);
    *array = Counter(100).Detach();
  };
  // fails would otherwise go on counting into the new array and turn the expected 100 into 101
  // before yes2 sees it.
  fails.onIsLike = nullptr;
  std::vector<LONG> seen;
  for (TestItem* item : {&no, &yes2}) {
    item->onIsLike = [&seen](SAFEARRAY** array) { seen.push_back(CounterValue(*array)); };
  }
  ASSERT_EQ(c->FindItems(&params, found.Out()), S_OK);
  EXPECT_EQ(seen, (std::vector<LONG>{100, 100}));
  EXPECT_EQ(CounterValue(params), 100);
  // This is the array made by the callback. The one the test created was already destroyed there,
  // so one call is enough.
  SafeArrayDestroy(params);

  // An array never dimensioned is handed over as it is.
  params = nullptr;
  std::vector<bool> nullSeen;
  for (TestItem* item : {&yes1, &no, &yes2}) {
    item->onIsLike = [&nullSeen](SAFEARRAY** p) { nullSeen.push_back(*p == nullptr); };
  }
  ASSERT_EQ(c->FindItems(&params, found.Out()), S_OK);
  // Three entries for yes1, no and yes2. The item fails has no callback any more and so leaves no
  // entry.
  EXPECT_EQ(nullSeen, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Texts(found.Get()), "yes1,yes2");

  // A null address is refused, while the address of a null array was accepted just above. The two
  // cases must be kept apart.
  EXPECT_EQ(c->FindItems(nullptr, found.Out()), E_POINTER);
  found.Reset();
  c.Reset();
  for (TestItem* item : {&yes1, &no, &yes2, &notAnItem, &fails}) EXPECT_EQ(item->refs, 1u);
}

// A reference to a variable, as VBScript passes its variables.
VARIANT Ref(Variant& v) {
  VARIANT r;
  VariantInit(&r);
  // The result only points at v and owns nothing, so v must outlive the call. A member that writes
  // through the reference changes v itself.
  r.vt = VT_BYREF | VT_VARIANT;
  r.pvarVal = v.Get();
  return r;
}

// Calls member by name through dispatch with the arguments in source order.
HRESULT CallByName(IDispatch* d, const char* member, std::vector<VARIANT> args, Variant* result = nullptr) {
  const Text name = FromUtf8(member);
  LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
  DISPID id = 0;
  if (d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id) != S_OK) return DISP_E_UNKNOWNNAME;
  // DISPPARAMS expects the last argument first. The copies are shallow and are not cleared here,
  // so the caller still owns what they refer to.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // Zeroed so that the strings are null when no exception is filled in. SysFreeString accepts
  // null, so they can be freed below without looking at hr.
  EXCEPINFO exception{};
  UINT argError = 0;
  const HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                               result != nullptr ? result->Out() : nullptr, &exception, &argError);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

TEST_F(SortSearchTest, ThroughDispatchWithScriptArguments) {
  TestItem item("item");
  item.like = true;
  item.onIsLike = [](SAFEARRAY** array) {
    host::SafeArrayData<VARIANT> data(*array);
    ++data[0].lVal;
  };
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    ComPtr<_CKestrow> general = New(t.strings);
    AddAll(general.Get(), {"b", "A", "a", "B"});
    ComPtr<IDispatch> d =
        t.ownInterface ? ComPtr<IDispatch>(general.As<_CCollectionString>().Get()) : ComPtr<IDispatch>(general.Get());
    // Sort without its argument: ascending, case-insensitive.
    ASSERT_EQ(CallByName(d.Get(), "Sort", {}), S_OK);
    // This sort ignores case, so the equal letters may stand in either order and are folded before
    // the comparison.
    EXPECT_EQ(Lower(Texts(general.Get())), "a,a,b,b");
    // Find without its compare method: binary.
    Variant pattern = S("[A-Z]");
    Variant found;
    ASSERT_EQ(CallByName(d.Get(), "Find", {Ref(pattern)}, &found), S_OK);
    ASSERT_EQ(found.Type(), VT_DISPATCH);
    ComPtr<_CKestrow> result;
    ASSERT_EQ(found->pdispVal->QueryInterface(__uuidof(_CKestrow), result.OutVoid()), S_OK);
    // Only the capitals match, which proves the binary default; a comparison ignoring case would
    // have returned four items. The sort before it fixes A ahead of B.
    EXPECT_EQ(Texts(result.Get()), "A,B");
  }
  // FindItems: the script's array variable, by reference, changed by the item.
  ComPtr<_CKestrow> c = New(false);
  Add(c.Get(), item.Value());
  Variant params;
  params.Get()->vt = VT_ARRAY | VT_VARIANT;
  // The Variant plays the script's variable and owns the array, including any array a callback
  // might put in its place.
  params.Get()->parray = Counter(10).Detach();
  Variant found;
  ASSERT_EQ(CallByName(c.Get(), "FindItems", {Ref(params)}, &found), S_OK);
  // The item's increment from 10 to 11 shows in the script's own variable, so dispatch passed the
  // array on by reference and not as a copy.
  EXPECT_EQ(CounterValue(params->parray), 11);
  ComPtr<_CKestrow> result;
  ASSERT_EQ(found->pdispVal->QueryInterface(__uuidof(_CKestrow), result.OutVoid()), S_OK);
  EXPECT_EQ(Texts(result.Get()), "item");
  result.Reset();
  // Both result and found refer to the collection that was found, and that collection holds the
  // item. Clearing only one of them would leave the item's count above 1.
  found.Clear();
  c.Reset();
  EXPECT_EQ(item.refs, 1u);
}

// Where client code runs inside a member of the collection c: the callback that is set up and the
// member that runs it.
struct Callout {
  const char* name;
  // Makes c hold items such that running the member calls action at least once.
  std::function<void(_CKestrow* c, TestItem& a, TestItem& b)> setUp;
  // Runs the member on a raw pointer and returns its status. Callbacks are installed between setUp
  // and run, so that nothing done in setUp can trigger them.
  std::function<HRESULT(_CKestrow* c)> run;
};

std::vector<Callout> Callouts() {
  // Adds both items without keys. The null tag counts as an empty string, and va and vb give up
  // their own references when the lambda ends.
  auto addBoth = [](_CKestrow* c, TestItem& a, TestItem& b) {
    Variant missing = Variant::Missing();
    BSTR noTag = nullptr;
    Variant va = a.Value(), vb = b.Value();
    ASSERT_EQ(c->Add(va.Get(), missing.Get(), &noTag, missing.Get(), missing.Get()), S_OK);
    ASSERT_EQ(c->Add(vb.Get(), missing.Get(), &noTag, missing.Get(), missing.Get()), S_OK);
  };
  return {
      {"an item's Compare inside Sort", addBoth, [](_CKestrow* c) { return c->Sort(colEnumSortAscendingNoCase); }},
      {"a default property inside Sort",
       [](_CKestrow* c, TestItem& a, TestItem&) {
         // One item next to a plain string, so the sort cannot use the item's Compare and has to
         // read its default property. The second test item stays unused.
         Variant missing = Variant::Missing();
         BSTR noTag = nullptr;
         Variant va = a.Value(), text = S("text");
         ASSERT_EQ(c->Add(va.Get(), missing.Get(), &noTag, missing.Get(), missing.Get()), S_OK);
         ASSERT_EQ(c->Add(text.Get(), missing.Get(), &noTag, missing.Get(), missing.Get()), S_OK);
       },
       [](_CKestrow* c) { return c->Sort(colEnumSortDescendingCase); }},
      {"a default property inside Find", addBoth,
       [](_CKestrow* c) {
         Bstr pattern(OLESTR("*"));
         BSTR arg = pattern.Get();
         ComPtr<_CKestrow> found;
         return c->Find(&arg, vbTextCompare, found.Out());
       }},
      {"IsLike inside FindItems", addBoth,
       [](_CKestrow* c) {
         // A null array is enough, since only the call to IsLike matters here.
         SAFEARRAY* params = nullptr;
         ComPtr<_CKestrow> found;
         return c->FindItems(&params, found.Out());
       }},
      {"an item's Compare inside the sort helper's Compare",
       [addBoth](_CKestrow* c, TestItem& a, TestItem& b) {
         // addBoth is captured by copy because the returned functions outlive the local variable
         // in Callouts.
         addBoth(c, a, b);
         // On a collection never sorted the helper answers 0 for any two slots. A sort has to set
         // an order first, so that the items' Compare has a part in the answer.
         ASSERT_EQ(c->Sort(colEnumSortAscendingCase), S_OK);
       },
       [](_CKestrow* c) {
         // The helper pointer holds a reference of its own. When a callback drops the client's
         // last one, the collection lives on until this lambda returns.
         ComPtr<IKestrowSortHelper> helper = ComPtr<_CKestrow>(c).As<IKestrowSortHelper>();
         short r = 0;
         return helper->Compare(1, 2, &r);
       }},
  };
}

TEST_F(SortSearchTest, CallbacksReadTheCollectionButCannotChangeIt) {
  // Every member that changes the collection, called from inside; each must raise error 10.
  using Call = std::function<HRESULT(_CKestrow*)>;
  Variant one = Variant::Long(1), two = Variant::Long(2), missing = Variant::Missing(), text = S("v");
  Bstr s(OLESTR("s"));
  BSTR sArg = s.Get();
  const std::vector<std::pair<const char*, Call>> changes = {
      {"Add", [&](_CKestrow* c) { return c->Add(text.Get(), missing.Get(), &sArg, missing.Get(), missing.Get()); }},
      {"Remove", [&](_CKestrow* c) { return c->Remove(one.Get()); }},
      {"Clear", [](_CKestrow* c) { return c->Clear(); }},
      {"Move", [&](_CKestrow* c) { return c->Move(one.Get(), missing.Get(), two.Get()); }},
      {"Key", [&](_CKestrow* c) { return c->put_Key(one.Get(), &sArg); }},
      {"Tag", [&](_CKestrow* c) { return c->put_Tag(one.Get(), &sArg); }},
      {"Item", [&](_CKestrow* c) { return c->put_Item(one.Get(), text.Get()); }},
      {"MatchCase", [](_CKestrow* c) { return c->put_MatchCase(VARIANT_TRUE); }},
      {"EnumDirection", [](_CKestrow* c) { return c->put_EnumDirection(colEnumDirBackward); }},
      {"Sort", [](_CKestrow* c) { return c->Sort(colEnumSortAscendingNoCase); }},
      {"ItemChunkSize", [](_CKestrow* c) { return ComPtr<_CKestrow>(c).As<IKestrowSettings>()->put_ItemChunkSize(9); }},
      {"host Remove", [&](_CKestrow* c) { return ComPtr<_CKestrow>(c).As<IVBCollection>()->Remove(one.Get()); }},
  };
  // And members that only read; each must work.
  const std::vector<std::pair<const char*, Call>> reads = {
      {"Count",
       [](_CKestrow* c) {
         LONG n = 0;
         const HRESULT hr = c->get_Count(&n);
         // The count is part of the check: a call that succeeds with a number other than 2 is
         // reported as a failure too.
         return n == 2 ? hr : E_FAIL;
       }},
      {"Item",
       [&](_CKestrow* c) {
         Variant v;
         return c->get_Item(two.Get(), v.Out());
       }},
      {"Exists",
       [&](_CKestrow* c) {
         VARIANT_BOOL b = VARIANT_FALSE;
         const HRESULT hr = c->Exists(one.Get(), &b);
         return b == VARIANT_TRUE ? hr : E_FAIL;
       }},
      {"Key",
       [&](_CKestrow* c) {
         Bstr k;
         return c->get_Key(one.Get(), k.Out());
       }},
      {"Tag",
       [&](_CKestrow* c) {
         Bstr t;
         return c->get_Tag(one.Get(), t.Out());
       }},
      {"For Each",
       [](_CKestrow* c) {
         ComPtr<IEnumVARIANT> e;
         HRESULT hr = c->NewEnum(e.Out());
         if (FAILED(hr)) return hr;
         Variant v;
         return e->Next(1, v.Out(), nullptr);
       }},
      {"Items",
       [](_CKestrow* c) {
         SAFEARRAY* a = nullptr;
         const HRESULT hr = c->Items(&a);
         // Destroying a null array does nothing, so this line also serves when Items fails and
         // leaves a null.
         SafeArrayDestroy(a);
         return hr;
       }},
  };
  for (const Callout& callout : Callouts()) {
    SCOPED_TRACE(callout.name);
    // Ranks 2 and 1 with a added first, so an ascending sort has to exchange the items, even after
    // its callback has tried to change the collection.
    TestItem a("a", 2), b("b", 1);
    // Declared after the items and therefore destroyed before them, which lets the collection
    // release its references while they still exist.
    ComPtr<_CKestrow> c = New(false);
    callout.setUp(c.Get(), a, b);
    std::vector<std::string> log;
    bool done = false;
    auto inside = [&] {
      if (done) return;
      // Set before the calls, so that a callback started by one of them returns at once instead of
      // running the whole list again.
      done = true;
      for (const auto& [name, call] : changes) {
        const HRESULT hr = call(c.Get());
        if (hr != kArrayLocked) log.push_back(std::string("change ") + name + " gave " + std::to_string(hr));
        if (hr == kArrayLocked && LastError() != "Kestrow.CKestrow: This array is fixed or temporarily locked") {
          log.push_back(std::string("change ") + name + ": " + LastError());
        }
      }
      // The reads come after the refused changes and so check these as well: a Clear or Remove
      // that took effect in spite of its error would upset the count of 2.
      for (const auto& [name, call] : reads) {
        const HRESULT hr = call(c.Get());
        if (hr != S_OK) log.push_back(std::string("read ") + name + " gave " + std::to_string(hr));
      }
    };
    // Installed only after setUp, whose own sort in the last callout would otherwise use up the
    // single run of inside.
    a.onCall = inside;
    b.onCall = inside;
    // The errors raised inside must not leak into the member that was running, which still has to
    // finish with S_OK.
    ASSERT_EQ(callout.run(c.Get()), S_OK);
    EXPECT_TRUE(done);
    EXPECT_EQ(log, std::vector<std::string>{});
    LONG count = 0;
    ASSERT_EQ(c->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    // Afterwards the collection changes again.
    ASSERT_EQ(c->Remove(one.Get()), S_OK);
    // Together with the Remove before it, this shows that the lock ends with the member and does
    // not stay on after a callback.
    ASSERT_EQ(c->Clear(), S_OK);
  }
}

TEST_F(SortSearchTest, ACallbackMayReleaseTheLastReference) {
  for (const Callout& callout : Callouts()) {
    SCOPED_TRACE(callout.name);
    TestItem a("a", 2), b("b", 1);
    // Detach leaves one reference with no smart pointer behind it, so releasing it in the callback
    // gives up the client's whole hold on the collection.
    _CKestrow* c = New(false).Detach();
    callout.setUp(c, a, b);
    // The client's only reference is released by the first callback.
    IUnknown* last = c;
    auto release = [&last] {
      // The pointer is set to null before Release runs, so later callbacks, from either item, find
      // nothing left to release.
      if (last != nullptr) std::exchange(last, nullptr)->Release();
    };
    a.onCall = release;
    b.onCall = release;
    // The member has to keep the collection alive until it is done, though the client's reference
    // goes in the middle of it. After this line c points to a destroyed object and must not be
    // used.
    EXPECT_EQ(callout.run(c), S_OK);
    EXPECT_EQ(last, nullptr);
    // The collection is gone, and has released its items.
    EXPECT_EQ(a.refs, 1u);
    // A count of 1 is the test's own. In the callout that adds only a and a string, b was never
    // held and passes trivially.
    EXPECT_EQ(b.refs, 1u);
  }
}

}  // namespace
}  // namespace kestrow::api
