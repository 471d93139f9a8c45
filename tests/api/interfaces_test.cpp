// Every member of every interface of both collection classes, called through that interface's
// own function table. _CKestrow and _CCollectionString declare many members with the same C++
// signature; a member that served both tables would answer for the wrong interface. Each call
// here fails on purpose where it can (a null pointer, a missing key, a locked setting, a stream
// or property bag that fails), and the error information must name the interface that was called
// and the class's source; a member that is not built answers E_NOTIMPL and leaves no error
// information at all.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "api/persistence/property_bag.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/variant.h"
#include "server.h"
#include "tests/support/test_com_object.h"

namespace kestrow::api {
namespace {

using host::Bstr;
using host::ComPtr;
using host::Variant;
using namespace testing;

constexpr HRESULT kOutOfStack = static_cast<HRESULT>(0x800A001C);
constexpr HRESULT kInvalidFormat = static_cast<HRESULT>(0x800A0141);
constexpr HRESULT kReadFault = static_cast<HRESULT>(0x8003001E);  // STG_E_READFAULT

// A property bag whose every Read and Write fails with one status.
class FailingBag final : public kestrow::testing::TestComObject<FailingBag, IPropertyBag> {
 public:
  explicit FailingBag(HRESULT failure) : status(failure) {}
  void* Find(REFIID iid) {
    if (IsEqualIID(iid, IID_IPropertyBag)) return static_cast<IPropertyBag*>(this);
    return TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return status; }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return status; }

  HRESULT status;
};

// A stream whose every member fails with one status.
class FailingStream final : public kestrow::testing::TestComObject<FailingStream, IStream> {
 public:
  explicit FailingStream(HRESULT failure) : status(failure) {}
  void* Find(REFIID iid) {
    if (IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream)) return static_cast<IStream*>(this);
    return TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* done) override { return Fail(done); }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* done) override { return Fail(done); }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return status; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return status; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return status;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return status; }
  HRESULT STDMETHODCALLTYPE Revert() override { return status; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return status; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return status; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return status; }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    *out = nullptr;
    return status;
  }

  HRESULT status;

 private:
  HRESULT Fail(ULONG* done) {
    if (done != nullptr) *done = 0;
    return status;
  }
};

// A memory stream holding bytes, read from its start.
ComPtr<IStream> StreamOf(persist::Bytes bytes) {
  ComPtr<IStream> stream = NewStream();
  WriteStream(stream.Get(), bytes);
  LARGE_INTEGER start{};
  EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  return stream;
}

// The state of a collection of one item, "two" under the key "k2", as a bag of ours.
persist::PropertyBag OtherItem() {
  persist::PropertyBag bag;
  bag.WriteValue(OLESTR("Count"), *Variant::Long(1));
  bag.WriteValue(OLESTR("Item1"), *S("two"));
  bag.WriteValue(OLESTR("Key1"), *S("k2"));
  return bag;
}

LONG CountOf(IUnknown* object) {
  LONG n = -1;
  if (const auto c = ComPtr<IUnknown>(object).As<IVBCollection>()) c->Count(&n);
  return n;
}

// One call of one member. Without a status the call only has to keep the rule below (members
// whose failure depends on work not built yet: files, sorting).
struct MemberCall {
  std::string member;
  std::function<HRESULT()> call;
  std::optional<HRESULT> status;
};

// Arguments that the calls share; they live as long as the test.
struct Arguments {
  Variant missingKey = S("nope");
  Variant missing = Variant::Missing();
  Variant first = Variant::Long(1);
  Variant value = S("v");
  Variant null = Variant::Null();
  Bstr text{FromUtf8("text")};
  Bstr nope{FromUtf8("nope")};
  Bstr empty;
  BSTR textArg = text.Get();
  BSTR nopeArg = nope.Get();
  BSTR emptyArg = empty.Get();
};

class InterfacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
  }
  void TearDown() override { CoUninitialize(); }

  // A new collection of the class holding one item, "one" under the key "k1", seen through Itf.
  template <class Itf>
  ComPtr<Itf> Make(REFCLSID clsid) {
    ComPtr<IVBCollection> c = testing::Make<IVBCollection>(server_, clsid);
    Variant one = S("one");
    Variant key = S("k1");
    EXPECT_EQ(c->Add(one.Get(), key.Get(), args_.missing.Get(), args_.missing.Get()), S_OK);
    return c.template As<Itf>();
  }

  // Runs the calls with stale error information standing before each. A failure other than
  // E_NOTIMPL must replace it with error information naming iid and source; E_NOTIMPL must
  // clear it.
  void Check(REFIID iid, const char* source, const std::vector<MemberCall>& calls) {
    for (const MemberCall& m : calls) {
      SCOPED_TRACE(m.member);
      SetStaleErrorInfo();
      const HRESULT hr = m.call();
      if (m.status) {
        EXPECT_EQ(hr, *m.status);
      }
      if (SUCCEEDED(hr)) continue;
      ComPtr<IErrorInfo> info;
      const HRESULT got = GetErrorInfo(0, info.Out());
      if (hr == E_NOTIMPL) {
        EXPECT_NE(got, S_OK) << "error information left standing";
        continue;
      }
      ASSERT_EQ(got, S_OK);
      ASSERT_TRUE(info);
      GUID guid{};
      info->GetGUID(&guid);
      EXPECT_TRUE(IsEqualIID(guid, iid)) << "error information names another interface";
      Bstr text;
      info->GetSource(text.Out());
      EXPECT_EQ(Utf8(text.Get()), source);
      info->GetDescription(text.Out());
      EXPECT_NE(Utf8(text.Get()), "stale");
    }
    SetErrorInfo(0, nullptr);
  }

  // The members that the two default interfaces declare alike (Itf is one of them), with the
  // result of each on a collection holding one item.
  template <class Itf>
  std::vector<MemberCall> SharedMembers(Itf* c) {
    Arguments& a = args_;
    return {
        {"get_MatchCase", [=] { return c->get_MatchCase(nullptr); }, E_POINTER},
        {"put_MatchCase", [=] { return c->put_MatchCase(VARIANT_TRUE); }, kMatchCaseLocked},
        {"get_EnumDirection", [=] { return c->get_EnumDirection(nullptr); }, E_POINTER},
        {"put_EnumDirection", [=] { return c->put_EnumDirection(static_cast<CollectionEnumDirection>(2)); },
         kInvalidCall},
        {"get_Count", [=] { return c->get_Count(nullptr); }, E_POINTER},
        {"NewEnum without a result", [=] { return c->NewEnum(nullptr); }, E_POINTER},
        {"Exists", [=] { return c->Exists(nullptr, nullptr); }, E_POINTER},
        {"get_Index",
         [=, &a] {
           LONG n = 0;
           return c->get_Index(&a.nopeArg, &n);
         },
         kNotFound},
        {"put_Key", [=, &a] { return c->put_Key(nullptr, &a.textArg); }, E_POINTER},
        {"get_Key",
         [=, &a] {
           BSTR out = nullptr;
           return c->get_Key(a.missingKey.Get(), &out);
         },
         kNotFound},
        {"put_Tag", [=, &a] { return c->put_Tag(nullptr, &a.textArg); }, E_POINTER},
        {"get_Tag",
         [=, &a] {
           BSTR out = nullptr;
           return c->get_Tag(a.missingKey.Get(), &out);
         },
         kNotFound},
        {"Move", [=, &a] { return c->Move(a.first.Get(), a.missing.Get(), a.missing.Get()); }, kInvalidCall},
        {"Remove", [=] { return c->Remove(nullptr); }, E_POINTER},
        {"Items", [=] { return c->Items(nullptr); }, E_POINTER},
        {"Keys", [=] { return c->Keys(nullptr); }, E_POINTER},
        {"Clone", [=] { return c->Clone(nullptr); }, E_POINTER},
        {"Find", [=, &a] { return c->Find(&a.textArg, vbBinaryCompare, nullptr); }, E_POINTER},
        {"Save", [=, &a] { return c->Save(&a.emptyArg, VARIANT_FALSE); }, std::nullopt},
        {"Sort", [=] { return c->Sort(colEnumSortAscendingNoCase); }, std::nullopt},
        {"NewEnum",
         [=] {
           ComPtr<IEnumVARIANT> e;
           const HRESULT hr = c->NewEnum(e.Out());
           Variant v;
           return SUCCEEDED(hr) && e->Next(1, v.Out(), nullptr) == S_OK && v.Type() == VT_BSTR ? hr : E_FAIL;
         },
         S_OK},
        // Last: it empties the collection.
        {"Clear", [=] { return c->Clear(); }, S_OK},
    };
  }

  static void SetStaleErrorInfo() {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.Out()), S_OK);
    create->SetGUID(IID_IClassFactory);
    create->SetDescription(const_cast<LPOLESTR>(OLESTR("stale")));
    ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
  }

  Server server_;
  Arguments args_;
};

