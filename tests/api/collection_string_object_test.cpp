// CCollectionString as a COM object, reached as a client reaches it: through its class object
// (Windows: Kestrow.dll's DllGetClassObject; Linux: the class registry), its function tables,
// and dispatch.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/variant.h"
#include "server.h"

namespace kestrow::api {
namespace {

using namespace testing;

using host::Bstr;
using host::ComPtr;
using host::Variant;

// The error information of the last failed call.
struct ErrorSeen {
  std::string description;
  std::string source;
  IID iid{};
};
// GetErrorInfo hands over the thread's error object and clears it, so each failure can be read
// once. With nothing recorded the placeholder description comes back, which matches no expected
// text.
ErrorSeen LastError() {
  ErrorSeen seen{"<no error info>", "", {}};
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return seen;
  Bstr description, source;
  info->GetDescription(description.Out());
  info->GetSource(source.Out());
  info->GetGUID(&seen.iid);
  seen.description = Utf8(description.Get());
  seen.source = Utf8(source.Get());
  return seen;
}

// Gives each test its own server, class factory and empty collection. The test body works on c_,
// and a second interface of the same object is reached from it by query.
class CollectionStringObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED rather than S_OK, because CoInitialize answers S_FALSE when the thread is already
    // initialized, and that still has to be balanced by CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
    ASSERT_EQ(server_.GetClassObject(CLSID_CCollectionString, IID_IClassFactory, factory_.OutVoid()), S_OK);
    ASSERT_EQ(factory_->CreateInstance(nullptr, __uuidof(_CCollectionString), c_.OutVoid()), S_OK);
  }
  void TearDown() override {
    // The members are destroyed only after TearDown, so without these resets the interface
    // pointers would be released after COM has shut down. Reset on a pointer that a test has
    // already emptied does no harm.
    c_.Reset();
    factory_.Reset();
    CoUninitialize();
  }

  // Calls the member as a client does, with strings passed by reference. A null key becomes a
  // missing argument, which differs from an empty string; before and after default to missing,
  // which appends the item.
  HRESULT Add(const char* value, const char* key = nullptr, const char* tag = "", const Variant& before = Missing(),
              const Variant& after = Missing()) {
    // The Bstr locals own the strings, and valueArg and tagArg are plain copies of their pointers,
    // so the owners have to stay in scope until the call returns.
    Bstr v(FromUtf8(value));
    BSTR valueArg = v.Get();
    Variant k = key == nullptr ? Variant::Missing() : S(key);
    Bstr t(FromUtf8(tag));
    BSTR tagArg = t.Get();
    return c_->Add(&valueArg, k.Get(), &tagArg, const_cast<VARIANT*>(before.Get()), const_cast<VARIANT*>(after.Get()));
  }
  std::string Item(const Variant& index) {
    Bstr result;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a string. After a failure the text of result is returned all the
    // same.
    EXPECT_EQ(c_->get_Item(const_cast<VARIANT*>(index.Get()), result.Out()), S_OK);
    return Utf8(result.Get());
  }
  // Every value in collection order, comma-separated.
  std::string Contents() {
    LONG count = 0;
    EXPECT_EQ(c_->get_Count(&count), S_OK);
    std::string s;
    // Positions start at 1. An empty value shows as nothing between commas, so the values "zero",
    // "" and "three" give "zero,,three", and an empty last value leaves a trailing comma.
    for (LONG i = 1; i <= count; ++i) s += (i > 1 ? "," : "") + Item(Variant::Long(i));
    return s;
  }
  static Variant Missing() { return Variant::Missing(); }

  Server server_;
  ComPtr<IClassFactory> factory_;
  ComPtr<_CCollectionString> c_;
};

// The interface identifier under which the tests ask for the general view. It is a named object
// because the lists below hold addresses of identifiers.
const IID kIidKestrow = {0xFBD94E81, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};

