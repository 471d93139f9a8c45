// The property bag as a COM object, and the collections as persistable objects: the named
// values they write into a bag of ours or of the client's, what they make of bags that are
// not whole, the stream form, and nesting bounded both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "api/persistence/property_bag.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/variant.h"
#include "persist/test_values.h"
#include "persist_clients.h"
#include "server.h"

namespace kestrow::api {
namespace {

using namespace api::testing;
using persist::testing::Describe;
using persist::testing::EveryValue;

constexpr HRESULT kOutOfStack = static_cast<HRESULT>(0x800A001C);
constexpr HRESULT kInvalidFormat = static_cast<HRESULT>(0x800A0141);
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x800A01AE);

class PropertyBagTest : public RegisteredServerTest {
 protected:
  ComPtr<_CKestrow> NewStrings() { return Make<_CKestrow>(server_, CLSID_CCollectionString); }

  static HRESULT Write(IPropertyBag* bag, const char* name, const Variant& value) {
    const Text n = FromUtf8(name);
    return bag->Write(n.c_str(), const_cast<VARIANT*>(value.Get()));
  }
  static HRESULT Read(IPropertyBag* bag, const char* name, Variant& value, VARTYPE wanted = VT_EMPTY) {
    const Text n = FromUtf8(name);
    value.Clear();
    value.Get()->punkVal = nullptr;
    value.Get()->vt = wanted;
    return bag->Read(n.c_str(), value.Get(), nullptr);
  }
  // The names a bag of ours holds, in order.
  static std::string Names(PropertyBagObject& bag) {
    std::string names;
    for (const persist::BagEntry& e : bag.Bag().Entries()) names += ToUtf8(e.name) + " ";
    return names;
  }
  static std::string Names(const ClientBag& bag) {
    std::string names;
    for (const auto& [name, value] : bag.values) names += ToUtf8(name) + " ";
    return names;
  }
};

TEST_F(PropertyBagTest, BagReadsBackWhatWasWritten) {
  const ComPtr<PropertyBagObject> bag = PropertyBagObject::Make();
  std::vector<Variant> values = EveryValue();
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(Write(bag->Interface(), ("v" + std::to_string(i)).c_str(), values[i]), S_OK);
  // Names are compared without regard to the case of A-Z; written again, a name takes the new value.
  ASSERT_EQ(Write(bag->Interface(), "Name", S("first")), S_OK);
  ASSERT_EQ(Write(bag->Interface(), "NAME", S("second")), S_OK);

  // The whole bag as a Byte array from 0, and back.
  const Variant contents = BagContents(bag->Bag());
  ASSERT_EQ(contents.Type(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(contents->parray->rgsabound[0].lLbound, 0);
  const ComPtr<PropertyBagObject> back = PropertyBagObject::Make(BagFromContents(*contents));
  Variant v;
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(Read(back->Interface(), ("V" + std::to_string(i)).c_str(), v), S_OK);
    EXPECT_EQ(Describe(*v), Describe(*values[i])) << i;
  }
  ASSERT_EQ(Read(back->Interface(), "name", v), S_OK);
  EXPECT_EQ(Utf8(v->bstrVal), "second");
  EXPECT_EQ(Read(back->Interface(), "absent", v), E_INVALIDARG);
  // A type asked for on input is what comes out.
  ASSERT_EQ(Write(bag->Interface(), "n", Variant::Long(42)), S_OK);
  ASSERT_EQ(Read(bag->Interface(), "n", v, VT_BSTR), S_OK);
  EXPECT_EQ(Utf8(v->bstrVal), "42");

  // Contents that are not a bag.
  EXPECT_THROW(BagFromContents(*S("x")), host::Error);
  const Variant junk = persist::testing::Array(
      VT_UI1, {{3, 0}}, {persist::testing::Byte(1), persist::testing::Byte(2), persist::testing::Byte(3)});
  try {
    BagFromContents(*junk);
    ADD_FAILURE() << "decoded";
  } catch (const host::Error& e) {
    EXPECT_EQ(e.Number(), 321);
  }
}

TEST_F(PropertyBagTest, ObjectsInABagAreCreatedAgainFromTheirClass) {
  const ComPtr<PropertyBagObject> bag = PropertyBagObject::Make();
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(Add(c.Get(), S("one"), "k", "t"), S_OK);
  ASSERT_EQ(Write(bag->Interface(), "collection", Variant::Object(c.Get())), S_OK);
  ASSERT_EQ(Write(bag->Interface(), "stream", Variant::Object(StreamObject::Make(FromUtf8("text")).Get())), S_OK);
  ASSERT_EQ(Write(bag->Interface(), "nothing", Variant::Object(nullptr)), S_OK);
  EXPECT_EQ(Write(bag->Interface(), "plain", Variant::Object(PlainObject::Make().Get())), kNoInterface);
  const Variant array = persist::testing::Array(VT_VARIANT, {{1, 0}}, {Variant::Object(c.Get())});
  EXPECT_EQ(Write(bag->Interface(), "objects", array), kHostTypeMismatch);
  EXPECT_EQ(Names(*bag.Get()), "collection stream nothing ");
  const std::vector<GUID> classes = bag->Bag().ClassIds();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_TRUE(IsEqualGUID(classes[0], CLSID_CKestrow));
  EXPECT_TRUE(IsEqualGUID(classes[1], kStreamObjectClass));

  Variant v;
  ASSERT_EQ(Read(bag->Interface(), "collection", v), S_OK);
  ASSERT_EQ(v.Type(), VT_DISPATCH);
  EXPECT_NE(static_cast<void*>(v->pdispVal), static_cast<void*>(c.Get()));
  EXPECT_EQ(Show(v), "{one/[k]/t,}");
  ASSERT_EQ(Read(bag->Interface(), "stream", v, VT_UNKNOWN), S_OK);
  ASSERT_EQ(v.Type(), VT_UNKNOWN);
  const auto stream = ComPtr<IUnknown>(v->punkVal).As<IPersistStream>();
  ASSERT_TRUE(stream);
  EXPECT_EQ(ToUtf8(static_cast<StreamObject*>(stream.Get())->text), "text");
  ASSERT_EQ(Read(bag->Interface(), "nothing", v), S_OK);
  EXPECT_EQ(Show(v), "Nothing");
}

TEST_F(PropertyBagTest, CollectionsWriteTheirStateAsNamedValues) {
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(c->put_EnumDirection(colEnumDirBackward), S_OK);
  ASSERT_EQ(c.As<IKestrowSettings>()->ChangeSettings(100, 300, 200, 500, 400), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Long(1), "a", "t"), S_OK);
  ASSERT_EQ(Add(c.Get(), S("two")), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Object(PlainObject::Make().Get()), "plain"), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Long(4), ""), S_OK);
  const std::string names =
      "EnumDirection HashSize HashLookupChunkSize HashLookupInitialSize ItemChunkSize ItemInitialSize MatchCase Count "
      "Item1 Key1 Tag1 Item2 Tag2 Item4 Key4 Tag4 ";

  // Into a bag of ours, and into one of the client's that refuses objects: the object that
  // cannot go in is left out with its key and tag, and the numbers after it keep theirs.
  const ComPtr<PropertyBagObject> ours = PropertyBagObject::Make();
  const ComPtr<ClientBag> theirs = ClientBag::Make();
  theirs->refuseObjects = true;
  const auto persist = c.As<IPersistPropertyBag>();
  ASSERT_TRUE(persist);
  ASSERT_EQ(persist->Save(ours->Interface(), TRUE, TRUE), S_OK);
  ASSERT_EQ(persist->Save(theirs.Get(), TRUE, TRUE), S_OK);
  EXPECT_EQ(Names(*ours.Get()), names);
  EXPECT_EQ(Names(*theirs.Get()), names);
  EXPECT_EQ(Describe(*theirs->values[0].second), "3:01000000");
  EXPECT_EQ(Describe(*theirs->values[6].second), "11:0000");
  EXPECT_EQ(Describe(*theirs->values[7].second), "3:04000000");

  for (IPropertyBag* bag : {static_cast<IPropertyBag*>(ours->Interface()), static_cast<IPropertyBag*>(theirs.Get())}) {
    const ComPtr<_CKestrow> back = NewKestrow();
    ASSERT_EQ(back.As<IPersistPropertyBag>()->Load(bag, nullptr), S_OK);
    EXPECT_EQ(Dump(back.Get()), "1/[a]/t,two/-/,4/[]/,");
    EXPECT_EQ(Settings(back.Get()), Settings(c.Get()));
  }

  // The string collection writes Item, Tag and Key of every item.
  const ComPtr<_CKestrow> s = NewStrings();
  ASSERT_EQ(Add(s.Get(), S("x"), "k", "t"), S_OK);
  ASSERT_EQ(Add(s.Get(), S("y")), S_OK);
  const ComPtr<ClientBag> strings = ClientBag::Make();
  ASSERT_EQ(s.As<IPersistPropertyBag>()->Save(strings.Get(), TRUE, TRUE), S_OK);
  EXPECT_EQ(Names(*strings.Get()),
            "EnumDirection HashSize HashLookupChunkSize HashLookupInitialSize ItemChunkSize ItemInitialSize MatchCase "
            "Count Item1 Tag1 Key1 Item2 Tag2 ");
  CLSID id{};
  ASSERT_EQ(s.As<IPersist>()->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualCLSID(id, CLSID_CCollectionString));
  ASSERT_EQ(c.As<IPersistPropertyBag>()->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualCLSID(id, CLSID_CKestrow));
}