template <class Itf>
void AddReserved(std::vector<MemberCall>& calls, Itf* c, std::vector<HRESULT (STDMETHODCALLTYPE Itf::*)()> slots) {
  int slot = 7;
  for (auto member : slots) {
    calls.push_back({"Reserved" + std::to_string(slot++), [=] { return (c->*member)(); }, E_NOTIMPL});
  }
}

TEST_F(InterfacesTest, GeneralInterfaceOfBothClasses) {
  for (const bool view : {false, true}) {
    SCOPED_TRACE(view ? "CCollectionString's general view" : "CKestrow");
    ComPtr<_CKestrow> c = Make<_CKestrow>(view ? CLSID_CCollectionString : CLSID_CKestrow);
    ASSERT_TRUE(c);
    Arguments& a = args_;
    std::vector<MemberCall> calls;
    AddReserved<_CKestrow>(
        calls, c.Get(),
        {&_CKestrow::Reserved07, &_CKestrow::Reserved08, &_CKestrow::Reserved09, &_CKestrow::Reserved10,
         &_CKestrow::Reserved11, &_CKestrow::Reserved12, &_CKestrow::Reserved13, &_CKestrow::Reserved14,
         &_CKestrow::Reserved15, &_CKestrow::Reserved16, &_CKestrow::Reserved17, &_CKestrow::Reserved18});
    _CKestrow* p = c.Get();
    std::vector<MemberCall> own = {
        {"Add", [=] { return p->Add(nullptr, nullptr, nullptr, nullptr, nullptr); }, E_POINTER},
        {"get_Item",
         [=] {
           VARIANT out;
           return p->get_Item(nullptr, &out);
         },
         E_POINTER},
        {"put_Item", [=, &a] { return p->put_Item(nullptr, a.value.Get()); }, E_POINTER},
        // The view refuses an object before it looks at either argument.
        {"putref_Item", [=] { return p->putref_Item(nullptr, nullptr); }, view ? kInvalidPropertyValue : E_POINTER},
        // The view has no items that could answer a search of their own.
        {"FindItems", [=] { return p->FindItems(nullptr, nullptr); }, view ? E_NOTIMPL : E_POINTER},
        {"Load", [=, &a] { return p->Load(&a.emptyArg, VARIANT_TRUE, nullptr); }, std::nullopt},
    };
    calls.insert(calls.end(), own.begin(), own.end());
    for (const MemberCall& m : SharedMembers(p)) calls.push_back(m);
    Check(__uuidof(_CKestrow), view ? "Kestrow.CCollectionString" : "Kestrow.CKestrow", calls);
  }
}

