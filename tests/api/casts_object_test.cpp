// GCasts on every interface: each function hands back the object it is given, the same object
// through the function's interface, or refuses it with a type mismatch; a null reference gives a
// null reference. Called through the function tables without the caller's query, and through
// dispatch, where the dispatch layer makes the query.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "host/com_ptr.h"
#include "host/variant.h"
#include "server.h"
#include "tests/support/test_com_object.h"

namespace kestrow::api {
namespace {

using host::ComPtr;
using host::Variant;
using namespace testing;

// A client object that implements the two interfaces the library calls but never implements.
class ClientObject final
    : public kestrow::testing::TestComObject<ClientObject, IKestrowItem, kestrow::testing::Lifetime::kCounted>,
      public IKestrowSite {
 public:
  void* Find(REFIID iid) {
    if (IsEqualIID(iid, __uuidof(IKestrowItem))) return static_cast<IKestrowItem*>(this);
    if (IsEqualIID(iid, __uuidof(IKestrowSite))) return static_cast<IKestrowSite*>(this);
    return TestComObject::Find(iid);
  }
  // One object behind both interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return TestComObject::QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return TestComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TestComObject::Release(); }
  HRESULT STDMETHODCALLTYPE Compare(IKestrowItem*, VbCompareMethod, short*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Contents(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsLike(SAFEARRAY**, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Contents(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_Contents(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RestoreItem(VARIANT*, IDispatch**) override { return E_NOTIMPL; }
};

class CastsObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
    casts_ = Make<_GCasts>(server_, CLSID_GCasts);
    ASSERT_TRUE(casts_);
  }
  void TearDown() override {
    casts_.Reset();
    CoUninitialize();
  }

  Server server_;
  ComPtr<_GCasts> casts_;
};

// One cast function: called with the object, it answers the object through Itf or refuses it.
struct CastFunction {
  const char* name;
  DISPID id;
  const IID* iid;
  // Calls the function through the table with object as its argument, unqueried.
  std::function<HRESULT(_GCasts*, IUnknown* object, IUnknown** result)> call;
};

template <class Itf>
CastFunction Function(const char* name, DISPID id, HRESULT (STDMETHODCALLTYPE _GCasts::*f)(Itf*, Itf**)) {
  return {name, id, &__uuidof(Itf), [f](_GCasts* casts, IUnknown* object, IUnknown** result) {
            Itf* out = nullptr;
            const HRESULT hr = (casts->*f)(reinterpret_cast<Itf*>(object), &out);
            *result = out;
            return hr;
          }};
}

const std::vector<CastFunction>& Functions() {
  static const std::vector<CastFunction> functions = {
      Function("CKestrow", 0x60030000, &_GCasts::CKestrow),
      Function("CCollectionString", 0x60030001, &_GCasts::CCollectionString),
      Function("Collection", 0x60030002, &_GCasts::Collection),
      Function("IKestrow_VB5", 0x60030003, &_GCasts::IKestrow_VB5),
      Function("IKestrowItem", 0x60030004, &_GCasts::IKestrowItem),
      Function("IKestrowSettings", 0x60030005, &_GCasts::IKestrowSettings),
      Function("IKestrowSite", 0x60030006, &_GCasts::IKestrowSite),
  };
  return functions;
}

TEST_F(CastsObjectTest, EveryFunctionOnEveryKindOfObject) {
  ClientObject client;
  ComPtr<_CKestrow> kestrow = Make<_CKestrow>(server_, CLSID_CKestrow);
  ComPtr<_CCollectionString> strings = Make<_CCollectionString>(server_, CLSID_CCollectionString);
  struct Object {
    const char* what;
    IUnknown* object;         // as the caller holds it: its default interface
    std::vector<bool> casts;  // answered by each function, in the order of Functions()
  } objects[] = {
      {"CKestrow", kestrow.Get(), {true, false, true, true, false, true, false}},
      {"CCollectionString", strings.Get(), {true, true, true, true, false, true, false}},
      {"a client object", static_cast<IKestrowItem*>(&client), {false, false, false, false, true, false, true}},
  };
  for (const Object& o : objects) {
    ComPtr<IUnknown> identity;
    ASSERT_EQ(o.object->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
    for (size_t i = 0; i < Functions().size(); ++i) {
      const CastFunction& f = Functions()[i];
      SCOPED_TRACE(std::string(o.what) + " through " + f.name);
      IUnknown* raw = nullptr;
      const HRESULT hr = f.call(casts_.Get(), o.object, &raw);
      ComPtr<IUnknown> result = ComPtr<IUnknown>::Adopt(raw);
      if (!o.casts[i]) {
        EXPECT_EQ(hr, kTypeMismatch);
        EXPECT_FALSE(result);
        continue;
      }
      ASSERT_EQ(hr, S_OK);
      // The object through the function's interface: what a query for it answers.
      ComPtr<IUnknown> expected;
      ASSERT_EQ(o.object->QueryInterface(*f.iid, expected.OutVoid()), S_OK);
      EXPECT_EQ(result.Get(), expected.Get());
      ComPtr<IUnknown> back;
      ASSERT_EQ(result->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
      EXPECT_EQ(back.Get(), identity.Get());
    }
  }
  EXPECT_EQ(client.refs, 1u);  // every reference given back
}

TEST_F(CastsObjectTest, NullGivesNull) {
  for (const CastFunction& f : Functions()) {
    SCOPED_TRACE(f.name);
    IUnknown* result = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(f.call(casts_.Get(), nullptr, &result), S_OK);
    EXPECT_EQ(result, nullptr);
  }
  // No place for the result: refused, with error information of the casts' own.
  EXPECT_EQ(casts_->CKestrow(nullptr, nullptr), E_POINTER);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Out()), S_OK);
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_TRUE(IsEqualIID(guid, __uuidof(_GCasts)));
}

// Through dispatch the dispatch layer queries the argument for the parameter's interface: the
// string collection through CKestrow is its general view; a refused object is a type mismatch.
TEST_F(CastsObjectTest, ThroughDispatch) {
  ComPtr<_CCollectionString> strings = Make<_CCollectionString>(server_, CLSID_CCollectionString);
  ComPtr<_CKestrow> kestrow = Make<_CKestrow>(server_, CLSID_CKestrow);
  auto call = [&](DISPID id, IUnknown* object, Variant& result) {
    Variant arg = Variant::Object(static_cast<IDispatch*>(object));
    DISPPARAMS params{arg.Get(), nullptr, 1, 0};
    EXCEPINFO exception{};
    const HRESULT hr =
        casts_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Out(), &exception, nullptr);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
  };
  Variant result;
  ASSERT_EQ(call(0x60030000, strings.Get(), result), S_OK);
  ASSERT_EQ(result.Type(), VT_DISPATCH);
  EXPECT_EQ(static_cast<IUnknown*>(result->pdispVal), strings.As<_CKestrow>().Get());
  ASSERT_EQ(call(0x60030002, strings.Get(), result), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(result->pdispVal), strings.As<IVBCollection>().Get());
  EXPECT_EQ(call(0x60030001, kestrow.Get(), result), DISP_E_TYPEMISMATCH);
  Variant nothing = Variant::Object(nullptr);
  DISPPARAMS params{nothing.Get(), nullptr, 1, 0};
  ASSERT_EQ(casts_->Invoke(0x60030005, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Out(), nullptr,
                           nullptr),
            S_OK);
  EXPECT_EQ(result.Type(), VT_DISPATCH);
  EXPECT_EQ(result->pdispVal, nullptr);
}

}  // namespace
}  // namespace kestrow::api
