// CKestrow as a COM object, reached as a client reaches it: through its class object (Windows:
// Kestrow.dll's DllGetClassObject; Linux: the class registry) and its function tables.
#include <gtest/gtest.h>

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

// Gives each test its own empty CKestrow, created through the class factory as a client would do
// it. Tests work through c_, which holds the object's _CKestrow interface; other interfaces are
// queried from it, so all of them see the same items.
class KestrowObjectTest : public ::testing::Test {
 protected:
  // The order matters: COM is initialised before the server is used, and the server must be loaded
  // before it can hand out the class object. A failed ASSERT here makes gtest skip the test body,
  // so no test runs with a null c_.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
    ASSERT_EQ(server_.GetClassObject(CLSID_CKestrow, IID_IClassFactory, factory_.OutVoid()), S_OK);
    ASSERT_EQ(factory_->CreateInstance(nullptr, __uuidof(_CKestrow), c_.OutVoid()), S_OK);
  }
  // Interface pointers must be released before CoUninitialize. Left to the member destructors they
  // would go after it, because gtest destroys the fixture once TearDown has returned. Resetting
  // pointers that a test has already emptied does no harm.
  void TearDown() override {
    c_.Reset();
    factory_.Reset();
    CoUninitialize();
  }

  // Appends an item, since both position arguments are omitted. A null key becomes a missing
  // VARIANT, which gives an item that only its position can reach. A failed ASSERT returns from
  // this helper only; the calling test goes on.
  void Add(const char* value, const char* key, const char* tag = "") {
    Variant v = S(value);
    Variant k = key == nullptr ? Variant::Missing() : S(key);
    Bstr t(FromUtf8(tag));
    BSTR tagArg = t.Get();
    Variant missing = Variant::Missing();
    ASSERT_EQ(c_->Add(v.Get(), k.Get(), &tagArg, missing.Get(), missing.Get()), S_OK);
  }
  // Reads bstrVal only when the result is a string; another type yields a marker text, so the
  // caller's comparison fails instead of reading the wrong union member. EXPECT is used because
  // ASSERT cannot return from a function with a result.
  std::string ItemText(const Variant& index) {
    Variant result;
    EXPECT_EQ(c_->get_Item(const_cast<VARIANT*>(index.Get()), result.Out()), S_OK);
    return result.Type() == VT_BSTR ? Utf8(result->bstrVal) : "<not a string>";
  }

  // Declared first so that it is destroyed last, after both interface pointers.
  Server server_;
  ComPtr<IClassFactory> factory_;
  ComPtr<_CKestrow> c_;
};

const IID kIidCollectionString = {0xFBD94E8A, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};

// COM's identity rule: asking any interface of an object for IUnknown must give the same pointer,
// so each interface is queried back and compared with the first answer.
TEST_F(KestrowObjectTest, AnswersExactlyItsInterfacesWithOneIdentity) {
  ComPtr<IUnknown> identity;
  ASSERT_EQ(c_->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &__uuidof(_CKestrow), &__uuidof(IVBCollection),
                         &__uuidof(IKestrow_VB5), &__uuidof(IKestrowSettings), &IID_ISupportErrorInfo}) {
    ComPtr<IUnknown> p;
    ASSERT_EQ(c_->QueryInterface(*iid, p.OutVoid()), S_OK);
    ComPtr<IUnknown> back;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
    EXPECT_EQ(back.Get(), identity.Get());
  }
  for (const IID* iid : {&kIidCollectionString, &__uuidof(IKestrowItem), &__uuidof(IKestrowSite), &IID_IClassFactory,
                         &IID_IEnumVARIANT}) {
    // A non-null start value proves that the refused query itself writes null.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(c_->QueryInterface(*iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
}