// COM's identity rule: a query for IUnknown has to give the same pointer whichever interface of
// the object it starts from. The test goes out to each interface and back, then checks the
// interfaces that must be refused.
TEST_F(CollectionStringObjectTest, AnswersExactlyItsInterfacesWithOneIdentity) {
  ComPtr<IUnknown> identity;
  ASSERT_EQ(c_->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  for (const IID* iid :
       {&IID_IUnknown, &IID_IDispatch, &__uuidof(_CCollectionString), &kIidKestrow, &__uuidof(IVBCollection),
        &__uuidof(IKestrow_VB5), &__uuidof(IKestrowSettings), &IID_ISupportErrorInfo}) {
    ComPtr<IUnknown> p;
    ASSERT_EQ(c_->QueryInterface(*iid, p.OutVoid()), S_OK);
    ComPtr<IUnknown> back;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
    EXPECT_EQ(back.Get(), identity.Get());
  }
  // IDispatch is the default interface's; the general view is a table of its own.
  ComPtr<IDispatch> dispatch = c_.As<IDispatch>();
  // The two pointers have different types, so they are compared as plain addresses. Equal
  // addresses mean that one function table serves both interfaces.
  EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(c_.Get()));
  ComPtr<IUnknown> view;
  ASSERT_EQ(c_->QueryInterface(kIidKestrow, view.OutVoid()), S_OK);
  EXPECT_NE(static_cast<void*>(view.Get()), static_cast<void*>(c_.Get()));
  for (const IID* iid : {&__uuidof(IKestrowItem), &__uuidof(IKestrowSite), &IID_IClassFactory, &IID_IEnumVARIANT}) {
    // Starts as a non-null value that is never dereferenced, so the check below shows that a
    // refused query writes null itself.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(c_->QueryInterface(*iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
  ComPtr<ISupportErrorInfo> support = c_.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  for (const IID* iid :
       {&__uuidof(_CCollectionString), &kIidKestrow, &__uuidof(IVBCollection), &__uuidof(IKestrowSettings)})
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK);
  // S_FALSE is the regular answer for an interface that does not report error information; it is a
  // success code, so SUCCEEDED could not tell the two answers apart.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IEnumVARIANT), S_FALSE);
}

