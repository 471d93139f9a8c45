// Collection and StringCollection, the plain C++ interface: their members beside the COM objects
// they are (the same errors, the same files), and loops over them while they change.
#include <gtest/gtest.h>

#include <kestrow/kestrow.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "api/objects/collection_string_object.h"
#include "api/objects/enumerator.h"
#include "api/objects/kestrow_object.h"
#include "cpp/internal.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/error.h"
#include "host/variant.h"
#include "support/temp_folder.h"

namespace kestrow {
namespace {

using host::Variant;

// An item without a key adds an empty string, so this list cannot tell it from an item whose key
// is "". Tests that care about the difference ask has_key as well.
std::vector<std::string> Keys(const Collection& c) {
  std::vector<std::string> keys;
  for (const Entry& e : c) keys.push_back(e.key());
  return keys;
}

// Reads each value through as_string, so values of other types can be compared as text: 42 gives
// "42" and true gives "True".
std::vector<std::string> Texts(const Collection& c) {
  std::vector<std::string> texts;
  for (const Entry& e : c) texts.push_back(e.value().as_string());
  return texts;
}

// Binary mode keeps line-end translation out, so two files compare byte for byte.
std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- Members ----

TEST(CollectionTest, AddsReadsAndChangesItemsByKeyAndPosition) {
  Collection c;
  c.insert("apple", "green", "fruit");
  c.push_back(42);
  // Inserting before "apple" pushes the two earlier items back: pear, apple, 42.
  c.insert("pear", 2.5, "", before("apple"));
  // nullopt means no key at all. after(1) counts in the order at that moment, so the item lands
  // behind "pear" and gives pear, true, apple, 42.
  c.insert(std::nullopt, true, "no key", after(1));
  ASSERT_EQ(c.size(), 4);
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"pear", "", "apple", ""}));
  EXPECT_EQ(c.at("APPLE").as_string(), "green");
  EXPECT_EQ(c.at(1).as_double(), 2.5);
  EXPECT_EQ(c.at(2).type(), Type::Boolean);
  EXPECT_EQ(c.at(4).as_int(), 42);
  EXPECT_EQ(c.tag_at("Apple"), "fruit");
  EXPECT_EQ(c.tag_at(2), "no key");
  EXPECT_EQ(c.index_of("apple"), 3);
  EXPECT_EQ(c.key_at(3), "apple");
  EXPECT_TRUE(c.has_key(1));
  EXPECT_FALSE(c.has_key(2));
  EXPECT_TRUE(c.contains("PEAR"));
  EXPECT_TRUE(c.contains(4));
  EXPECT_FALSE(c.contains(5));
  EXPECT_FALSE(c.contains("plum"));
  // find answers a missing key, or a position outside 1 to size, with nullopt, where at would
  // raise an error.
  EXPECT_EQ(c.find("plum"), std::nullopt);
  EXPECT_EQ(c.find(0), std::nullopt);
  ASSERT_TRUE(c.find("pear"));
  EXPECT_EQ(*c.find("pear"), Value(2.5));

  // assign replaces only the value; the item keeps its key and its place. Item 4 is the keyless
  // 42, which gains a key here, is then found by that key, and moves to the front.
  c.assign("pear", "ripe");
  c.set_key(4, "answer");
  c.set_tag("answer", "the answer");
  c.move("answer", before(1));
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"answer", "pear", "", "apple"}));
  EXPECT_EQ(Texts(c), (std::vector<std::string>{"42", "ripe", "True", "green"}));
  c.erase("PEAR");
  // Positions close up after each erase. With "pear" gone the order is answer, keyless, apple, so
  // position 2 is now the keyless item.
  c.erase(2);
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"answer", "apple"}));
  c.clear();
  EXPECT_TRUE(c.empty());
}

