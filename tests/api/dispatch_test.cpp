// Late binding: every interface dispatches through its own type information in the embedded
// type library, with script-style arguments (references to variants, omitted optional strings).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/safearray.h"
#include "host/variant.h"
#include "server.h"

namespace kestrow::api {
namespace {

using host::Bstr;
using host::ComPtr;
using host::Variant;
using testing::Server;

// Creates objects through the server's class factories, calls them through IDispatch::Invoke as
// script does, and checks statuses, results and the collection afterwards. The fixture holds one
// new _CKestrow object per test. Id turns a member name into a DISPID, and Call turns arguments in
// source order into DISPPARAMS; tests feed one into the other or use literal identifiers.
// Arguments are lent to the call as plain VARIANT copies, so the Variants that own the strings
// must live until Invoke returns.
std::string Utf8(BSTR s) { return ToUtf8(Bstr::View(s)); }
Variant S(const char* utf8) { return Variant::String(FromUtf8(utf8)); }

// A reference to a variable, as VBScript passes its variables.
VARIANT Ref(Variant& v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BYREF | VT_VARIANT;
  // Only borrowed: the pointer leads into the caller's Variant, so v must outlive the call, and
  // clearing the returned VARIANT would not free it.
  r.pvarVal = v.Get();
  return r;
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, which CoInitialize returns on a thread that is already
    // initialized and which needs its own CoUninitialize too.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(server_.GetClassObject(CLSID_CKestrow, IID_IClassFactory, factory.OutVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(_CKestrow), c_.OutVoid()), S_OK);
  }
  void TearDown() override {
    // The object has to go while COM is still initialized; server_ is destroyed only after
    // TearDown has returned.
    c_.Reset();
    CoUninitialize();
  }

  static DISPID Id(IDispatch* d, const OLECHAR* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 12345;
    // 12345 stands for a name that did not resolve: any status but S_OK yields it, whatever was
    // written to id.
    return d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id) == S_OK ? id : 12345;
  }

  // Calls with the arguments in source order; a property write passes its value as named.
  static HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, Variant* result = nullptr,
                      EXCEPINFO* exception = nullptr) {
    // rgvarg runs from the last argument to the first, so {value, key} travels as {key, value}.
    // These are bitwise copies that the caller still owns, hence no VariantClear here.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
      // Named arguments lead rgvarg, and after the reversal slot 0 holds the last source argument.
      // {Ref(first), Ref(newTag)} therefore names newTag as the value to write and leaves first as
      // the index.
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    EXCEPINFO ignored{};
    UINT argError = 0;
    const HRESULT hr =
        d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result != nullptr ? result->Out() : nullptr,
                  exception != nullptr ? exception : &ignored, &argError);
    // Strings that Invoke puts into the local EXCEPINFO belong to this function; a test that
    // passes its own EXCEPINFO frees them itself. SysFreeString accepts null.
    if (exception == nullptr) {
      SysFreeString(ignored.bstrSource);
      SysFreeString(ignored.bstrDescription);
      SysFreeString(ignored.bstrHelpFile);
    }
    return hr;
  }

  Server server_;
  ComPtr<_CKestrow> c_;
};

TEST_F(DispatchTest, NamesResolveToTheFixedDispatchIdentifiers) {
  // 0 is DISPID_VALUE, the default member, which is why the tests below read an item by calling
  // identifier 0.
  EXPECT_EQ(Id(c_.Get(), OLESTR("Item")), 0);
  EXPECT_EQ(Id(c_.Get(), OLESTR("NewEnum")), DISPID_NEWENUM);
  // Written in lower case to show that name lookup ignores case.
  EXPECT_EQ(Id(c_.Get(), OLESTR("add")), 0x60030017);
  EXPECT_EQ(Id(c_.Get(), OLESTR("Tag")), 0x68030005);
  EXPECT_EQ(Id(c_.Get(), OLESTR("HashSize")), 12345);  // not a member of _CKestrow
  ComPtr<IVBCollection> vb = c_.As<IVBCollection>();
  ASSERT_TRUE(vb);
  EXPECT_EQ(Id(vb.Get(), OLESTR("Item")), 0);
  EXPECT_EQ(Id(vb.Get(), OLESTR("NewEnum")), DISPID_NEWENUM);
  EXPECT_EQ(Id(vb.Get(), OLESTR("Count")), 2);
}