// Bags that no collection wrote: Count larger than the items, settings that do not hold, keys
// that collide. Read from a bag of the client's (every number asked for in turn) and from one
// of ours (only the numbers it holds) alike.
TEST_F(PropertyBagTest, ReadingBagsThatAreNotWhole) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Variant>> values;
    std::string kestrow;  // Dump|Settings
    std::string strings;
  } cases[] = {
      {"Count larger than the items",
       {{"Count", Variant::Integer(4)},
        {"Item1", S("a")},
        {"Key1", S("k")},
        {"Item3", S("c")},
        {"Tag3", S("t")},
        {"Key4", S("k4")}},
       "a/[k]/,c/-/t,|0 0 2048 1024 4096 512 1024",
       "a/[k]/,/-/,c/-/t,/[k4]/,|0 0 2048 1024 4096 512 1024"},
      {"EnumDirection outside 0..1 ignored, sizes and MatchCase taken",
       {{"EnumDirection", Variant::Long(5)},
        {"MatchCase", Variant::Boolean(true)},
        {"HashSize", Variant::Long(100)},
        {"ItemChunkSize", S("7")},
        {"Count", Variant::Long(2)},
        {"Item1", S("a")},
        {"Key1", S("k")},
        {"Item2", S("b")},
        {"Key2", S("K")}},
       "a/[k]/,b/[K]/,|0 -1 100 1024 4096 7 1024",
       "a/[k]/,b/[K]/,|0 -1 100 1024 4096 7 1024"},
      {"a size that does not hold is ignored with the others, and colliding keys drop the later item",
       {{"EnumDirection", Variant::Long(1)},
        {"HashSize", Variant::Long(0)},
        {"ItemChunkSize", Variant::Long(64)},
        {"Count", Variant::Long(2)},
        {"Item1", S("a")},
        {"Key1", S("k")},
        {"Item2", S("b")},
        {"Key2", S("K")}},
       "a/[k]/,|1 0 2048 1024 4096 512 1024",
       "a/[k]/,|1 0 2048 1024 4096 512 1024"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ComPtr<ClientBag> theirs = ClientBag::Make();
    const ComPtr<PropertyBagObject> ours = PropertyBagObject::Make();
    for (const auto& [name, value] : k.values) {
      ASSERT_EQ(Write(theirs.Get(), name, value), S_OK);
      ASSERT_EQ(Write(ours->Interface(), name, value), S_OK);
    }
    for (IPropertyBag* bag : {static_cast<IPropertyBag*>(theirs.Get()), ours->Interface()}) {
      const ComPtr<_CKestrow> c = NewKestrow();
      ASSERT_EQ(c.As<IPersistPropertyBag>()->Load(bag, nullptr), S_OK);
      EXPECT_EQ(Dump(c.Get()) + "|" + Settings(c.Get()), k.kestrow);
      const ComPtr<_CKestrow> s = NewStrings();
      ASSERT_EQ(s.As<IPersistPropertyBag>()->Load(bag, nullptr), S_OK);
      EXPECT_EQ(Dump(s.Get()) + "|" + Settings(s.Get()), k.strings);
    }
  }
  // A Count that the bag cannot back costs nothing: a bag of ours backs no more numbers than it
  // has entries, and one of someone else's is read no further after a long run of numbers
  // without values.
  const ComPtr<PropertyBagObject> ours = PropertyBagObject::Make();
  const ComPtr<ClientBag> theirs = ClientBag::Make();
  for (IPropertyBag* bag : {static_cast<IPropertyBag*>(theirs.Get()), ours->Interface()}) {
    ASSERT_EQ(Write(bag, "Count", Variant::Long(0x7FFFFFFF)), S_OK);
    ASSERT_EQ(Write(bag, "Item1", S("a")), S_OK);
    ASSERT_EQ(Write(bag, "Item3", S("c")), S_OK);
    const ComPtr<_CKestrow> c = NewKestrow();
    ASSERT_EQ(c.As<IPersistPropertyBag>()->Load(bag, nullptr), S_OK);
    EXPECT_EQ(Dump(c.Get()), "a/-/,c/-/,");
    const ComPtr<_CKestrow> s = NewStrings();
    ASSERT_EQ(s.As<IPersistPropertyBag>()->Load(bag, nullptr), S_OK);
    EXPECT_EQ(Dump(s.Get()), "a/-/,/-/,c/-/,");
  }
}