TEST(CollectionTest, SubscriptAddsAMissingKeyAndCountsInPlace) {
  Collection c;
  // The first increment finds no such key and adds the item with the value 1. The next two lines
  // find it in spite of the different case: 1 + 1 + 5 = 7. The key keeps the spelling it was added
  // with.
  ++c["Apple"];
  ++c["APPLE"];
  c["apple"] += 5;
  c["pear"] = "ripe";
  EXPECT_EQ(c.size(), 2);
  EXPECT_EQ(c.key_at(1), "Apple");
  EXPECT_EQ(c.at(1), Value(7));
  EXPECT_EQ(c.at(1).type(), Type::Long);
  EXPECT_EQ(static_cast<Value>(c["pear"]).as_string(), "ripe");
  EXPECT_EQ(c[2].key(), "pear");
  EXPECT_EQ(c[2].position(), 2);
  // Only a key can add an item through the subscript. A position past the end has no item to refer
  // to and raises.
  EXPECT_THROW(c[3], Error);

  // Integers widen to Long and stop at its range; other numbers keep their type.
  c["short"] = Value::integer(32767);
  // 32767 is the largest 16-bit Integer, so the sum 32768 needs the wider type.
  ++c["short"];
  EXPECT_EQ(c.at("short").type(), Type::Long);
  EXPECT_EQ(c.at("short").as_int(), 32768);
  c["big"] = 2147483647;
  // Adding 1 to the largest Long raises error 6, overflow. The item must still hold the old value
  // afterwards, which shows that the sum is worked out before anything is stored.
  try {
    ++c["big"];
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 6);
  }
  EXPECT_EQ(c.at("big").as_int(), 2147483647);
  // Currency is an integer scaled by 10,000: 15000 stands for 1.5, and adding 2 gives 3.5, stored
  // as 35000. The type stays Currency instead of turning into Long or Double.
  c["money"] = Value::currency(15000);
  c["money"] += 2;
  EXPECT_EQ(c.at("money").currency_value(), 35000);
  c["text"] = "x";
  try {
    // The text "x" is no number, so the increment raises error 13, type mismatch. The source names
    // the COM class behind the collection.
    ++c["text"];
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 13);
    EXPECT_EQ(e.source(), "Kestrow.CKestrow");
  }
}

TEST(CollectionTest, KeysFoldCaseBeyondAscii) {
  Collection c;
  // Narrow strings are read as UTF-8 and u"" strings as UTF-16. Both forms reach the same key, so
  // either can look up what the other inserted.
  c.insert("café", 1);
  c.insert(u"Ωμέγα", 2);
  EXPECT_EQ(c.at("CAFÉ").as_int(), 1);
  EXPECT_EQ(c.at(u"Café").as_int(), 1);
  EXPECT_EQ(c.at("ΩΜΈΓΑ").as_int(), 2);
  EXPECT_TRUE(c.contains(u"ωμέγα"));
  // Folding serves the comparison only; the key comes back in its original spelling, as UTF-8.
  EXPECT_EQ(c.key_at(2), "Ωμέγα");
  try {
    // Differs from the stored key only in case, so it counts as a duplicate and raises 457.
    c.insert("ωΜέγα", 3);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 457);
  }
  // A key longer than the lookup's buffer on the stack.
  const std::string longKey = std::string(300, 'k') + "é";
  c.insert(longKey, 4);
  std::string upper = std::string(300, 'K') + "É";
  EXPECT_EQ(c.at(upper).as_int(), 4);
  // The long key also has to be found on the subscript's path. A miss here would add a second item
  // and leave the first at 4.
  ++c[upper];
  EXPECT_EQ(c.at(longKey).as_int(), 5);

  Collection exact;
  // Has to come before the first insert: changing the match-case setting raises once the
  // collection holds items.
  exact.set_match_case(true);
  exact.insert("café", 1);
  EXPECT_FALSE(exact.contains("CAFÉ"));
  exact.insert("CAFÉ", 2);
  EXPECT_EQ(exact.size(), 2);
}