TEST_F(InterfacesTest, StringInterface) {
  ComPtr<_CCollectionString> c = Make<_CCollectionString>(CLSID_CCollectionString);
  ASSERT_TRUE(c);
  Arguments& a = args_;
  std::vector<MemberCall> calls;
  AddReserved<_CCollectionString>(
      calls, c.Get(),
      {&_CCollectionString::Reserved07, &_CCollectionString::Reserved08, &_CCollectionString::Reserved09,
       &_CCollectionString::Reserved10, &_CCollectionString::Reserved11, &_CCollectionString::Reserved12,
       &_CCollectionString::Reserved13, &_CCollectionString::Reserved14, &_CCollectionString::Reserved15,
       &_CCollectionString::Reserved16, &_CCollectionString::Reserved17, &_CCollectionString::Reserved18,
       &_CCollectionString::Reserved19, &_CCollectionString::Reserved20, &_CCollectionString::Reserved21});
  _CCollectionString* p = c.Get();
  std::vector<MemberCall> own = {
      {"Add", [=, &a] { return p->Add(&a.textArg, nullptr, nullptr, a.first.Get(), a.first.Get()); }, kInvalidCall},
      {"get_Item",
       [=] {
         BSTR out = nullptr;
         return p->get_Item(nullptr, &out);
       },
       E_POINTER},
      {"put_Item", [=, &a] { return p->put_Item(nullptr, &a.textArg); }, E_POINTER},
      {"Load", [=, &a] { return p->Load(&a.emptyArg, VARIANT_TRUE); }, std::nullopt},
  };
  calls.insert(calls.end(), own.begin(), own.end());
  for (const MemberCall& m : SharedMembers(p)) calls.push_back(m);
  Check(__uuidof(_CCollectionString), "Kestrow.CCollectionString", calls);
}

TEST_F(InterfacesTest, CompatibilityAndSettingsInterfacesOfBothClasses) {
  for (const bool strings : {false, true}) {
    SCOPED_TRACE(strings ? "CCollectionString" : "CKestrow");
    const CLSID& clsid = strings ? CLSID_CCollectionString : CLSID_CKestrow;
    const char* source = strings ? "Kestrow.CCollectionString" : "Kestrow.CKestrow";
    Arguments& a = args_;

    ComPtr<IVBCollection> vb = Make<IVBCollection>(clsid);
    IVBCollection* v = vb.Get();
    Check(__uuidof(IVBCollection), source,
          {
              {"Item",
               [=] {
                 VARIANT out;
                 return v->Item(nullptr, &out);
               },
               E_POINTER},
              {"Item of a missing key",
               [=, &a] {
                 Variant out;
                 return v->Item(a.missingKey.Get(), out.Out());
               },
               kNotFound},
              {"Add", [=] { return v->Add(nullptr, nullptr, nullptr, nullptr); }, E_POINTER},
              // A CKestrow stores Null; the string collection finds no text in it.
              {"Add Null", [=, &a] { return v->Add(a.null.Get(), nullptr, nullptr, nullptr); },
               strings ? kHostTypeMismatch : S_OK},
              {"Count", [=] { return v->Count(nullptr); }, E_POINTER},
              {"Remove", [=] { return v->Remove(nullptr); }, E_POINTER},
              {"NewEnum without a result", [=] { return v->NewEnum(nullptr); }, E_POINTER},
              {"NewEnum",
               [=] {
                 ComPtr<IUnknown> e;
                 const HRESULT hr = v->NewEnum(e.Out());
                 return SUCCEEDED(hr) && e.As<IEnumVARIANT>() ? hr : E_FAIL;
               },
               S_OK},
          });

    ComPtr<IKestrow_VB5> vb5 = Make<IKestrow_VB5>(clsid);
    IKestrow_VB5* five = vb5.Get();
    Check(__uuidof(IKestrow_VB5), source,
          {
              {"Items", [=] { return five->Items(nullptr); }, E_POINTER},
              {"Keys", [=] { return five->Keys(nullptr); }, E_POINTER},
          });

    ComPtr<IKestrowSettings> settings = Make<IKestrowSettings>(clsid);
    IKestrowSettings* s = settings.Get();
    Check(__uuidof(IKestrowSettings), source,
          {
              {"ChangeSettings", [=] { return s->ChangeSettings(16, -1, -1, -1, -1); }, kHashSizeLocked},
              {"put_HashLookupChunkSize", [=] { return s->put_HashLookupChunkSize(0); }, kInvalidCall},
              {"get_HashLookupChunkSize", [=] { return s->get_HashLookupChunkSize(nullptr); }, E_POINTER},
              {"put_HashLookupInitialSize", [=] { return s->put_HashLookupInitialSize(-1); }, kInvalidCall},
              {"get_HashLookupInitialSize", [=] { return s->get_HashLookupInitialSize(nullptr); }, E_POINTER},
              {"put_HashSize", [=] { return s->put_HashSize(16); }, kHashSizeLocked},
              {"get_HashSize", [=] { return s->get_HashSize(nullptr); }, E_POINTER},
              {"put_ItemChunkSize", [=] { return s->put_ItemChunkSize(0); }, kInvalidCall},
              {"get_ItemChunkSize", [=] { return s->get_ItemChunkSize(nullptr); }, E_POINTER},
              {"get_ItemInitialSize", [=] { return s->get_ItemInitialSize(nullptr); }, E_POINTER},
              {"put_ItemInitialSize", [=] { return s->put_ItemInitialSize(0); }, kInvalidCall},
          });
  }
}