// A non-null outer object is a request for aggregation, which the factory must refuse without
// leaving a pointer behind.
TEST_F(KestrowObjectTest, ClassObjectRefusesAggregationAndUnknownClasses) {
  ComPtr<IUnknown> p;
  EXPECT_EQ(factory_->CreateInstance(c_.Get(), IID_IUnknown, p.OutVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(p);
  const CLSID other = {0xFBD94E70, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
  ComPtr<IClassFactory> f;
  EXPECT_EQ(server_.GetClassObject(other, IID_IClassFactory, f.OutVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(f);
}

TEST_F(KestrowObjectTest, MembersThroughTheFunctionTable) {
  Add("one", "K1", "t1");
  Add("two", nullptr);
  Add("three", "K3");
  LONG count = 0;
  ASSERT_EQ(c_->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  // Keys match without regard to case while MatchCase is off, so "k1" finds "K1". A number is a
  // position counted from 1, so 2 finds "two", which has no key.
  EXPECT_EQ(ItemText(S("k1")), "one");
  EXPECT_EQ(ItemText(Variant::Long(2)), "two");

  Variant first = Variant::Long(1);
  Bstr tag;
  ASSERT_EQ(c_->get_Tag(first.Get(), tag.Out()), S_OK);
  EXPECT_EQ(Utf8(tag.Get()), "t1");
  Bstr key(FromUtf8("Renamed"));
  BSTR keyArg = key.Get();
  // Renames the key in place: the item keeps position 1, and the new key is found at once, again
  // in another case.
  ASSERT_EQ(c_->put_Key(first.Get(), &keyArg), S_OK);
  LONG index = 0;
  Bstr lookup(FromUtf8("RENAMED"));
  BSTR lookupArg = lookup.Get();
  ASSERT_EQ(c_->get_Index(&lookupArg, &index), S_OK);
  EXPECT_EQ(index, 1);

  // Move the first after the last, replace a value, remove by key.
  Variant last = Variant::Long(3);
  Variant missing = Variant::Missing();
  // Naming only the "after" position turns one, two, three into two, three, one. Position 1 now
  // holds "two", which is the item that put_Item replaces below.
  ASSERT_EQ(c_->Move(first.Get(), missing.Get(), last.Get()), S_OK);
  EXPECT_EQ(ItemText(Variant::Long(3)), "one");
  Variant replacement = S("deux");
  Variant second = Variant::Long(1);
  ASSERT_EQ(c_->put_Item(second.Get(), replacement.Get()), S_OK);
  EXPECT_EQ(ItemText(Variant::Long(1)), "deux");
  Variant k3 = S("K3");
  ASSERT_EQ(c_->Remove(k3.Get()), S_OK);
  VARIANT_BOOL exists = VARIANT_TRUE;
  ASSERT_EQ(c_->Exists(k3.Get(), &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);

  ASSERT_EQ(c_->Clear(), S_OK);
  ASSERT_EQ(c_->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // Accepted because the collection was just emptied; with an item present the same call fails, as
  // the failure test below checks.
  ASSERT_EQ(c_->put_MatchCase(VARIANT_TRUE), S_OK);
  VARIANT_BOOL matchCase = VARIANT_FALSE;
  ASSERT_EQ(c_->get_MatchCase(&matchCase), S_OK);
  EXPECT_EQ(matchCase, VARIANT_TRUE);
}

TEST_F(KestrowObjectTest, NullOptionalPointersCountAsOmitted) {
  Variant v = S("x");
  ASSERT_EQ(c_->Add(v.Get(), nullptr, nullptr, nullptr, nullptr), S_OK);
  // Only the value is required: a null pointer there is an error, while null for key, tag and
  // positions means omitted.
  EXPECT_EQ(c_->Add(nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  Bstr tag(FromUtf8("kept"));
  Variant first = Variant::Long(1);
  ASSERT_EQ(c_->get_Tag(first.Get(), tag.Out()), S_OK);
  EXPECT_EQ(Utf8(tag.Get()), "");
}

TEST_F(KestrowObjectTest, FailuresReportTheCollectionErrorAndClearOutParameters) {
  Add("one", "K1");
  Variant missingKey = S("nope");
  Variant result = Variant::Long(5);
  EXPECT_EQ(c_->get_Item(missingKey.Get(), result.Out()), static_cast<HRESULT>(0x80041F41));
  EXPECT_EQ(result.Type(), VT_EMPTY);
  std::string source;
  IID iid{};
  // The message shows the key in upper case, although the caller passed "nope".
  EXPECT_EQ(LastError(&source, &iid), "Item 'NOPE' not found in this collection");
  EXPECT_EQ(source, "Kestrow.CKestrow");
  EXPECT_TRUE(IsEqualIID(iid, __uuidof(_CKestrow)));

  // Starts at a value no lookup here could give, so 0 proves that a failed call clears its result.
  LONG index = 77;
  Bstr absent(FromUtf8("absent"));
  BSTR absentArg = absent.Get();
  EXPECT_EQ(c_->get_Index(&absentArg, &index), static_cast<HRESULT>(0x80041F41));
  EXPECT_EQ(index, 0);

  Variant v = S("again");
  // Differs from the stored "K1" only in case, which still makes it a duplicate.
  Variant dup = S("k1");
  EXPECT_EQ(c_->Add(v.Get(), dup.Get(), nullptr, nullptr, nullptr), static_cast<HRESULT>(0x800401C9));
  EXPECT_EQ(LastError(), "This key is already associated with an element of this collection");
  EXPECT_EQ(c_->put_MatchCase(VARIANT_TRUE), static_cast<HRESULT>(0x80041F45));

  ComPtr<ISupportErrorInfo> support = c_.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(__uuidof(_CKestrow)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(__uuidof(IKestrowSettings)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
}

// Items added through IVBCollection land in the same collection that c_ sees. Its Add takes no
// tag, so the tag read back through c_ must be empty.
TEST_F(KestrowObjectTest, HostCollectionInterfaceUsesTheOwnMembers) {
  ComPtr<IVBCollection> vb = c_.As<IVBCollection>();
  ASSERT_TRUE(vb);
  Variant v = S("value");
  Variant key = S("Key");
  Variant missing = Variant::Missing();
  ASSERT_EQ(vb->Add(v.Get(), key.Get(), missing.Get(), missing.Get()), S_OK);
  LONG count = 0;
  ASSERT_EQ(vb->Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  Variant read;
  Variant lower = S("key");
  ASSERT_EQ(vb->Item(lower.Get(), read.Out()), S_OK);
  EXPECT_EQ(Utf8(read->bstrVal), "value");
  Bstr tag(FromUtf8("x"));
  ASSERT_EQ(c_->get_Tag(key.Get(), tag.Out()), S_OK);
  EXPECT_EQ(Utf8(tag.Get()), "");
  Variant other = S("other");
  EXPECT_EQ(vb->Item(other.Get(), read.Out()), static_cast<HRESULT>(0x80041F41));
  ASSERT_EQ(vb->Remove(key.Get()), S_OK);
  ASSERT_EQ(vb->Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(KestrowObjectTest, SettingsInterface) {
  ComPtr<IKestrowSettings> settings = c_.As<IKestrowSettings>();
  ASSERT_TRUE(settings);
  // The first argument sets the hash size and the last the item chunk size, as the reads below
  // confirm.
  ASSERT_EQ(settings->ChangeSettings(509, -1, -1, -1, 64), S_OK);
  LONG size = 0;
  ASSERT_EQ(settings->get_HashSize(&size), S_OK);
  EXPECT_EQ(size, 509);
  ASSERT_EQ(settings->get_ItemChunkSize(&size), S_OK);
  EXPECT_EQ(size, 64);
  ASSERT_EQ(settings->put_HashLookupChunkSize(100), S_OK);
  ASSERT_EQ(settings->get_HashLookupChunkSize(&size), S_OK);
  EXPECT_EQ(size, 100);
  Add("one", "K1");
  // The hash size is fixed once an item is stored. The error must name IKestrowSettings, the
  // interface called, not the default one.
  EXPECT_EQ(settings->put_HashSize(1000), static_cast<HRESULT>(0x80041F42));
  std::string source;
  IID iid{};
  LastError(&source, &iid);
  EXPECT_EQ(source, "Kestrow.CKestrow");
  EXPECT_TRUE(IsEqualIID(iid, __uuidof(IKestrowSettings)));
}

TEST_F(KestrowObjectTest, CastsReturnTheSameObjectOrRefuseIt) {
  ComPtr<IClassFactory> castsFactory;
  ASSERT_EQ(server_.GetClassObject(CLSID_GCasts, IID_IClassFactory, castsFactory.OutVoid()), S_OK);
  ComPtr<_GCasts> casts;
  ASSERT_EQ(castsFactory->CreateInstance(nullptr, __uuidof(_GCasts), casts.OutVoid()), S_OK);

  ComPtr<IVBCollection> vb;
  ASSERT_EQ(casts->Collection(c_.As<IVBCollection>().Get(), vb.Out()), S_OK);
  ComPtr<_CKestrow> back;
  ASSERT_EQ(casts->CKestrow(c_.Get(), back.Out()), S_OK);
  EXPECT_EQ(back.Get(), c_.Get());
  // Pointers to different interfaces of one object may differ, so identity is compared through
  // IUnknown.
  EXPECT_EQ(vb.As<IUnknown>().Get(), c_.As<IUnknown>().Get());

  ComPtr<IKestrowSettings> settings;
  // A null object is no mismatch: the call succeeds and gives null back.
  ASSERT_EQ(casts->IKestrowSettings(nullptr, settings.Out()), S_OK);
  EXPECT_FALSE(settings);

  // Called without the caller's query, the function makes it: CKestrow has no string view.
  ComPtr<_CCollectionString> view;
  // The cast changes only the static type; the pointer still leads to the _CKestrow table.
  // QueryInterface is the first slot of every COM table, so the function can still ask the object
  // and get a refusal.
  EXPECT_EQ(casts->CCollectionString(reinterpret_cast<_CCollectionString*>(c_.Get()), view.Out()),
            static_cast<HRESULT>(0x8004000D));
  EXPECT_FALSE(view);
  EXPECT_EQ(LastError(), "Type mismatch");
  ComPtr<IKestrowItem> item;
  EXPECT_EQ(casts->IKestrowItem(reinterpret_cast<IKestrowItem*>(c_.Get()), item.Out()),
            static_cast<HRESULT>(0x8004000D));
}

#ifndef _WIN32
using api::RegisterClassObjects;

// The classes join the registry as the program starts, with no call of the program's: objects
// that files and bags name are creatable from the first.
TEST_F(KestrowObjectTest, ClassRegistryCreatesByProgrammaticIdentifier) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(OLESTR("kestrow.ckestrow"), &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_CKestrow));
  ComPtr<IDispatch> object;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.OutVoid()), S_OK);
  EXPECT_TRUE(object.As<_CKestrow>());
  // Registering again, after the registration at program start, must still succeed.
  EXPECT_EQ(RegisterClassObjects(), S_OK);
}
#endif

TEST_F(KestrowObjectTest, ServerStaysLoadedWhileObjectsOrLocksLive) {
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);  // c_ and factory_ are held
  factory_.Reset();
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  c_.Reset();
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
  ASSERT_EQ(server_.GetClassObject(CLSID_CKestrow, IID_IClassFactory, factory_.OutVoid()), S_OK);
  // The lock belongs to the server, not to this factory: it outlives the factory's release, and a
  // newly fetched factory can undo it. Each TRUE needs its FALSE before the server may unload.
  ASSERT_EQ(factory_->LockServer(TRUE), S_OK);
  factory_.Reset();
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  ASSERT_EQ(server_.GetClassObject(CLSID_CKestrow, IID_IClassFactory, factory_.OutVoid()), S_OK);
  ASSERT_EQ(factory_->LockServer(FALSE), S_OK);
  factory_.Reset();
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace kestrow::api