TEST(CollectionTest, SortsFindsAndClones) {
  Collection c;
  // Key and value are the same text, so the keys alone show how the values were ordered.
  for (const char* k : {"b", "C", "a", "d"}) c.insert(k, k);
  c.sort();
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"a", "b", "C", "d"}));
  // A binary comparison goes by character code. "C" (0x43) is below "a" (0x61), so in descending
  // order it comes last, while the text sort above put it between "b" and "d".
  c.sort(SortOrder::descending_binary);
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"d", "b", "a", "C"}));
  c.set_enum_direction(EnumDirection::backward);
  // Four items are present. Another hash size would raise now, but 2048 is the value a new store
  // already has, and the item chunk size may change at any time.
  c.set_settings(Settings{.hash_size = 2048, .item_chunk_size = 7});

  // Matches come back in the collection's present order, d, b, a, C, not sorted again. The range
  // a-c leaves out "C" in the default binary comparison and takes it in under the text comparison.
  Collection found = c.find_like("[a-c]");
  EXPECT_EQ(Keys(found), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Keys(c.find_like("[a-c]", CompareMethod::text)), (std::vector<std::string>{"b", "a", "C"}));

  // The copy has its own items, so the erase below does not reach it. It also takes over the
  // enumeration direction and the settings.
  Collection copy = c;
  c.erase("d");
  EXPECT_EQ(copy.size(), 4);
  EXPECT_EQ(copy.enum_direction(), EnumDirection::backward);
  EXPECT_EQ(copy.settings().item_chunk_size, 7);
  Collection moved = std::move(copy);
  EXPECT_EQ(moved.size(), 4);
  // Assigning replaces the four items the target held; nothing is merged.
  moved = c;
  EXPECT_EQ(moved.size(), 3);
}

TEST(StringCollectionTest, StoresValuesAsTheirText) {
  StringCollection s;
  s.insert("n", 42);
  s.insert("b", true);
  // The bytes are taken as little-endian UTF-16 text: 41 00 42 00 reads as "AB".
  s.push_back(Value::bytes(std::vector<uint8_t>{0x41, 0, 0x42, 0}));
  EXPECT_EQ(s.at("N").type(), Type::String);
  EXPECT_EQ(s.at("n").as_string(), "42");
  EXPECT_EQ(s.at("b").as_string(), "True");
  EXPECT_EQ(s.at(3).as_string(), "AB");
  try {
    // Null has no text form, so a collection that stores text refuses it with error 13.
    s.insert("null", Value::null());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 13);
  }
  try {
    s.at("missing");
    FAIL();
  } catch (const Error& e) {
    // number() is the full COM number, 0x80040000 plus 8001 (0x1F41), while code() gives the bare
    // 8001. The message shows the key folded to upper case, not as the caller wrote it.
    EXPECT_EQ(e.number(), static_cast<int32_t>(0x80041F41));
    EXPECT_EQ(e.source(), "Kestrow.CCollectionString");
    EXPECT_STREQ(e.what(), "Item 'MISSING' not found in this collection");
  }
  s.sort(SortOrder::descending_text);
  std::vector<std::string> values;
  for (const Entry& e : s) values.push_back(e.value().as_string());
  EXPECT_EQ(values, (std::vector<std::string>{"True", "AB", "42"}));
  // The pattern is held against the values: "42" ends in 2, and its key "n" does not.
  StringCollection found = s.find_like("*2");
  EXPECT_EQ(found.size(), 1);
}

// ---- Errors, beside the COM object ----

// The error information a COM member left, as a client reads it.
struct ComError {
  int32_t number;
  std::string source;
  std::string description;
};

// GetErrorInfo hands over the thread's error object and clears it, so this has to run straight
// after the failing call and works once per failure. With no error object left behind, source and
// description stay empty.
ComError ComErrorOf(HRESULT hr) {
  ComError e{host::NumberFromStatus(hr), "", ""};
  host::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) == S_OK && info) {
    host::Bstr source;
    host::Bstr description;
    info->GetSource(source.Out());
    info->GetDescription(description.Out());
    e.source = ToUtf8(source.View());
    e.description = ToUtf8(description.View());
  }
  return e;
}

// A failing member of Class beside the same call through the general interface (_CKestrow) of
// the COM object it is.
template <class Class>
struct ErrorCase {
  // Shown in the trace of a failing check. The two functions below start from equal contents and
  // must fail alike: cpp by throwing Error, com by returning a failing HRESULT.
  const char* name;
  std::function<void(Class&)> cpp;
  std::function<HRESULT(_CKestrow*)> com;
};

Variant S(const char* s) { return Variant::String(FromUtf8(s)); }
Variant L(int32_t n) { return Variant::Long(n); }

// The Variants are taken by value so that they live until Add returns. Missing() is how COM marks
// an optional argument that was left out.
HRESULT ComAdd(_CKestrow* c, Variant value, Variant key, Variant before = Variant::Missing(),
               Variant after = Variant::Missing()) {
  // A null BSTR counts as the empty string, so the item gets an empty tag.
  BSTR tag = nullptr;
  return c->Add(value.Get(), key.Get(), &tag, before.Get(), after.Get());
}