// GetClassID of an interface built on IPersist: refused without a place for the answer, and the
// class's identifier.
template <class Itf>
void AddGetClassId(std::vector<MemberCall>& calls, Itf* p, REFCLSID clsid) {
  calls.push_back({"GetClassID", [=] { return p->GetClassID(nullptr); }, E_POINTER});
  calls.push_back({"GetClassID names the class",
                   [=, &clsid] {
                     CLSID id{};
                     const HRESULT hr = p->GetClassID(&id);
                     return SUCCEEDED(hr) && !IsEqualCLSID(id, clsid) ? E_FAIL : hr;
                   },
                   S_OK});
}

// The members of IPersistStream or IPersistStreamInit (Itf) of a collection holding one item.
// Loading into a collection that holds items already merges the stream's items after them.
// Dirtiness is not tracked: IsDirty always answers that the collection changed.
template <class Itf>
std::vector<MemberCall> StreamMembers(Itf* p, REFCLSID clsid) {
  std::vector<MemberCall> calls;
  AddGetClassId(calls, p, clsid);
  const ComPtr<IStream> full(FailingStream::Make(STG_E_MEDIUMFULL).Get());
  const ComPtr<IStream> unreadable(FailingStream::Make(kReadFault).Get());
  const ComPtr<IStream> junk = StreamOf(persist::Bytes(reinterpret_cast<const uint8_t*>("not a bag at all"), 16));
  const ComPtr<IStream> other = StreamOf(OtherItem().Encode());
  std::vector<MemberCall> own = {
      {"IsDirty", [=] { return p->IsDirty(); }, S_OK},
      {"Save", [=] { return p->Save(nullptr, TRUE); }, E_POINTER},
      {"Save into a full stream", [=] { return p->Save(full.Get(), TRUE); }, STG_E_MEDIUMFULL},
      {"GetSizeMax", [=] { return p->GetSizeMax(nullptr); }, E_POINTER},
      // The exact size of what Save writes.
      {"GetSizeMax and Save",
       [=] {
         ULARGE_INTEGER size{};
         const ComPtr<IStream> stream = NewStream();
         if (p->GetSizeMax(&size) != S_OK || p->Save(stream.Get(), TRUE) != S_OK) return E_FAIL;
         return StreamContents(stream.Get()).size() == size.QuadPart ? S_OK : E_FAIL;
       },
       S_OK},
      {"Load", [=] { return p->Load(nullptr); }, E_POINTER},
      {"Load from a stream that fails", [=] { return p->Load(unreadable.Get()); }, kReadFault},
      {"Load from a stream without a bag", [=] { return p->Load(junk.Get()); }, kInvalidFormat},
      {"Load after the collection has items",
       [=] {
         const LONG before = CountOf(p);
         const HRESULT hr = p->Load(other.Get());
         return SUCCEEDED(hr) && CountOf(p) != before + 1 ? E_FAIL : hr;
       },
       S_OK},
  };
  calls.insert(calls.end(), own.begin(), own.end());
  return calls;
}