// A bag of the client's whose Count promises 2^31 - 1 items and that holds kEntries of them, one
// every 65,535 numbers (Item<n>, the Long n); counts what it is asked for.
class SparseBag final : public TestComObject<SparseBag, IPropertyBag> {
 public:
  static constexpr int64_t kEntries = 1000;
  static constexpr int64_t kStep = 65535;

  void* Find(REFIID iid) {
    if (IsEqualIID(iid, IID_IPropertyBag)) return static_cast<IPropertyBag*>(this);
    return TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    ++reads;
    const std::string n = ToUtf8(TextView(name));
    int64_t number = 0x7FFFFFFF;
    if (n != "Count") {
      if (n.size() < 5 || n.rfind("Item", 0) != 0 || n.find_first_not_of("0123456789", 4) != std::string::npos)
        return E_INVALIDARG;
      number = std::stoll(n.substr(4));
      if (number % kStep != 1 || number / kStep >= kEntries) return E_INVALIDARG;
    }
    VariantInit(value);
    value->vt = VT_I4;
    value->lVal = static_cast<LONG>(number);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

  int64_t reads = 0;
};

// The gaps between its values bound each other: the reads, and the items that the string
// collection adds for the numbers in between, stay in proportion to the values the bag holds,
// while the values and the empty strings within that bound still come back.
TEST_F(PropertyBagTest, ASparseCountCostsInProportionToTheValues) {
  for (bool strings : {false, true}) {
    SCOPED_TRACE(strings ? "CCollectionString" : "CKestrow");
    const ComPtr<SparseBag> bag = SparseBag::Make();
    const ComPtr<_CKestrow> c = strings ? NewStrings() : NewKestrow();
    ASSERT_EQ(c.As<IPersistPropertyBag>()->Load(bag.Get(), nullptr), S_OK);
    const LONG items = Count(c.Get());
    EXPECT_LE(bag->reads, 250 * SparseBag::kEntries);
    EXPECT_LE(items, 70 * SparseBag::kEntries);
    ASSERT_EQ(items, strings ? SparseBag::kStep + 1 : 2);
    EXPECT_EQ(Show(Item(c.Get(), 1)), "1");
    EXPECT_EQ(Show(Item(c.Get(), items)), std::to_string(SparseBag::kStep + 1));
    if (strings) {
      EXPECT_EQ(Show(Item(c.Get(), 2)), "");
    }
  }
}

TEST_F(PropertyBagTest, StreamFormIsTheBagsEncoding) {
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(Add(c.Get(), S("one"), "k", "t"), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Object(StreamObject::Make(FromUtf8("inner")).Get())), S_OK);
  const auto init = c.As<IPersistStreamInit>();
  ASSERT_TRUE(init);
  EXPECT_EQ(ComPtr<IUnknown>(init.Get()).As<IUnknown>().Get(), c.As<IUnknown>().Get());
  const ComPtr<IStream> stream = NewStream();
  ASSERT_EQ(init->Save(stream.Get(), TRUE), S_OK);
  WriteStream(stream.Get(), persist::Bytes(reinterpret_cast<const uint8_t*>("END"), 3));
  ULARGE_INTEGER size{};
  ASSERT_EQ(init->GetSizeMax(&size), S_OK);
  const std::vector<uint8_t> bytes = StreamContents(stream.Get());
  ASSERT_EQ(size.QuadPart + 3, bytes.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KBAG");

  // Loaded from the start, through either stream interface: the stream is left after the bag.
  for (bool plain : {false, true}) {
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    const ComPtr<_CKestrow> back = NewKestrow();
    const HRESULT hr =
        plain ? back.As<IPersistStream>()->Load(stream.Get()) : back.As<IPersistStreamInit>()->Load(stream.Get());
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Dump(back.Get()), "one/[k]/t,object/-/,");
    char end[4] = {};
    ULONG read = 0;
    stream->Read(end, 3, &read);
    EXPECT_EQ(std::string(end), "END");
  }
  // A stream that ends inside the bag, or holds no bag.
  const ComPtr<IStream> cut = NewStream();
  WriteStream(cut.Get(), persist::Bytes(bytes.data(), bytes.size() - 10));
  LARGE_INTEGER start{};
  cut->Seek(start, STREAM_SEEK_SET, nullptr);
  const ComPtr<_CKestrow> back = NewKestrow();
  EXPECT_EQ(back.As<IPersistStreamInit>()->Load(cut.Get()), kInvalidFormat);
  EXPECT_EQ(Count(back.Get()), 0);
  cut->Seek(start, STREAM_SEEK_END, nullptr);
  EXPECT_EQ(back.As<IPersistStreamInit>()->Load(cut.Get()), kInvalidFormat);
}