// The cases both classes raise alike. Each starts with the items "a" (1) and "b" (2).
template <class Class>
std::vector<ErrorCase<Class>> SharedErrorCases() {
  return {
      {"missing key", [](Class& c) { c.at("zz"); },
       [](_CKestrow* c) {
         Variant r;
         Variant k = S("zz");
         return c->get_Item(k.Get(), r.Out());
       }},
      {"position out of range", [](Class& c) { c.erase(3); },
       [](_CKestrow* c) {
         Variant p = L(3);
         return c->Remove(p.Get());
       }},
      {"duplicate key", [](Class& c) { c.insert("A", 5); }, [](_CKestrow* c) { return ComAdd(c, L(5), S("A")); }},
      {"after a missing item", [](Class& c) { c.insert("c", 5, "", after("zz")); },
       [](_CKestrow* c) { return ComAdd(c, L(5), S("c"), Variant::Missing(), S("zz")); }},
      {"both before and after", [](Class& c) { c.move("a", Where()); },
       [](_CKestrow* c) {
         // Where() names no target item, and its counterpart in COM is a Move with both position
         // arguments missing.
         Variant k = S("a");
         Variant m = Variant::Missing();
         return c->Move(k.Get(), m.Get(), m.Get());
       }},
      {"match case with items", [](Class& c) { c.set_match_case(true); },
       [](_CKestrow* c) { return c->put_MatchCase(VARIANT_TRUE); }},
      {"hash size with items", [](Class& c) { c.set_settings(Settings{.hash_size = 7}); },
       [](_CKestrow* c) {
         host::ComPtr<IKestrowSettings> s;
         c->QueryInterface(__uuidof(IKestrowSettings), s.OutVoid());
         return s->put_HashSize(7);
       }},
      {"size below 1", [](Class& c) { c.set_settings(Settings{.item_chunk_size = 0}); },
       [](_CKestrow* c) {
         host::ComPtr<IKestrowSettings> s;
         c->QueryInterface(__uuidof(IKestrowSettings), s.OutVoid());
         return s->put_ItemChunkSize(0);
       }},
      {"enum direction out of range", [](Class& c) { c.set_enum_direction(static_cast<EnumDirection>(2)); },
       [](_CKestrow* c) { return c->put_EnumDirection(static_cast<CollectionEnumDirection>(2)); }},
      {"duplicate new key", [](Class& c) { c.set_key(1, "B"); },
       [](_CKestrow* c) {
         // Item 1 is "a", and the new key "B" clashes with item 2's "b" because keys ignore case
         // by default.
         Variant p = L(1);
         host::Bstr k(FromUtf8("B"));
         // A plain copy of the pointer, needed because put_Key takes the address of a BSTR. The
         // string still belongs to k.
         BSTR key = k.Get();
         return c->put_Key(p.Get(), &key);
       }},
      {"index of a missing key", [](Class& c) { c.index_of("zz"); },
       [](_CKestrow* c) {
         host::Bstr k(FromUtf8("zz"));
         BSTR key = k.Get();
         LONG r = 0;
         return c->get_Index(&key, &r);
       }},
      {"a file that is not there", [](Class& c) { c.load("/nonexistent/folder/file.kcol"); },
       [](_CKestrow* c) {
         host::Bstr f(FromUtf8("/nonexistent/folder/file.kcol"));
         BSTR file = f.Get();
         return c->Load(&file, VARIANT_TRUE, nullptr);
       }},
  };
}

