// Client objects for the persistence tests, and what they need around them: an item that
// answers IKestrowItem, a site that restores items, an object that persists itself only into a
// stream (a class of the test's own, created through the class registry), an object that does
// neither, a property bag of the client's own, and the collections through their class objects.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/variant.h"
#include "persist/test_values.h"
#include "server.h"
#include "tests/support/test_com_object.h"

namespace kestrow::api::testing {

using host::Bstr;
using host::ComPtr;
using host::Variant;

using kestrow::testing::TestComObject;

// Neither persists itself nor answers IKestrowItem.
class PlainObject final : public TestComObject<PlainObject, IDispatch> {};

// An item whose Contents is a value; onContents runs inside each read of it.
class ItemObject final : public TestComObject<ItemObject, IKestrowItem> {
 public:
  explicit ItemObject(Variant value = Variant()) : contents(std::move(value)) {}
  void* Find(REFIID iid) {
    if (IsEqualIID(iid, __uuidof(IKestrowItem))) return static_cast<IKestrowItem*>(this);
    return TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE Compare(IKestrowItem*, VbCompareMethod, short*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Contents(VARIANT* result) override {
    VariantInit(result);
    if (onContents) onContents();
    if (failContents) return static_cast<HRESULT>(0x800A0005);
    return VariantCopy(result, contents.Get());
  }
  HRESULT STDMETHODCALLTYPE IsLike(SAFEARRAY**, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Contents(VARIANT value) override { return VariantCopy(contents.Out(), &value); }
  HRESULT STDMETHODCALLTYPE putref_Contents(VARIANT value) override { return VariantCopy(contents.Out(), &value); }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* result) override {
    *result = nullptr;
    return E_NOTIMPL;
  }

  Variant contents;
  bool failContents = false;
  std::function<void()> onContents;
};

// Restores kind-1 items as ItemObjects holding what was saved, fails, or returns nothing.
class SiteObject final : public TestComObject<SiteObject, IKestrowSite> {
 public:
  enum class Answer { kRestore, kFail, kNothing };
  explicit SiteObject(Answer how = Answer::kRestore) : answer(how) {}
  void* Find(REFIID iid) {
    if (IsEqualIID(iid, __uuidof(IKestrowSite))) return static_cast<IKestrowSite*>(this);
    return TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE RestoreItem(VARIANT* contents, IDispatch** result) override {
    *result = nullptr;
    received.push_back(Variant::Copy(*contents));
    switch (answer) {
      case Answer::kFail:
        return static_cast<HRESULT>(0x800A0005);
      case Answer::kNothing:
        return S_OK;
      case Answer::kRestore:
        break;
    }
    *result = ItemObject::Make(Variant::Copy(*contents)).Detach();
    return S_OK;
  }

  Answer answer;
  std::vector<Variant> received;
};

// A class of the test's own that persists itself into a stream only: its text, as a 32-bit
// count of code units and the units.
inline const CLSID kStreamObjectClass = {0x6A1F3C2E, 0x55B0, 0x4D4E, {0x9C, 0x1E, 0x2B, 0x7D, 0x40, 0x11, 0x8E, 0x05}};

class StreamObject final : public TestComObject<StreamObject, IDispatch>, public IPersistStream {
 public:
  explicit StreamObject(Text value = Text()) : text(std::move(value)) {}
  void* Find(REFIID iid) {
    if (IsEqualIID(iid, IID_IPersistStream) || IsEqualIID(iid, IID_IPersist)) return static_cast<IPersistStream*>(this);
    return TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return TestComObject::QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return TestComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TestComObject::Release(); }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = kStreamObjectClass;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    uint32_t n = 0;
    ULONG read = 0;
    if (FAILED(stream->Read(&n, 4, &read)) || read != 4 || n > 1000) return E_FAIL;
    text.resize(n);
    if (n != 0 && (FAILED(stream->Read(text.data(), n * 2, &read)) || read != n * 2)) return E_FAIL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    if (onSave) onSave();
    const auto n = static_cast<uint32_t>(text.size());
    ULONG written = 0;
    if (FAILED(stream->Write(&n, 4, &written))) return E_FAIL;
    return n == 0 ? S_OK : stream->Write(text.data(), n * 2, &written);
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = 4 + text.size() * 2;
    return S_OK;
  }

  Text text;
  std::function<void()> onSave;  // runs inside each Save
};

class StreamObjectFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    const ComPtr<StreamObject> object = StreamObject::Make();
    return object->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// A property bag of the client's own: named values (objects kept as references), names compared
// without regard to the case of A-Z.
class ClientBag final : public TestComObject<ClientBag, IPropertyBag> {
 public:
  void* Find(REFIID iid) {
    if (IsEqualIID(iid, IID_IPropertyBag)) return static_cast<IPropertyBag*>(this);
    return TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    const auto it = Lookup(name);
    if (it == values.end()) return E_INVALIDARG;
    VariantInit(value);
    return VariantCopy(value, it->second.Get());
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override {
    if (refuseObjects && (value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN)) return E_FAIL;
    Variant copy;
    const HRESULT hr = VariantCopyInd(copy.Out(), value);
    if (FAILED(hr)) return hr;
    const auto it = Lookup(name);
    if (it != values.end()) values.erase(it);
    values.emplace_back(Text(name), std::move(copy));
    return S_OK;
  }

  std::vector<std::pair<Text, Variant>> values;  // in the order written
  bool refuseObjects = false;

 private:
  static bool Same(TextView a, TextView b) {
    const auto fold = [](OLECHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<OLECHAR>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](OLECHAR x, OLECHAR y) { return fold(x) == fold(y); });
  }
  std::vector<std::pair<Text, Variant>>::iterator Lookup(LPCOLESTR name) {
    return std::find_if(values.begin(), values.end(), [&](const auto& e) { return Same(e.first, name); });
  }
};

// The library's collection classes and the stream class in the class registry, for the objects
// that files and bags name: on Windows the DLL's class objects (the tests load it without
// registering it), on Linux the library's own registration.
class ClassRegistration {
 public:
  explicit ClassRegistration(const Server& server) {
    Register(kStreamObjectClass, &streamFactory_);
#ifdef _WIN32
    for (const CLSID* clsid : {&CLSID_CKestrow, &CLSID_CCollectionString}) {
      ComPtr<IClassFactory> factory;
      if (server.GetClassObject(*clsid, IID_IClassFactory, factory.OutVoid()) == S_OK) Register(*clsid, factory.Get());
    }
#else
    (void)server;
    RegisterClassObjects();
#endif
  }
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;
  ~ClassRegistration() {
    for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
  }

 private:
  void Register(REFCLSID clsid, IUnknown* factory) {
    DWORD cookie = 0;
    if (SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
      cookies_.push_back(cookie);
  }
  StreamObjectFactory streamFactory_;
  std::vector<DWORD> cookies_;
};

// A test with COM initialised, the server loaded and the classes above registered.
class RegisteredServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
    registration_.emplace(server_);
  }
  void TearDown() override {
    registration_.reset();
    CoUninitialize();
  }

  ComPtr<_CKestrow> NewKestrow() { return Make<_CKestrow>(server_, CLSID_CKestrow); }

  Server server_;
  std::optional<ClassRegistration> registration_;
};

// ---- Collections as the tests see them ----

using persist::testing::Describe;

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline HRESULT Add(_CKestrow* c, const Variant& value, const char* key = nullptr, const std::string& tag = "") {
  Variant k = key == nullptr ? Variant::Missing() : S(key);
  Bstr t(FromUtf8(tag));
  BSTR tagArg = t.Get();
  Variant missing = Variant::Missing();
  return c->Add(const_cast<VARIANT*>(value.Get()), k.Get(), &tagArg, missing.Get(), missing.Get());
}
inline HRESULT Save(_CKestrow* c, const Text& path, bool overwrite = true) {
  Bstr name(path);
  BSTR arg = name.Get();
  return c->Save(&arg, overwrite ? VARIANT_TRUE : VARIANT_FALSE);
}
inline HRESULT Load(_CKestrow* c, const Text& path, bool ignoreDuplicates = true, IKestrowSite* site = nullptr) {
  Bstr name(path);
  BSTR arg = name.Get();
  return c->Load(&arg, ignoreDuplicates ? VARIANT_TRUE : VARIANT_FALSE, site);
}
inline LONG Count(_CKestrow* c) {
  LONG n = -1;
  c->get_Count(&n);
  return n;
}
inline Variant Item(_CKestrow* c, LONG i) {
  Variant index = Variant::Long(i);
  Variant v;
  EXPECT_EQ(c->get_Item(index.Get(), v.Out()), S_OK);
  return v;
}

inline std::string Show(const Variant& v);

// The items in order as value/key/tag: the key as [key] when the item owns it, "-" without
// one; objects that are collections by their own items, item objects by their contents.
inline std::string Dump(_CKestrow* c) {
  std::string out;
  const LONG n = Count(c);
  for (LONG i = 1; i <= n; ++i) {
    Variant index = Variant::Long(i);
    Bstr key, tag;
    c->get_Key(index.Get(), key.Out());
    c->get_Tag(index.Get(), tag.Out());
    BSTR keyArg = key.Get();
    LONG at = 0;
    const bool owns = c->get_Index(&keyArg, &at) == S_OK && at == i;
    out += Show(Item(c, i)) + "/" + (owns ? "[" + Utf8(key.Get()) + "]" : "-") + "/" + Utf8(tag.Get()) + ",";
  }
  return out;
}
// A value as Dump shows it.
inline std::string Show(const Variant& v) {
  if (v.Type() == VT_BSTR) return Utf8(v->bstrVal);
  if (v.Type() == VT_I4) return std::to_string(v->lVal);
  if (v.Type() != VT_DISPATCH) return Describe(*v);
  if (v->pdispVal == nullptr) return "Nothing";
  ComPtr<IUnknown> object(v->pdispVal);
  if (const auto inner = object.As<_CKestrow>()) return "{" + Dump(inner.Get()) + "}";
  if (const auto item = object.As<IKestrowItem>()) {
    Variant contents;
    item->get_Contents(contents.Out());
    return "item(" + Show(contents) + ")";
  }
  return "object";
}
// EnumDirection, MatchCase and the five sizes (HashSize, HashLookupChunkSize,
// HashLookupInitialSize, ItemChunkSize, ItemInitialSize).
inline std::string Settings(_CKestrow* c) {
  const auto s = ComPtr<_CKestrow>(c).As<IKestrowSettings>();
  LONG hs = 0, lc = 0, li = 0, ic = 0, ii = 0;
  s->get_HashSize(&hs);
  s->get_HashLookupChunkSize(&lc);
  s->get_HashLookupInitialSize(&li);
  s->get_ItemChunkSize(&ic);
  s->get_ItemInitialSize(&ii);
  VARIANT_BOOL matchCase = 0;
  c->get_MatchCase(&matchCase);
  CollectionEnumDirection direction = colEnumDirForward;
  c->get_EnumDirection(&direction);
  return std::to_string(direction) + " " + std::to_string(matchCase) + " " + std::to_string(hs) + " " +
         std::to_string(lc) + " " + std::to_string(li) + " " + std::to_string(ic) + " " + std::to_string(ii);
}

}  // namespace kestrow::api::testing