// A bag whose Item1 is a CKestrow stored through its stream form, depth times inside one
// another: no limit of the bag's own applies, only the nesting of objects being read.
std::vector<uint8_t> StreamChain(int depth) {
  persist::PropertyBag bag;
  bag.WriteValue(OLESTR("Count"), *Variant::Long(0));
  for (int i = 0; i < depth; ++i) {
    persist::PropertyBag outer;
    outer.WriteValue(OLESTR("Count"), *Variant::Long(1));
    const std::vector<uint8_t> inner = bag.Encode();
    outer.WriteStream(OLESTR("Item1"), CLSID_CKestrow, inner);
    bag = outer;
  }
  return bag.Encode();
}

TEST_F(PropertyBagTest, NestingIsBoundedBothWays) {
  // A collection that holds itself, directly or through another.
  const ComPtr<_CKestrow> c = NewKestrow();
  const ComPtr<_CKestrow> other = NewKestrow();
  ASSERT_EQ(Add(c.Get(), Variant::Object(other.Get())), S_OK);
  ASSERT_EQ(Add(other.Get(), Variant::Object(c.Get())), S_OK);
  const ComPtr<PropertyBagObject> bag = PropertyBagObject::Make();
  EXPECT_EQ(c.As<IPersistPropertyBag>()->Save(bag->Interface(), TRUE, TRUE), kOutOfStack);
  const ComPtr<IStream> stream = NewStream();
  EXPECT_EQ(c.As<IPersistStreamInit>()->Save(stream.Get(), TRUE), kOutOfStack);
  ASSERT_EQ(other->Clear(), S_OK);

  // Reading: 60 levels load, 70 are past the limit.
  for (const auto& [depth, status] : {std::pair{60, S_OK}, std::pair{70, kInvalidFormat}}) {
    SCOPED_TRACE(depth);
    const std::vector<uint8_t> chain = StreamChain(depth);
    const ComPtr<IStream> s = NewStream();
    WriteStream(s.Get(), chain);
    LARGE_INTEGER start{};
    s->Seek(start, STREAM_SEEK_SET, nullptr);
    const ComPtr<_CKestrow> back = NewKestrow();
    EXPECT_EQ(back.As<IPersistStreamInit>()->Load(s.Get()), status);
    if (status == S_OK) {
      std::string dump = Dump(back.Get());
      EXPECT_EQ(std::count(dump.begin(), dump.end(), '{'), depth);
    }
  }

  // An item's persistence runs inside the write: the collection refuses changes meanwhile.
  const ComPtr<StreamObject> item = StreamObject::Make();
  HRESULT added = S_OK;
  item->onSave = [&] { added = Add(other.Get(), S("new")); };
  ASSERT_EQ(Add(other.Get(), Variant::Object(item.Get())), S_OK);
  ASSERT_EQ(other.As<IPersistPropertyBag>()->Save(bag->Interface(), TRUE, TRUE), S_OK);
  EXPECT_EQ(added, kLocked);
  EXPECT_EQ(Count(other.Get()), 1);
}

}  // namespace
}  // namespace kestrow::api