template <class Class, class Object>
void ExpectErrorsOfTheComObject(std::vector<ErrorCase<Class>> cases) {
  // Both sides are built afresh for each case, so no case depends on what an earlier one left
  // behind.
  for (const ErrorCase<Class>& t : cases) {
    SCOPED_TRACE(t.name);
    Class c;
    c.insert("a", 1);
    c.insert("b", 2);
    host::ComPtr<Object> object = Object::Make();
    host::ComPtr<_CKestrow> general;
    // Both object classes offer this general interface, so one set of COM calls serves them both.
    ASSERT_EQ(object->QueryInterface(__uuidof(_CKestrow), general.OutVoid()), S_OK);
    ASSERT_EQ(ComAdd(general.Get(), L(1), S("a")), S_OK);
    ASSERT_EQ(ComAdd(general.Get(), L(2), S("b")), S_OK);
    const HRESULT hr = t.com(general.Get());
    ASSERT_TRUE(FAILED(hr));
    // Read before the C++ call runs, since later COM work on this thread could replace the error
    // information.
    const ComError expected = ComErrorOf(hr);
    try {
      t.cpp(c);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), expected.number);
      EXPECT_EQ(e.source(), expected.source);
      EXPECT_EQ(e.what(), expected.description);
    }
    // A failed member changes nothing.
    EXPECT_EQ(c.size(), 2);
    // Compared as text because this runs for both classes: one holds the number 2, the other the
    // string "2".
    EXPECT_EQ(c.at("b").as_string(), "2");
  }
}

TEST(CollectionTest, RaisesTheErrorsTheComObjectReports) {
  ExpectErrorsOfTheComObject<Collection, api::KestrowObject>(SharedErrorCases<Collection>());
}

TEST(StringCollectionTest, RaisesTheErrorsTheComObjectReports) {
  std::vector<ErrorCase<StringCollection>> cases = SharedErrorCases<StringCollection>();
  cases.push_back({"a value without text", [](StringCollection& c) { c.insert("n", Value::null()); },
                   [](_CKestrow* c) { return ComAdd(c, Variant::Null(), S("n")); }});
  // The bracket is never closed, so the pattern itself is the error, whatever the items are.
  cases.push_back({"a malformed pattern", [](StringCollection& c) { c.find_like("[a"); },
                   [](_CKestrow* c) {
                     host::Bstr p(FromUtf8("[a"));
                     BSTR pattern = p.Get();
                     host::ComPtr<_CKestrow> r;
                     return c->Find(&pattern, vbBinaryCompare, r.Out());
                   }});
  ExpectErrorsOfTheComObject<StringCollection, api::CollectionStringObject>(std::move(cases));
}

// ---- Loops ----

TEST(CollectionTest, IteratesForwardsAndBackwards) {
  Collection c;
  c.insert("a", 1, "t1");
  c.push_back(2);
  c.insert("c", 3);
  std::vector<int> forward;
  std::vector<int> positions;
  for (const Entry& e : c) {
    forward.push_back(e.value().as_int());
    positions.push_back(e.position());
  }
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3}));
  std::vector<int> backward;
  // Dereferencing a reverse iterator steps a copy of the underlying iterator back by one, so this
  // also exercises the decrement from end().
  for (auto it = c.rbegin(); it != c.rend(); ++it) backward.push_back((*it).value().as_int());
  EXPECT_EQ(backward, (std::vector<int>{3, 2, 1}));
  // Bidirectional: back from the end; EnumDirection is For Each's and leaves C++ loops alone.
  c.set_enum_direction(EnumDirection::backward);
  auto last = c.end();
  --last;
  EXPECT_EQ((*last).key(), "c");
  EXPECT_EQ((*c.begin()).tag(), "t1");
  EXPECT_FALSE((*std::next(c.begin())).has_key());
  EXPECT_EQ(std::distance(c.begin(), c.end()), 3);
  Collection empty;
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty.rbegin(), empty.rend());
}