TEST_F(InterfacesTest, PersistenceInterfacesOfBothClasses) {
  for (const bool strings : {false, true}) {
    SCOPED_TRACE(strings ? "CCollectionString" : "CKestrow");
    const CLSID& clsid = strings ? CLSID_CCollectionString : CLSID_CKestrow;
    const char* source = strings ? "Kestrow.CCollectionString" : "Kestrow.CKestrow";

    ComPtr<IPersist> persist = Make<IPersist>(clsid);
    std::vector<MemberCall> calls;
    AddGetClassId(calls, persist.Get(), clsid);
    Check(__uuidof(IPersist), source, calls);

    // Neither direction fails on a value the bag refuses or one that does not read: only a
    // failure that ends the whole (no memory, the nesting limit) reaches the caller.
    ComPtr<IPersistPropertyBag> bag = Make<IPersistPropertyBag>(clsid);
    IPersistPropertyBag* b = bag.Get();
    const ComPtr<IPropertyBag> refusing(FailingBag::Make(E_FAIL).Get());
    const ComPtr<IPropertyBag> noMemory(FailingBag::Make(E_OUTOFMEMORY).Get());
    const ComPtr<IPropertyBag> tooDeep(FailingBag::Make(kOutOfStack).Get());
    const ComPtr<PropertyBagObject> saved = PropertyBagObject::Make();
    const ComPtr<PropertyBagObject> garbage = PropertyBagObject::Make();
    garbage->Bag().WriteValue(OLESTR("Count"), *S("lots"));
    garbage->Bag().WriteValue(OLESTR("Item1"), *S("x"));
    const ComPtr<PropertyBagObject> other = PropertyBagObject::Make(OtherItem());
    calls.clear();
    AddGetClassId(calls, b, clsid);
    std::vector<MemberCall> own = {
        {"InitNew", [=] { return b->InitNew(); }, S_OK},
        {"Save", [=] { return b->Save(nullptr, TRUE, TRUE); }, E_POINTER},
        {"Save into a bag that refuses every value", [=] { return b->Save(refusing.Get(), TRUE, TRUE); }, S_OK},
        {"Save into a bag without memory", [=] { return b->Save(noMemory.Get(), TRUE, TRUE); }, E_OUTOFMEMORY},
        {"Save into a bag past the nesting limit", [=] { return b->Save(tooDeep.Get(), TRUE, TRUE); }, kOutOfStack},
        {"Save into a bag of ours", [=] { return b->Save(saved->Interface(), TRUE, TRUE); }, S_OK},
        {"Load", [=] { return b->Load(nullptr, nullptr); }, E_POINTER},
        {"Load from a bag without memory", [=] { return b->Load(noMemory.Get(), nullptr); }, E_OUTOFMEMORY},
        {"Load from a bag that fails every read or holds garbage",
         [=] {
           const LONG before = CountOf(b);
           for (IPropertyBag* from : {refusing.Get(), garbage->Interface()}) {
             const HRESULT hr = b->Load(from, nullptr);
             if (FAILED(hr)) return hr;
           }
           return CountOf(b) == before ? S_OK : E_FAIL;
         },
         S_OK},
        // Merged after the items there, a key already there dropping the item.
        {"Load after the collection has items",
         [=] {
           const LONG before = CountOf(b);
           for (IPropertyBag* from : {other->Interface(), saved->Interface()}) {
             const HRESULT hr = b->Load(from, nullptr);
             if (FAILED(hr)) return hr;
           }
           return CountOf(b) == before + 1 ? S_OK : E_FAIL;
         },
         S_OK},
    };
    calls.insert(calls.end(), own.begin(), own.end());
    Check(__uuidof(IPersistPropertyBag), source, calls);

    ComPtr<IPersistStreamInit> init = Make<IPersistStreamInit>(clsid);
    calls = StreamMembers(init.Get(), clsid);
    calls.push_back({"InitNew", [p = init.Get()] { return p->InitNew(); }, S_OK});
    Check(__uuidof(IPersistStreamInit), source, calls);

    ComPtr<IPersistStream> stream = Make<IPersistStream>(clsid);
    Check(__uuidof(IPersistStream), source, StreamMembers(stream.Get(), clsid));
  }
}