// Runs one collection through the members in sequence. Each step builds on the contents left by
// the one before, so inserting or reordering a call shifts the positions expected further down.
TEST_F(CollectionStringObjectTest, MembersThroughTheFunctionTable) {
  ASSERT_EQ(Add("one", "K1", "t1"), S_OK);
  ASSERT_EQ(Add("", "2"), S_OK);  // a key of digits, an empty value
  // Before position 1, so "one" moves to position 2 and the empty value to position 3.
  ASSERT_EQ(Add("zero", nullptr, "", Variant::Long(1)), S_OK);
  // Placed after the item with key "K1", found here as "k1" because case does not matter by
  // default. The order is now zero, one, three and the empty value.
  ASSERT_EQ(Add("three", "K3", "", Missing(), S("k1")), S_OK);
  EXPECT_EQ(Contents(), "zero,one,three,");
  EXPECT_EQ(Item(S("k1")), "one");
  EXPECT_EQ(Item(S("2")), "");  // a string is a key, even of digits
  // 2.5 selects position 2, which holds "one". Rounding halves up would have selected position 3,
  // "three".
  EXPECT_EQ(Item(Variant::Double(2.5)), "one");

  Variant second = Variant::Long(2);
  Bstr text;
  ASSERT_EQ(c_->get_Tag(second.Get(), text.Out()), S_OK);
  EXPECT_EQ(Utf8(text.Get()), "t1");
  ASSERT_EQ(c_->get_Key(second.Get(), text.Out()), S_OK);
  EXPECT_EQ(Utf8(text.Get()), "K1");
  Bstr renamed(FromUtf8("Renamed"));
  BSTR renamedArg = renamed.Get();
  // The item is addressed by position while its key changes, so second still names it afterwards.
  // The lookups below use the new key in other cases.
  ASSERT_EQ(c_->put_Key(second.Get(), &renamedArg), S_OK);
  Bstr tag(FromUtf8("new tag"));
  BSTR tagArg = tag.Get();
  ASSERT_EQ(c_->put_Tag(second.Get(), &tagArg), S_OK);
  LONG index = 0;
  Bstr lookup(FromUtf8("RENAMED"));
  BSTR lookupArg = lookup.Get();
  ASSERT_EQ(c_->get_Index(&lookupArg, &index), S_OK);
  EXPECT_EQ(index, 2);
  ASSERT_EQ(c_->get_Tag(S("renamed").Get(), text.Out()), S_OK);
  EXPECT_EQ(Utf8(text.Get()), "new tag");

  // Replace a value (the empty string keeps the item), move, remove.
  Bstr empty;
  BSTR emptyArg = empty.Get();
  // Position 2 held "one" and now holds the empty string, yet it still counts as an item: the
  // contents below show two commas in a row.
  ASSERT_EQ(c_->put_Item(second.Get(), &emptyArg), S_OK);
  Bstr deux(FromUtf8("deux"));
  BSTR deuxArg = deux.Get();
  Variant digits = S("2");
  // The string "2" is the key of the fourth item, not position 2, so "deux" replaces the empty
  // value at the end and leaves position 2 alone.
  ASSERT_EQ(c_->put_Item(digits.Get(), &deuxArg), S_OK);
  EXPECT_EQ(Contents(), "zero,,three,deux");
  Variant first = Variant::Long(1);
  Variant missing = Missing();
  Variant last = Variant::Long(4);
  // Position 4 is counted before the item is taken out. "zero" leaves position 1 and lands after
  // "deux", the fourth item at the time of the call, which makes it the last one.
  ASSERT_EQ(c_->Move(first.Get(), missing.Get(), last.Get()), S_OK);
  EXPECT_EQ(Contents(), ",three,deux,zero");
  Variant k3 = S("K3");
  ASSERT_EQ(c_->Remove(k3.Get()), S_OK);
  // Starts with the opposite of the expected answer, so a call that succeeds without writing its
  // result would be noticed. After the first check it holds VARIANT_FALSE, which serves the second
  // check the same way.
  VARIANT_BOOL exists = VARIANT_TRUE;
  ASSERT_EQ(c_->Exists(k3.Get(), &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
  ASSERT_EQ(c_->Exists(digits.Get(), &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_TRUE);
  EXPECT_EQ(Contents(), ",deux,zero");

  // The freed record is reused without its old tag.
  ASSERT_EQ(Add("again"), S_OK);
  // Three items were left after the removal, so the appended one is at position 4.
  ASSERT_EQ(c_->get_Tag(Variant::Long(4).Get(), text.Out()), S_OK);
  EXPECT_EQ(Utf8(text.Get()), "");

  ASSERT_EQ(c_->Clear(), S_OK);
  LONG count = -1;
  ASSERT_EQ(c_->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // MatchCase can be changed only while the collection is empty, which is why this comes after
  // Clear. The same call with items present is among the failures in the next test.
  ASSERT_EQ(c_->put_MatchCase(VARIANT_TRUE), S_OK);
  VARIANT_BOOL matchCase = VARIANT_FALSE;
  ASSERT_EQ(c_->get_MatchCase(&matchCase), S_OK);
  EXPECT_EQ(matchCase, VARIANT_TRUE);
  ASSERT_EQ(c_->put_EnumDirection(colEnumDirBackward), S_OK);
  // Starts as the other direction, so the check depends on the getter writing its result.
  CollectionEnumDirection direction = colEnumDirForward;
  ASSERT_EQ(c_->get_EnumDirection(&direction), S_OK);
  EXPECT_EQ(direction, colEnumDirBackward);
}

// Each failing call must return its own status and leave error information that names the class
// and the interface called. The cases share one collection of two items, which the last checks
// find unchanged.
TEST_F(CollectionStringObjectTest, FailuresReportTheCollectionErrorWithItsSource) {
  ASSERT_EQ(Add("one", "K1"), S_OK);
  ASSERT_EQ(Add("two"), S_OK);
  // The collection itself serves as an index of the wrong type. The variant is a local, so it is
  // gone before TearDown releases the collection.
  Variant object = Variant::Object(c_.Get());
  Variant missing = Missing();
  // One failing call with the status and description it must give. Descriptions quote a key in
  // upper case, so a search for "nope" reports 'NOPE', while a position is quoted as its number.
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT status;
    const char* description;
  } cases[] = {
      {"missing key", [&] { return Add("x", nullptr, "", S("nope")); }, kNotFound,
       "Item 'NOPE' not found in this collection"},
      {"position out of range",
       [&] {
         // The string has a second pointer, owned, because the call overwrites out with null and
         // does not free what it held. The test frees it through owned.
         BSTR owned = SysAllocString(OLESTR("kept"));
         BSTR out = owned;
         const HRESULT hr = c_->get_Item(Variant::Long(3).Get(), &out);
         SysFreeString(owned);
         // E_FAIL stands for a result that was not cleared. It differs from the expected status,
         // so the comparison in the loop fails.
         return out == nullptr ? hr : E_FAIL;  // the result is cleared first
       },
       kNotFound, "Item '3' not found in this collection"},
      {"duplicate key", [&] { return Add("x", "k1"); }, kDuplicateKey,
       "This key is already associated with an element of this collection"},
      {"before and after", [&] { return Add("x", "new", "", Variant::Long(1), Variant::Long(2)); }, kInvalidCall,
       "Invalid procedure call or argument"},
      {"object as index", [&] { return c_->Remove(object.Get()); }, kTypeMismatch, "Type mismatch"},
      {"Move with neither", [&] { return c_->Move(Variant::Long(1).Get(), missing.Get(), missing.Get()); },
       kInvalidCall, "Invalid procedure call or argument"},
      {"MatchCase with items", [&] { return c_->put_MatchCase(VARIANT_TRUE); }, kMatchCaseLocked,
       "The MatchCase property cannot be changed when there are items in the collection"},
      {"EnumDirection out of range", [&] { return c_->put_EnumDirection(static_cast<CollectionEnumDirection>(2)); },
       kInvalidCall, "Invalid procedure call or argument"},
      {"Index of a missing key",
       [&] {
         // A value other than 0, so that the lambda can tell whether the failed lookup set the
         // index to 0.
         LONG index = 7;
         Bstr key(FromUtf8("absent"));
         BSTR keyArg = key.Get();
         const HRESULT hr = c_->get_Index(&keyArg, &index);
         return index == 0 ? hr : E_FAIL;
       },
       kNotFound, "Item 'ABSENT' not found in this collection"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(), k.status);
    // Read straight after the call, before another call can replace the error information.
    const ErrorSeen e = LastError();
    EXPECT_EQ(e.description, k.description);
    EXPECT_EQ(e.source, "Kestrow.CCollectionString");
    EXPECT_TRUE(IsEqualIID(e.iid, __uuidof(_CCollectionString)));
  }
  // None of the refused calls added, removed or changed an item, not even the Add calls that came
  // with a valid value.
  EXPECT_EQ(Contents(), "one,two");
  // Null pointers give E_POINTER, and this failure too leaves error information with the class as
  // its source.
  EXPECT_EQ(c_->Exists(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(LastError().source, "Kestrow.CCollectionString");
}

// Works on the same items through a second interface that takes variants. Values are converted to
// text on the way in, so both interfaces read back strings.
TEST_F(CollectionStringObjectTest, HostCollectionInterfaceStoresText) {
  ComPtr<IVBCollection> vb = c_.As<IVBCollection>();
  ASSERT_TRUE(vb);
  Variant missing = Missing();
  Variant key = S("Key");
  ASSERT_EQ(vb->Add(Variant::Long(42).Get(), key.Get(), missing.Get(), missing.Get()), S_OK);
  Variant truth = Variant::Boolean(true);
  // The key variable is passed here as the before argument. The new item gets position 1 and has
  // no key, while "Key" moves to position 2.
  ASSERT_EQ(vb->Add(truth.Get(), missing.Get(), key.Get(), missing.Get()), S_OK);  // before "Key"
  LONG count = 0;
  ASSERT_EQ(vb->Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  Variant read;
  ASSERT_EQ(vb->Item(S("key").Get(), read.Out()), S_OK);
  // ASSERT, because the next line reads the string member of the variant, which is meaningful only
  // for VT_BSTR.
  ASSERT_EQ(read.Type(), VT_BSTR);
  EXPECT_EQ(Utf8(read->bstrVal), "42");
  // The Boolean was stored as the word "True", and the default interface reads it as ordinary
  // text.
  EXPECT_EQ(Item(Variant::Long(1)), "True");
  Bstr tag(FromUtf8("x"));
  // This Add has no argument for a tag, so the item reads back with an empty one.
  ASSERT_EQ(c_->get_Tag(key.Get(), tag.Out()), S_OK);
  EXPECT_EQ(Utf8(tag.Get()), "");

  // A value without a text form is refused before anything changes; so is a missing key.
  EXPECT_EQ(vb->Add(Variant::Null().Get(), missing.Get(), missing.Get(), missing.Get()), kHostTypeMismatch);
  const ErrorSeen e = LastError();
  EXPECT_EQ(e.source, "Kestrow.CCollectionString");
  // The error names the interface that was called, IVBCollection, and not the default interface of
  // the class.
  EXPECT_TRUE(IsEqualIID(e.iid, __uuidof(IVBCollection)));
  EXPECT_EQ(vb->Item(S("other").Get(), read.Out()), kNotFound);
  // read held the string "42" from the earlier lookup; after the failed one it is empty.
  EXPECT_EQ(read.Type(), VT_EMPTY);
  ASSERT_EQ(vb->Remove(key.Get()), S_OK);
  ASSERT_EQ(vb->Count(&count), S_OK);
  EXPECT_EQ(count, 1);

  ComPtr<IUnknown> unknown;
  // NewEnum is declared to return IUnknown here, so the enumerator interface has to be asked for.
  ASSERT_EQ(vb->NewEnum(unknown.Out()), S_OK);
  EXPECT_TRUE(unknown.As<IEnumVARIANT>());
}

// An empty value must be enumerated as an empty string, not as an empty variant. The brackets make
// it visible as "[]", and an item of another type would show as "?".
TEST_F(CollectionStringObjectTest, EnumeratesStringsInEitherDirection) {
  ASSERT_EQ(Add("a"), S_OK);
  ASSERT_EQ(Add(""), S_OK);
  ASSERT_EQ(Add("c"), S_OK);
  // Makes a new enumerator for each walk, so the second one starts after the direction was
  // changed. The test of e in the loop covers a failed NewEnum, since EXPECT lets the lambda carry
  // on.
  auto walk = [&] {
    ComPtr<IEnumVARIANT> e;
    EXPECT_EQ(c_->NewEnum(e.Out()), S_OK);
    std::string s;
    Variant v;
    ULONG fetched = 0;
    while (e && e->Next(1, v.Out(), &fetched) == S_OK) s += v.Type() == VT_BSTR ? "[" + Utf8(v->bstrVal) + "]" : "?";
    return s;
  };
  EXPECT_EQ(walk(), "[a][][c]");
  ASSERT_EQ(c_->put_EnumDirection(colEnumDirBackward), S_OK);
  EXPECT_EQ(walk(), "[c][][a]");
}

TEST_F(CollectionStringObjectTest, SettingsInterface) {
  ComPtr<IKestrowSettings> settings = c_.As<IKestrowSettings>();
  ASSERT_TRUE(settings);
  using Getter = decltype(&IKestrowSettings::get_HashSize);
  // The getters share one signature, so a pointer to member selects the one to call. v starts at
  // -7, which no check expects, so a getter that writes nothing is noticed.
  auto read = [&](Getter get) {
    LONG v = -7;
    EXPECT_EQ((settings.Get()->*get)(&v), S_OK);
    return v;
  };
  EXPECT_EQ(read(&IKestrowSettings::get_HashSize), 2048);
  EXPECT_EQ(read(&IKestrowSettings::get_HashLookupInitialSize), 4096);
  EXPECT_EQ(read(&IKestrowSettings::get_HashLookupChunkSize), 1024);
  EXPECT_EQ(read(&IKestrowSettings::get_ItemInitialSize), 1024);
  EXPECT_EQ(read(&IKestrowSettings::get_ItemChunkSize), 512);

  // On an empty collection a size of zero or less is error 5; with items HashSize is locked
  // first, so zero gives 8002; its current value is no change at all.
  EXPECT_EQ(settings->put_HashSize(0), kInvalidCall);
  ErrorSeen e = LastError();
  EXPECT_EQ(e.source, "Kestrow.CCollectionString");
  EXPECT_TRUE(IsEqualIID(e.iid, __uuidof(IKestrowSettings)));
  // A single setter refuses -1, whereas ChangeSettings takes -1 as an argument left alone.
  EXPECT_EQ(settings->put_ItemChunkSize(-1), kInvalidCall);
  ASSERT_EQ(Add("one", "K1"), S_OK);
  EXPECT_EQ(settings->put_HashSize(0), kHashSizeLocked);
  EXPECT_EQ(LastError().description, "The HashSize property cannot be changed when there are items in the Collection");
  EXPECT_EQ(settings->put_HashSize(2048), S_OK);
  // HashSize is the first argument and is locked while there are items, so the call stops there
  // and the 100 for HashLookupInitialSize is not stored: it still reads 4096.
  EXPECT_EQ(settings->ChangeSettings(4096, 100, -1, -1, -1), kHashSizeLocked);
  EXPECT_EQ(read(&IKestrowSettings::get_HashLookupInitialSize), 4096);
  // Initial sizes with items are only stored.
  ASSERT_EQ(settings->put_ItemInitialSize(100), S_OK);
  EXPECT_EQ(Contents(), "one");

  // ChangeSettings stops at the first bad value and keeps what it stored before it.
  ASSERT_EQ(c_->Clear(), S_OK);
  // The first argument is left alone, 100 is stored as HashLookupInitialSize, and the 0 for
  // HashLookupChunkSize is refused. The two reads below show 100 and the unchanged 1024.
  EXPECT_EQ(settings->ChangeSettings(-1, 100, 0, -1, -1), kInvalidCall);
  EXPECT_EQ(read(&IKestrowSettings::get_HashLookupInitialSize), 100);
  EXPECT_EQ(read(&IKestrowSettings::get_HashLookupChunkSize), 1024);
  // A HashSize stored before the failure comes with a table that fits it.
  EXPECT_EQ(settings->ChangeSettings(1, -1, -1, -1, 0), kInvalidCall);
  EXPECT_EQ(read(&IKestrowSettings::get_HashSize), 1);
  // Three keys against a HashSize of 1, so finding "B" must tell the keys apart by more than their
  // place in the table.
  for (const char* key : {"a", "b", "c"}) ASSERT_EQ(Add(key, key), S_OK);
  EXPECT_EQ(Item(S("B")), "b");
  // Every argument left alone: nothing changes, nothing is cleared.
  ASSERT_EQ(settings->ChangeSettings(-1, -1, -1, -1, -1), S_OK);
  // Unlike HashSize, these three sizes can be changed while there are items, and the items stay as
  // they were.
  ASSERT_EQ(settings->ChangeSettings(-1, -1, 64, 50, 32), S_OK);
  EXPECT_EQ(Contents(), "a,b,c");
  EXPECT_EQ(read(&IKestrowSettings::get_ItemInitialSize), 50);
  EXPECT_EQ(read(&IKestrowSettings::get_ItemChunkSize), 32);
}

// Follows the path of a script: names become identifiers, then Invoke takes variants. The direct
// interface is used only to check the tag.
TEST_F(CollectionStringObjectTest, DispatchByNameWithScriptArguments) {
  ComPtr<IDispatch> d = c_.As<IDispatch>();
  // Returns 12345 for a name that is not found; that number is no identifier expected here, so it
  // stands for failure.
  auto id = [&](const OLECHAR* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID found = 12345;
    return d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &found) == S_OK ? found : 12345;
  };
  EXPECT_EQ(id(OLESTR("Item")), 0);
  EXPECT_EQ(id(OLESTR("NewEnum")), DISPID_NEWENUM);
  // Given in lower case, since names are matched without regard to case.
  EXPECT_EQ(id(OLESTR("add")), 0x60030026);
  EXPECT_EQ(id(OLESTR("FindItems")), 12345);  // only the general interface has it

  // Add(value, key) with variables passed by reference, the tag omitted; then c("key").
  Variant value = Variant::Long(7);
  Variant key = S("Key");
  VARIANT args[2];
  for (VARIANT& a : args) VariantInit(&a);
  // Invoke takes its arguments last to first, so args[1] is the value and args[0] the key. Both
  // only refer to the variants above, which keep ownership, so the array needs no clearing.
  args[1].vt = args[0].vt = VT_BYREF | VT_VARIANT;
  args[1].pvarVal = value.Get();
  args[0].pvarVal = key.Get();
  DISPPARAMS params{args, nullptr, 2, 0};
  EXCEPINFO exception{};
  ASSERT_EQ(
      d->Invoke(0x60030026, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &exception, nullptr),
      S_OK);
  Variant result;
  // With a count of 1 this covers args[0] alone, the key. Because that argument refers to the
  // variable key, assigning "absent" to the variable further down changes what the same parameters
  // look up.
  DISPPARAMS one{args, nullptr, 1, 0};
  // Both flags together, as script hosts send them, because c("key") reads the same whether it is
  // a call or a property.
  ASSERT_EQ(d->Invoke(0, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &one, result.Out(),
                      &exception, nullptr),
            S_OK);
  ASSERT_EQ(result.Type(), VT_BSTR);
  EXPECT_EQ(Utf8(result->bstrVal), "7");
  Bstr tag(FromUtf8("x"));
  ASSERT_EQ(c_->get_Tag(key.Get(), tag.Out()), S_OK);
  EXPECT_EQ(Utf8(tag.Get()), "");

  // An error arrives as exception information with the class's source.
  key = S("absent");
  ASSERT_EQ(d->Invoke(0, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &one, result.Out(), &exception, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, kNotFound);
  EXPECT_EQ(Utf8(exception.bstrSource), "Kestrow.CCollectionString");
  EXPECT_EQ(Utf8(exception.bstrDescription), "Item 'ABSENT' not found in this collection");
  // The strings in the exception information belong to the caller, who has to free them.
  // SysFreeString accepts null, so a help file that was not set needs no test.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
}

// The cast functions return another interface of the object they are given, not a copy: the
// results are compared with pointers queried from c_ itself.
TEST_F(CollectionStringObjectTest, CastsGiveTheStringInterfaceAndTheGeneralView) {
  ComPtr<IClassFactory> castsFactory;
  ASSERT_EQ(server_.GetClassObject(CLSID_GCasts, IID_IClassFactory, castsFactory.OutVoid()), S_OK);
  ComPtr<_GCasts> casts;
  ASSERT_EQ(castsFactory->CreateInstance(nullptr, __uuidof(_GCasts), casts.OutVoid()), S_OK);

  ComPtr<_CCollectionString> back;
  ASSERT_EQ(casts->CCollectionString(c_.Get(), back.Out()), S_OK);
  EXPECT_EQ(back.Get(), c_.Get());
  ComPtr<IKestrowSettings> settings;
  ASSERT_EQ(casts->IKestrowSettings(c_.As<IKestrowSettings>().Get(), settings.Out()), S_OK);
  // Pointers to different interfaces may differ for one object, so sameness is checked through
  // IUnknown.
  EXPECT_EQ(settings.As<IUnknown>().Get(), c_.As<IUnknown>().Get());
  // Called without the caller's query, the function makes it: the general view.
  ComPtr<_CKestrow> general;
  // The pointer is only labelled _CKestrow; its table is that of the string interface.
  // QueryInterface has the same slot in both, so a query works on it, while calling other members
  // through the wrong type would not be sound.
  ASSERT_EQ(casts->CKestrow(reinterpret_cast<_CKestrow*>(c_.Get()), general.Out()), S_OK);
  EXPECT_EQ(general.Get(), c_.As<_CKestrow>().Get());
  EXPECT_EQ(general.As<IUnknown>().Get(), c_.As<IUnknown>().Get());
}

#ifndef _WIN32
TEST_F(CollectionStringObjectTest, ClassRegistryCreatesByProgrammaticIdentifier) {
  // The class registry knows the classes only after this call, so it has to come before the lookup
  // by name and the creation.
  ASSERT_EQ(RegisterClassObjects(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(OLESTR("Kestrow.CCollectionString"), &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_CCollectionString));
  ComPtr<IDispatch> object;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.OutVoid()), S_OK);
  EXPECT_TRUE(object.As<_CCollectionString>());
}
#endif

TEST_F(CollectionStringObjectTest, ObjectsKeepTheServerLoaded) {
  // The factory goes first, so that the collection alone accounts for the S_FALSE below.
  factory_.Reset();
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(c_->NewEnum(e.Out()), S_OK);
  // Drops the test's last direct reference to the collection. From here the enumerator is what
  // keeps it, and with it the server, in use.
  c_.Reset();
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);  // the enumerator holds the collection
  e.Reset();
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace kestrow::api