TEST(CollectionTest, LoopSeesTheCollectionAsItWasWhenItBegan) {
  Collection c;
  for (int i = 1; i <= 4; ++i) c.insert("k" + std::to_string(i), i, "t" + std::to_string(i));
  std::vector<std::string> seen;
  for (const Entry& e : c) {
    const std::string key = e.key();
    // All changes happen in the first pass, before the loop reaches the items they touch. The loop
    // must still report k2, the old value of k3, the old tag of k4, and no k5.
    if (key == "k1") {
      c.erase("k2");
      c.assign("k3", "changed");
      c.set_tag("k4", "retagged");
      c.insert("k5", 5);
      ++c["k4"];
    }
    seen.push_back(key + "=" + e.value().as_string() + "/" + e.tag());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"k1=1/t1", "k2=2/t2", "k3=3/t3", "k4=4/t4"}));
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"k1", "k3", "k4", "k5"}));
  EXPECT_EQ(c.at("k4").as_int(), 5);

  // Two loops at once share what they see: clearing inside both changes neither; a loop that
  // begins after the clear finds the collection empty.
  std::vector<std::string> outers;
  std::vector<std::string> pairs;
  for (const Entry& outer : c) {
    outers.push_back(outer.key());
    for (const Entry& inner : c) {
      // True only in the very first inner pass. The outer loop still runs four times, but its
      // later inner loops begin on an empty collection, so there are 4 pairs and not 16.
      if (pairs.empty()) c.clear();
      pairs.push_back(outer.key() + inner.key());
    }
  }
  EXPECT_EQ(outers, (std::vector<std::string>{"k1", "k3", "k4", "k5"}));
  EXPECT_EQ(pairs, (std::vector<std::string>{"k1k1", "k1k3", "k1k4", "k1k5"}));
  EXPECT_TRUE(c.empty());
}

TEST(CollectionTest, IteratorsOutliveTheirCollection) {
  auto c = std::make_unique<Collection>();
  c->insert("a", "first");
  c->insert("b", "second");
  Collection::iterator it = c->begin();
  // Taken while the collection exists, because there is nothing to ask for end() after the reset.
  // The iterators themselves keep the items they show alive.
  const Collection::iterator end = c->end();
  c.reset();
  ASSERT_NE(it, end);
  EXPECT_EQ((*it).value().as_string(), "first");
  ++it;
  EXPECT_EQ((*it).key(), "b");
  ++it;
  EXPECT_EQ(it, end);
}

}  // namespace

// The COM object behind a collection, for the tests that reach it as a COM client would.
struct CollectionAccess {
  // A const Collection still yields a modifiable object, because constness does not carry through
  // the pointer.
  static api::KestrowObject& Object(const Collection& c) { return *c.object_; }
};

namespace {

// The values a COM enumeration hands out from where it stands.
std::vector<std::string> Enumerate(IEnumVARIANT* e) {
  std::vector<std::string> out;
  Variant v;
  ULONG fetched = 0;
  // Next returns something other than S_OK once no item is left. The enumerator moves along as it
  // is read, so a second call on it would list only what remains.
  while (e->Next(1, v.Out(), &fetched) == S_OK)
    out.push_back(v.Type() == VT_BSTR ? ToUtf8(host::Bstr::View(v->bstrVal)) : "?");
  return out;
}

TEST(CollectionTest, LoopsAndForEachShareWhatTheySee) {
  for (const bool forEachFirst : {true, false}) {
    SCOPED_TRACE(forEachFirst ? "For Each first" : "loop first");
    Collection c;
    c.insert("a", "1");
    c.insert("b", "2");
    host::ComPtr<IEnumVARIANT> forEach;
    std::optional<Collection::iterator> loop;
    // Whichever of the two starts first, both must see the items as they were before the changes
    // below. An optional lets the iterator be taken on either side of NewEnumerator.
    if (!forEachFirst) loop = c.begin();
    ASSERT_EQ(CollectionAccess::Object(c).NewEnumerator(forEach.Out()), S_OK);
    if (forEachFirst) loop = c.begin();
    c.erase("a");
    // After the erase, position 1 is the former "b". The loop and the enumeration must go on
    // showing it under its old key and place.
    c.set_key(1, "renamed");
    c.insert("c", "3");
    std::vector<std::string> seen;
    for (; *loop != c.end(); ++*loop) seen.push_back((**loop).key() + "=" + (**loop).value().as_string());
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(Enumerate(forEach.Get()), (std::vector<std::string>{"1", "2"}));
  }
}

TEST(CollectionTest, AReferenceToARemovedItemRaises) {
  Collection c;
  c.insert("a", 1);
  ItemRef a = c["a"];
  c.erase("a");
  try {
    // The reference stands for an item that was there. Once that is gone it raises 8001, whereas
    // ++c["a"] on a missing key would add the item anew.
    ++a;
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 8001);
  }
  EXPECT_THROW(a.value(), Error);
}