TEST_F(DispatchTest, ScriptArgumentsReachTheMembers) {
  // Add value, key: variables by reference, the tag omitted.
  Variant value = S("v1");
  Variant key = S("Key1");
  ASSERT_EQ(Call(c_.Get(), 0x60030017, DISPATCH_METHOD, {Ref(value), Ref(key)}), S_OK);
  Variant tagValue = S("tagged");
  // The temporaries made by S live until the end of the full expression, so the strings inside the
  // copied VARIANTs stay valid during the call.
  ASSERT_EQ(Call(c_.Get(), 0x60030017, DISPATCH_METHOD, {*S("v2").Get(), *S("Key2").Get(), Ref(tagValue)}), S_OK);

  // The default member, as a property read and as a method call.
  Variant result;
  Variant lower = S("key1");
  // The item was added as Key1 and is found as key1: keys match without regard to case.
  ASSERT_EQ(Call(c_.Get(), 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Ref(lower)}, &result), S_OK);
  EXPECT_EQ(Utf8(result->bstrVal), "v1");
  // A Long selects by position counted from 1, so 2 is the second item added.
  ASSERT_EQ(Call(c_.Get(), 0, DISPATCH_METHOD, {*Variant::Long(2).Get()}, &result), S_OK);
  EXPECT_EQ(Utf8(result->bstrVal), "v2");

  // Tags: empty where omitted; written through a property write with a referenced string.
  Variant first = Variant::Long(1);
  ASSERT_EQ(Call(c_.Get(), 0x68030005, DISPATCH_PROPERTYGET, {Ref(first)}, &result), S_OK);
  EXPECT_EQ(result.Type(), VT_BSTR);
  EXPECT_EQ(Utf8(result->bstrVal), "");
  Variant newTag = S("new tag");
  ASSERT_EQ(Call(c_.Get(), 0x68030005, DISPATCH_PROPERTYPUT, {Ref(first), Ref(newTag)}), S_OK);
  Bstr tag;
  // Read back through the vtable, so that the write is checked independently of Invoke.
  ASSERT_EQ(c_->get_Tag(first.Get(), tag.Out()), S_OK);
  EXPECT_EQ(Utf8(tag.Get()), "new tag");

  // Set Item(2) = object.
  Variant object = Variant::Object(c_.Get());
  Variant second = Variant::Long(2);
  ASSERT_EQ(Call(c_.Get(), 0, DISPATCH_PROPERTYPUTREF, {Ref(second), Ref(object)}), S_OK);
  ASSERT_EQ(c_->get_Item(second.Get(), result.Out()), S_OK);
  EXPECT_EQ(result.Type(), VT_DISPATCH);
  // The item now holds a reference to its own collection: break the cycle.
  ASSERT_EQ(c_->Clear(), S_OK);
}

TEST_F(DispatchTest, CollectionErrorsBecomeExceptionInformation) {
  EXCEPINFO e{};
  e.wCode = 77;  // a field the error information does not fill stays as the caller had it, as on Windows
  Variant result;
  // The key is given as abc but comes back as ABC in the description expected below.
  ASSERT_EQ(Call(c_.Get(), 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {*S("abc").Get()}, &result, &e),
            DISP_E_EXCEPTION);
  EXPECT_EQ(e.wCode, 77);
  // A failure status in FACILITY_ITF whose code 0x1F41 is 8001 in decimal.
  EXPECT_EQ(e.scode, static_cast<SCODE>(0x80041F41));
  EXPECT_EQ(Utf8(e.bstrSource), "Kestrow.CKestrow");
  EXPECT_EQ(Utf8(e.bstrDescription), "Item 'ABC' not found in this collection");
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrDescription);
  SysFreeString(e.bstrHelpFile);
}

