/*
 * Exercises class object registration and creation, the reference counts kept by ComPtr, and the
 * text forms of class and programmatic identifiers. The factory and its product live on the stack
 * and start with one reference, so a test can read their counts after each step and expects 1
 * again once the pointers are gone. The fixture brackets the registration tests with CoInitialize
 * and CoUninitialize; the tests of pointers and identifiers run without it.
 */
#include <gtest/gtest.h>

#include <utility>

#include "host/com_ptr.h"
#include "host/text_types.h"
#include "tests/support/counted_object.h"

namespace kestrow::host {
namespace {

using kestrow::testing::CountedObject;

// A class object that hands out the one CountedObject it holds.
class Factory final : public IClassFactory {
 public:
  // The reference added on success belongs to the caller. On refusal the out pointer is cleared,
  // so a smart pointer that passed its slot stays empty and releases nothing later.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Counts down without deleting, because the factory is a local variable of the test.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Hands out the same product each time with one more reference. Since created is raised before
  // the interface is asked for, it also counts requests that then end in E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ++created;
    return product.QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  ULONG refs = 1;
  int created = 0;
  CountedObject product;
};

const CLSID kClass = {0x6B1E3A52, 0x0C4D, 0x4F0E, {0x9A, 0x11, 0x5D, 0x2C, 0x7E, 0x80, 0x31, 0xA4}};
// Differs from kClass in the last byte alone, so a lookup that compared only part of the
// identifier would find the wrong class.
const CLSID kOtherClass = {0x6B1E3A52, 0x0C4D, 0x4F0E, {0x9A, 0x11, 0x5D, 0x2C, 0x7E, 0x80, 0x31, 0xA5}};

class ComTest : public ::testing::Test {
 protected:
  // CoInitialize answers S_FALSE when the thread is initialised already; SUCCEEDED accepts that,
  // and such a call still needs its CoUninitialize.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ComTest, CreatesInstancesThroughARegisteredClassObject) {
  Factory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // The registration may hold more than one reference, so this is a lower bound; the exact count
  // is checked after revocation.
  EXPECT_GE(factory.refs, 2u);

  ComPtr<IDispatch> object;
  ASSERT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.OutVoid()), S_OK);
  EXPECT_EQ(object.Get(), static_cast<IDispatch*>(&factory.product));
  EXPECT_EQ(factory.created, 1);
  // The product's first reference plus the one in object. A reference leaked on the way through
  // creation would make it 3.
  EXPECT_EQ(factory.product.refs, 2u);
  object.Reset();
  EXPECT_EQ(factory.product.refs, 1u);

  // The class object itself, and what it refuses.
  ComPtr<IClassFactory> classObject;
  ASSERT_EQ(CoGetClassObject(kClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, classObject.OutVoid()), S_OK);
  EXPECT_EQ(classObject.Get(), &factory);
  classObject.Reset();
  ComPtr<IUnknown> unknown;
  // The class is found here; it is the product that refuses the interface, which tells this
  // failure apart from the unregistered class below.
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, unknown.OutVoid()),
            E_NOINTERFACE);
  EXPECT_FALSE(unknown);
  EXPECT_EQ(CoCreateInstance(kOtherClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.OutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(unknown);

  // Must happen before factory goes out of scope, or the registration would keep a pointer to a
  // dead stack object.
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1u);
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.OutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(FAILED(CoRevokeClassObject(cookie)));
  EXPECT_EQ(factory.product.refs, 1u);
}