TEST(StringCollectionTest, LoopSeesTheCollectionAsItWasWhenItBegan) {
  StringCollection s;
  s.insert("a", "one");
  s.insert("b", "two");
  std::vector<std::string> seen;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    s.assign("a", "changed");
    // The body runs twice, and erasing a missing key raises, so the second pass has to skip this.
    if (s.contains("b")) s.erase("b");
    seen.push_back((*it).key() + "=" + (*it).value().as_string());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"b=two", "a=one"}));
  EXPECT_EQ(s.at("a").as_string(), "changed");
}

// ---- Files ----

TEST(CollectionTest, SavesTheComObjectsFileAndLoadsItBack) {
  testing::TempFolder folder;
  Collection c;
  c.insert("apple", "green", "fruit");
  c.insert("answer", 42);
  c.insert("price", Value::currency(199900), "price in €");
  c.insert("new year", Value::date(45292.5));
  c.insert(std::nullopt, 3.5, "no key");
  // An empty key is still a key, unlike the nullopt above. The has_key comparison after loading
  // tells the two apart.
  c.insert("", Value::array({true, "café"}, 1));
  c.set_enum_direction(EnumDirection::backward);
  c.save(folder.Native("cpp.kcol"));

  // The same items through the COM object.
  host::ComPtr<api::KestrowObject> object = api::KestrowObject::Make();
  CKestrow& store = object->Store();
  store.Add(*Variant::String(u"green"), *Variant::String(u"apple"), u"fruit");
  store.Add(*Variant::Long(42), *Variant::String(u"answer"));
  Variant price;
  price.Get()->vt = VT_CY;
  // The same 19.99 as above, as the raw scaled integer: 199900 / 10,000.
  price.Get()->cyVal.int64 = 199900;
  store.Add(*price, *Variant::String(u"price"), u"price in €");
  Variant date;
  date.Get()->vt = VT_DATE;
  // Days since 30 December 1899, with the time as a fraction: noon on 1 January 2024.
  date.Get()->date = 45292.5;
  store.Add(*date, *Variant::String(u"new year"));
  store.Add(*Variant::Double(3.5), host::MissingArgument(), u"no key");
  const Value array = Value::array({true, "café"}, 1);
  store.Add(ValueAccess::Of(array), *Variant::String(u""));
  // 1 is the backward direction set on the C++ side. The file records the direction, so it must
  // agree for the bytes to match.
  store.LetEnumDirection(1);
  object->SaveToFile(folder.Path("com.kcol"), false);
  EXPECT_EQ(FileBytes(folder.Native("cpp.kcol")), FileBytes(folder.Native("com.kcol")));

  try {
    // Without the overwrite argument an existing file is left alone and error 58 is raised; the
    // call with true further down replaces it.
    c.save(folder.Native("cpp.kcol"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 58);
  }
  c.save(folder.Native("cpp.kcol"), true);

  Collection back;
  back.load(folder.Native("cpp.kcol"));
  EXPECT_EQ(back.size(), 6);
  EXPECT_EQ(back.enum_direction(), EnumDirection::backward);
  EXPECT_EQ(Keys(back), Keys(c));
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(back.at(i), c.at(i)) << i;
    EXPECT_EQ(back.tag_at(i), c.tag_at(i)) << i;
    EXPECT_EQ(back.has_key(i), c.has_key(i)) << i;
  }
  // Loading again: duplicates keep their items, or take the file's values.
  back.assign("answer", 0);
  back.load(folder.Native("cpp.kcol"));
  EXPECT_EQ(back.size(), 7);  // the keyless item again
  EXPECT_EQ(back.at("answer").as_int(), 0);
  back.load(folder.Native("cpp.kcol"), false);
  EXPECT_EQ(back.at("answer").as_int(), 42);

  // The string collection takes every value as its text; an array has none (Error 321), and
  // the items before it stay.
  StringCollection texts;
  try {
    texts.load(folder.Native("cpp.kcol"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 321);
  }
  // The array is the sixth item in the file, so the five before it were already added when the
  // load stopped.
  EXPECT_EQ(texts.size(), 5);
  EXPECT_EQ(texts.at("answer").as_string(), "42");
  EXPECT_EQ(texts.at("price").as_string(), "19.99");
  try {
    texts.load(folder.Native("none.kcol"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 8004);
    EXPECT_EQ(e.source(), "Kestrow.CCollectionString");
  }
}

}  // namespace
}  // namespace kestrow