// A CKestrow that holds itself fails every member that writes its state with the nesting limit,
// and the error information names the interface called, not the one the nested write went
// through.
TEST_F(InterfacesTest, PersistenceOfACollectionHoldingItself) {
  ComPtr<_CKestrow> c = Make<_CKestrow>(CLSID_CKestrow);
  Variant self = Variant::Object(c.Get());
  Variant missing = Variant::Missing();
  ASSERT_EQ(c->Add(self.Get(), missing.Get(), nullptr, missing.Get(), missing.Get()), S_OK);
  const ComPtr<PropertyBagObject> bag = PropertyBagObject::Make();
  const ComPtr<IStream> stream = NewStream();
  ULARGE_INTEGER size{};

  const auto b = c.As<IPersistPropertyBag>();
  Check(__uuidof(IPersistPropertyBag), "Kestrow.CKestrow",
        {{"Save", [&] { return b->Save(bag->Interface(), TRUE, TRUE); }, kOutOfStack}});
  const auto init = c.As<IPersistStreamInit>();
  Check(__uuidof(IPersistStreamInit), "Kestrow.CKestrow",
        {
            {"Save", [&] { return init->Save(stream.Get(), TRUE); }, kOutOfStack},
            {"GetSizeMax", [&] { return init->GetSizeMax(&size); }, kOutOfStack},
        });
  const auto plain = c.As<IPersistStream>();
  Check(__uuidof(IPersistStream), "Kestrow.CKestrow",
        {
            {"Save", [&] { return plain->Save(stream.Get(), TRUE); }, kOutOfStack},
            {"GetSizeMax", [&] { return plain->GetSizeMax(&size); }, kOutOfStack},
        });
  EXPECT_EQ(c->Clear(), S_OK);
}

// An interface's own dispatch members (a query for IDispatch gives the default interface's).
template <class Itf>
ComPtr<IDispatch> DispatchOf(const ComPtr<Itf>& p) {
  return ComPtr<IDispatch>(p.Get());
}

// The dispatch members of each interface answer for that interface: its own dispatch
// identifiers, and its own result types.
TEST_F(InterfacesTest, EachInterfaceDispatchesItsOwnMembers) {
  struct Case {
    const char* what;
    ComPtr<IDispatch> d;
    DISPID items;  // the dispatch identifier of Items
    VARTYPE itemsType;
  } cases[] = {
      {"CKestrow _CKestrow", DispatchOf(Make<_CKestrow>(CLSID_CKestrow)), 0x6003001b, VT_ARRAY | VT_VARIANT},
      {"CKestrow IKestrow_VB5", DispatchOf(Make<IKestrow_VB5>(CLSID_CKestrow)), 0x60020002, VT_ARRAY | VT_VARIANT},
      {"CCollectionString _CCollectionString", DispatchOf(Make<_CCollectionString>(CLSID_CCollectionString)),
       0x6003002a, VT_ARRAY | VT_BSTR},
      {"CCollectionString _CKestrow", DispatchOf(Make<_CKestrow>(CLSID_CCollectionString)), 0x6003001b,
       VT_ARRAY | VT_VARIANT},
      {"CCollectionString IKestrow_VB5", DispatchOf(Make<IKestrow_VB5>(CLSID_CCollectionString)), 0x60020002,
       VT_ARRAY | VT_BSTR},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(k.d);
    LPOLESTR names[] = {const_cast<LPOLESTR>(OLESTR("Items"))};
    DISPID id = 0;
    ASSERT_EQ(k.d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, k.items);
    DISPPARAMS none{};
    Variant result;
    ASSERT_EQ(k.d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, result.Out(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.Type(), k.itemsType);
  }
}

}  // namespace
}  // namespace kestrow::api