TEST_F(ComTest, UnknownClassIsNotRegistered) {
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(CoCreateInstance(kOtherClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.OutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoGetClassObject(kOtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, unknown.OutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(unknown);
}

TEST(ComPtrWrapper, CountsTheReferencesItHolds) {
  CountedObject object;
  {
    ComPtr<IDispatch> a(&object);
    EXPECT_EQ(object.refs, 2u);
    ComPtr<IDispatch> b = a;
    EXPECT_EQ(object.refs, 3u);
    ComPtr<IDispatch> c = std::move(b);
    EXPECT_EQ(object.refs, 3u);
    EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(c == a);
    c = a;  // the same object: the count stays
    EXPECT_EQ(object.refs, 3u);

    ComPtr<IUnknown> unknown = a.As<IUnknown>();
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(&object));
    EXPECT_EQ(object.refs, 4u);
    EXPECT_FALSE(a.As<IClassFactory>());
    // Asking an empty pointer for an interface gives an empty result instead of a call through
    // null.
    EXPECT_FALSE(ComPtr<IDispatch>().As<IUnknown>());
    EXPECT_EQ(object.refs, 4u);

    IDispatch* out = nullptr;
    // CopyTo adds a reference that the raw pointer then owns. Adopt takes that one over without
    // counting again, so the count is 5 both times.
    a.CopyTo(&out);
    EXPECT_EQ(object.refs, 5u);
    ComPtr<IDispatch> adopted = ComPtr<IDispatch>::Adopt(out);
    EXPECT_EQ(object.refs, 5u);
    IDispatch* detached = adopted.Detach();
    EXPECT_FALSE(adopted);
    // Detach gave up its reference without releasing it, so the test has to: 5 becomes 4 here and
    // 3 once c is reset, leaving the first reference, a and unknown.
    detached->Release();
    c.Reset();
    EXPECT_EQ(object.refs, 3u);
    a.Out();  // releases what it held
    EXPECT_EQ(object.refs, 2u);
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(Guid, StringFormRoundTrips) {
  // The braced form has 38 characters; the 39th place is for the terminator, which the returned
  // length counts too.
  OLECHAR text[39];
  ASSERT_EQ(StringFromGUID2(kClass, text, 39), 39);
  EXPECT_EQ(ToUtf8(TextView(text)), "{6B1E3A52-0C4D-4F0E-9A11-5D2C7E8031A4}");
  CLSID back{};
  ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_TRUE(IsEqualGUID(back, kClass));

  // Lower-case digits read the same.
  const Text lower = FromUtf8("{6b1e3a52-0c4d-4f0e-9a11-5d2c7e8031a4}");
  ASSERT_EQ(CLSIDFromString(lower.c_str(), &back), S_OK);
  EXPECT_TRUE(IsEqualGUID(back, kClass));

  // No string is the null identifier.
  back = kClass;
  ASSERT_EQ(CLSIDFromString(nullptr, &back), S_OK);
  EXPECT_TRUE(IsEqualGUID(back, CLSID_NULL));

  // Too small a buffer gets nothing.
  OLECHAR small[38];
  EXPECT_EQ(StringFromGUID2(kClass, small, 38), 0);
}

TEST(Guid, MalformedStringsAreRefused) {
  const char* cases[] = {
      "6B1E3A52-0C4D-4F0E-9A11-5D2C7E8031A4",     // no braces
      "{6B1E3A52-0C4D-4F0E-9A11-5D2C7E8031A4",    // no closing brace
      "{6B1E3A52-0C4D-4F0E-9A11-5D2C7E8031A}",    // one digit short
      "{6B1E3A52-0C4D-4F0E-9A115D2C7E8031A4}",    // missing dash
      "{6B1E3A52-0C4D-4F0E-9A11-5D2C7E8031AG}",   // not a digit
      "{6B1E3A520-C4D-4F0E-9A11-5D2C7E8031A4}",   // dash misplaced
      "{6B1E3A52-0C4D-4F0E-9A11-5D2C7E8031A4 }",  // space before the brace
      "{x}",
      "",
      "Kestrow.NoSuchClass.1",  // read as a programmatic identifier, which is not registered
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const Text text = FromUtf8(c);
    CLSID clsid = kOtherClass;
    EXPECT_EQ(CLSIDFromString(text.c_str(), &clsid), CO_E_CLASSSTRING);
  }
}

TEST(ProgId, UnknownProgIdIsAnInvalidClassString) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(FromUtf8("Kestrow.NoSuchClass.1").c_str(), &clsid), CO_E_CLASSSTRING);
}

#ifndef _WIN32
// Registering a programmatic identifier is how a server's registration reaches the Linux registry.
TEST(ProgId, RegisteredProgIdGivesItsClassWithoutRegardToCase) {
  const Text progId = FromUtf8("Kestrow.TestClass.1");
  ASSERT_EQ(KestrowRegisterProgID(progId.c_str(), kClass), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, kClass));
  ASSERT_EQ(CLSIDFromProgID(FromUtf8("kestrow.testclass.1").c_str(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, kClass));

  // The string form of a class identifier may be a programmatic identifier, as on Windows.
  clsid = CLSID_NULL;
  ASSERT_EQ(CLSIDFromString(progId.c_str(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, kClass));

  ASSERT_EQ(KestrowRegisterProgID(progId.c_str(), kOtherClass), S_OK);
  ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, kOtherClass));

  // Registering the null identifier removes the entry, so the lookup then fails as for a name that
  // was never registered.
  ASSERT_EQ(KestrowRegisterProgID(progId.c_str(), CLSID_NULL), S_OK);
  EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(KestrowRegisterProgID(FromUtf8("").c_str(), kClass), E_INVALIDARG);
}
#endif

}  // namespace
}  // namespace kestrow::host