TEST_F(DispatchTest, BadCallsFailWithDispatchErrors) {
  Variant one = Variant::Long(1);
  EXPECT_EQ(Call(c_.Get(), 0x60030017, DISPATCH_METHOD, {}), DISP_E_PARAMNOTOPTIONAL);  // Add()
  EXPECT_EQ(Call(c_.Get(), 0x60030021, DISPATCH_METHOD, {*one.Get(), *one.Get()}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(c_.Get(), 0x68030009, DISPATCH_PROPERTYGET, {*one.Get()}), DISP_E_BADPARAMCOUNT);  // Count(1)
  EXPECT_EQ(Call(c_.Get(), 0x7777, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
  // Null and an array where a String is expected: Index(key).
  Variant result;
  EXPECT_TRUE(FAILED(Call(c_.Get(), 0x68030008, DISPATCH_PROPERTYGET, {*Variant::Null().Get()}, &result)));
  host::SafeArray array = host::SafeArray::Vector(VT_VARIANT, 0, 2);
  VARIANT arrayArg;
  VariantInit(&arrayArg);
  arrayArg.vt = VT_ARRAY | VT_VARIANT;
  // The SafeArray keeps ownership, so arrayArg must not be cleared.
  arrayArg.parray = array.Get();
  EXPECT_TRUE(FAILED(Call(c_.Get(), 0x68030008, DISPATCH_PROPERTYGET, {arrayArg}, &result)));
  // Starts at -1 so that a get_Count that writes nothing cannot pass for the expected 0, which
  // shows that the refused Add left no item.
  LONG count = -1;
  ASSERT_EQ(c_->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

// Named arguments, as VB passes Key:=..., reach the parameters they name.
TEST_F(DispatchTest, NamedArgumentsReachTheirParameters) {
  Variant value = Variant::String(FromUtf8("v"));
  Variant key = Variant::String(FromUtf8("k"));
  Variant tag = Variant::String(FromUtf8("t"));
  // rgvarg holds the named arguments first, in the order of their names, then the positional
  // ones in reverse.
  VARIANT args[] = {*tag.Get(), *key.Get(), *value.Get()};
  // names[i] is the zero-based parameter that args[i] fills: args[0] goes to 2, args[1] to 1, and
  // the one positional argument, args[2], to parameter 0, the value.
  DISPID names[] = {2, 1};  // Tag, Key
  DISPPARAMS params{args, names, 3, 2};
  EXCEPINFO exception{};
  UINT argError = 0;
  ASSERT_EQ(
      c_->Invoke(0x60030017, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &exception, &argError),
      S_OK);
  Variant result;
  ASSERT_EQ(Call(c_.Get(), 0x68030005, DISPATCH_PROPERTYGET, {*key.Get()}, &result), S_OK);  // Tag("k")
  ASSERT_EQ(result.Type(), VT_BSTR);
  EXPECT_EQ(ToUtf8(host::Bstr::View(result->bstrVal)), "t");

  // Same arguments, but the first name matches no parameter of Add. The count of 1 below shows
  // that this call added nothing.
  DISPID unknown[] = {9, 1};
  DISPPARAMS bad{args, unknown, 3, 2};
  EXPECT_EQ(
      c_->Invoke(0x60030017, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &bad, nullptr, &exception, &argError),
      DISP_E_PARAMNOTFOUND);
  LONG count = 0;
  ASSERT_EQ(c_->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(DispatchTest, SettingsInterfaceDispatchesItsOwnMembers) {
  ComPtr<IKestrowSettings> settings = c_.As<IKestrowSettings>();
  ASSERT_TRUE(settings);
  const DISPID hashSize = Id(settings.Get(), OLESTR("HashSize"));
  EXPECT_EQ(hashSize, 0x60020005);
  EXPECT_EQ(Id(settings.Get(), OLESTR("Item")), 12345);
  Variant size = Variant::Long(97);
  ASSERT_EQ(Call(settings.Get(), hashSize, DISPATCH_PROPERTYPUT, {Ref(size)}), S_OK);
  // ChangeSettings with every argument omitted leaves everything alone.
  ASSERT_EQ(Call(settings.Get(), Id(settings.Get(), OLESTR("ChangeSettings")), DISPATCH_METHOD, {}), S_OK);
  Variant result;
  ASSERT_EQ(Call(settings.Get(), hashSize, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.Type(), VT_I4);
  EXPECT_EQ(result->lVal, 97);
}

TEST_F(DispatchTest, CastsQueryForTheParameterInterface) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(server_.GetClassObject(CLSID_GCasts, IID_IClassFactory, factory.OutVoid()), S_OK);
  ComPtr<IDispatch> casts;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, casts.OutVoid()), S_OK);
  Variant object = Variant::Object(c_.Get());

  Variant result;
  ASSERT_EQ(Call(casts.Get(), Id(casts.Get(), OLESTR("IKestrowSettings")), DISPATCH_METHOD, {Ref(object)}, &result),
            S_OK);
  ASSERT_EQ(result.Type(), VT_DISPATCH);
  Variant size;
  ASSERT_EQ(Call(result->pdispVal, Id(result->pdispVal, OLESTR("HashSize")), DISPATCH_PROPERTYGET, {}, &size), S_OK);
  // The object is new in this test, so this is HashSize before any write. _CKestrow has no such
  // member, so the returned pointer must dispatch for the settings interface.
  EXPECT_EQ(size->lVal, 2048);

  // A failed cast is expected as a type mismatch, not as the E_NOINTERFACE that QueryInterface
  // would give.
  EXPECT_EQ(Call(casts.Get(), Id(casts.Get(), OLESTR("CCollectionString")), DISPATCH_METHOD, {*object.Get()}, &result),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Call(casts.Get(), Id(casts.Get(), OLESTR("IKestrowSite")), DISPATCH_METHOD, {*object.Get()}, &result),
            DISP_E_TYPEMISMATCH);
  // Nothing passes through a cast as a success that yields a null object.
  Variant nothing = Variant::Object(nullptr);
  ASSERT_EQ(Call(casts.Get(), Id(casts.Get(), OLESTR("CKestrow")), DISPATCH_METHOD, {*nothing.Get()}, &result), S_OK);
  EXPECT_EQ(result.Type(), VT_DISPATCH);
  EXPECT_EQ(result->pdispVal, nullptr);
}

}  // namespace
}  // namespace kestrow::api
