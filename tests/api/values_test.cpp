// How values meet each interface: Items and Keys of both classes through every interface that
// has them, Clone, and the general view of the string collection converting values to and from
// text at its boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/safearray.h"
#include "host/variant.h"
#include "server.h"
#include "tests/support/counted_object.h"

namespace kestrow::api {
namespace {

using host::Bstr;
using host::ComPtr;
using host::SafeArray;
using host::Variant;
using namespace testing;

// An array's elements as text ("I4:2" for a number in a VARIANT), after checking that it has
// one dimension with bounds 1..n and elements of type vt.
std::vector<std::string> Elements(SAFEARRAY* array, VARTYPE vt) {
  std::vector<std::string> out;
  if (array == nullptr) {
    ADD_FAILURE() << "a null array";
    return out;
  }
  VARTYPE stored = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array, &stored), S_OK);
  EXPECT_EQ(stored, vt);
  EXPECT_EQ(SafeArrayGetDim(array), 1u);
  LONG low = 0, high = 0;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  EXPECT_EQ(low, 1);
  for (LONG i = low; i <= high; ++i) {
    if (vt == VT_BSTR) {
      BSTR s = nullptr;
      EXPECT_EQ(SafeArrayGetElement(array, &i, &s), S_OK);
      out.push_back(Utf8(s));
      SysFreeString(s);
    } else {
      Variant v;
      EXPECT_EQ(SafeArrayGetElement(array, &i, v.Out()), S_OK);
      out.push_back(v.Type() == VT_BSTR ? Utf8(v->bstrVal) : "I4:" + std::to_string(v->lVal));
    }
  }
  return out;
}
using Strings = std::vector<std::string>;

Variant Bytes(std::initializer_list<BYTE> bytes) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArray::Vector(VT_UI1, 0, static_cast<ULONG>(bytes.size())).Detach();
  std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(v.parray->pvData));
  return Variant::Adopt(v);
}

class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
    kestrow_ = Make<_CKestrow>(server_, CLSID_CKestrow);
    strings_ = Make<_CCollectionString>(server_, CLSID_CCollectionString);
    view_ = strings_.As<_CKestrow>();
    ASSERT_TRUE(kestrow_ && strings_ && view_);
  }
  void TearDown() override {
    kestrow_.Reset();
    strings_.Reset();
    view_.Reset();
    CoUninitialize();
  }

  // Add through the general interface; key nullptr for none.
  static HRESULT Add(_CKestrow* c, const Variant& value, const char* key = nullptr) {
    Variant k = key == nullptr ? Variant::Missing() : S(key);
    return c->Add(const_cast<VARIANT*>(value.Get()), k.Get(), nullptr, nullptr, nullptr);
  }
  static LONG Count(_CKestrow* c) {
    LONG n = -1;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    return n;
  }
  static Variant Item(_CKestrow* c, const Variant& index) {
    Variant v;
    EXPECT_EQ(c->get_Item(const_cast<VARIANT*>(index.Get()), v.Out()), S_OK);
    return v;
  }
  // Fills both collections alike: "one" under A, 2 (as text in the string collection) without
  // a key, "three" under C; then C moves to the front and the enumeration turns backward.
  void Fill() {
    for (_CKestrow* c : {kestrow_.Get(), view_.Get()}) {
      ASSERT_EQ(Add(c, S("one"), "A"), S_OK);
      ASSERT_EQ(Add(c, Variant::Long(2)), S_OK);
      ASSERT_EQ(Add(c, S("three"), "C"), S_OK);
      Variant c3 = S("C"), first = Variant::Long(1), missing = Variant::Missing();
      ASSERT_EQ(c->Move(c3.Get(), first.Get(), missing.Get()), S_OK);
      ASSERT_EQ(c->put_EnumDirection(colEnumDirBackward), S_OK);
    }
  }

  Server server_;
  ComPtr<_CKestrow> kestrow_;
  ComPtr<_CCollectionString> strings_;
  ComPtr<_CKestrow> view_;  // the general view of strings_
};

// Every form of Items and Keys, with the element type each one declares.
struct ArrayForm {
  const char* what;
  std::function<HRESULT(SAFEARRAY**)> array;  // the array itself, or from inside a Value
  VARTYPE element;
};

TEST_F(ValuesTest, ItemsAndKeysInEveryFormFollowTheCollectionOrder) {
  Fill();
  ComPtr<IKestrow_VB5> kestrowVb5 = kestrow_.As<IKestrow_VB5>();
  ComPtr<IKestrow_VB5> stringsVb5 = strings_.As<IKestrow_VB5>();
  // Moves the array out of the Value after checking the Value's type.
  auto fromValue = [](IKestrow_VB5* c, bool keys, VARTYPE element) {
    return [=](SAFEARRAY** out) {
      VARIANT v;
      VariantInit(&v);
      const HRESULT hr = keys ? c->Keys(&v) : c->Items(&v);
      EXPECT_EQ(v.vt, VT_ARRAY | element);
      *out = v.parray;
      return hr;
    };
  };
  const ArrayForm items[] = {
      {"CKestrow Items", [&](SAFEARRAY** out) { return kestrow_->Items(out); }, VT_VARIANT},
      {"CKestrow IKestrow_VB5 Items", fromValue(kestrowVb5.Get(), false, VT_VARIANT), VT_VARIANT},
      {"CCollectionString Items", [&](SAFEARRAY** out) { return strings_->Items(out); }, VT_BSTR},
      {"CCollectionString IKestrow_VB5 Items", fromValue(stringsVb5.Get(), false, VT_BSTR), VT_BSTR},
      {"CCollectionString general view Items", [&](SAFEARRAY** out) { return view_->Items(out); }, VT_VARIANT},
  };
  for (const ArrayForm& f : items) {
    SCOPED_TRACE(f.what);
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(f.array(&raw), S_OK);
    SafeArray array = SafeArray::Adopt(raw);
    // Collection order, whatever EnumDirection says; the string collection stored 2 as text.
    const bool text = f.element == VT_BSTR || std::string(f.what).find("CCollectionString") == 0;
    EXPECT_EQ(Elements(array.Get(), f.element), (Strings{"three", "one", text ? "2" : "I4:2"}));
  }
  const ArrayForm keys[] = {
      {"CKestrow Keys", [&](SAFEARRAY** out) { return kestrow_->Keys(out); }, VT_BSTR},
      {"CKestrow IKestrow_VB5 Keys", fromValue(kestrowVb5.Get(), true, VT_BSTR), VT_BSTR},
      {"CCollectionString Keys", [&](SAFEARRAY** out) { return strings_->Keys(out); }, VT_BSTR},
      {"CCollectionString IKestrow_VB5 Keys", fromValue(stringsVb5.Get(), true, VT_BSTR), VT_BSTR},
      {"CCollectionString general view Keys", [&](SAFEARRAY** out) { return view_->Keys(out); }, VT_BSTR},
  };
  for (const ArrayForm& f : keys) {
    SCOPED_TRACE(f.what);
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(f.array(&raw), S_OK);
    SafeArray array = SafeArray::Adopt(raw);
    EXPECT_EQ(Elements(array.Get(), f.element), (Strings{"C", "A", ""}));
  }
  // After a sort the arrays follow the new order, keys beside their items.
  for (_CKestrow* c : {kestrow_.Get(), view_.Get()}) {
    ASSERT_EQ(c->Sort(colEnumSortAscendingNoCase), S_OK);
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(c->Items(&raw), S_OK);
    SafeArray array = SafeArray::Adopt(raw);
    EXPECT_EQ(Elements(array.Get(), VT_VARIANT), (Strings{c == view_.Get() ? "2" : "I4:2", "one", "three"}));
    ASSERT_EQ(c->Keys(&raw), S_OK);
    array = SafeArray::Adopt(raw);
    EXPECT_EQ(Elements(array.Get(), VT_BSTR), (Strings{"", "A", "C"}));
  }
}

TEST_F(ValuesTest, EmptyCollectionsGiveNullArraysInEveryForm) {
  for (_CKestrow* c : {kestrow_.Get(), view_.Get()}) {
    SAFEARRAY* array = reinterpret_cast<SAFEARRAY*>(1);
    ASSERT_EQ(c->Items(&array), S_OK);
    EXPECT_EQ(array, nullptr);
    array = reinterpret_cast<SAFEARRAY*>(1);
    ASSERT_EQ(c->Keys(&array), S_OK);
    EXPECT_EQ(array, nullptr);
  }
  SAFEARRAY* array = reinterpret_cast<SAFEARRAY*>(1);
  ASSERT_EQ(strings_->Items(&array), S_OK);
  EXPECT_EQ(array, nullptr);
  array = reinterpret_cast<SAFEARRAY*>(1);
  ASSERT_EQ(strings_->Keys(&array), S_OK);
  EXPECT_EQ(array, nullptr);
  // Inside a Value the null array keeps the array type.
  struct {
    ComPtr<IKestrow_VB5> c;
    VARTYPE items;
  } vb5[] = {{kestrow_.As<IKestrow_VB5>(), VT_ARRAY | VT_VARIANT}, {strings_.As<IKestrow_VB5>(), VT_ARRAY | VT_BSTR}};
  for (auto& f : vb5) {
    Variant v;
    ASSERT_EQ(f.c->Items(v.Out()), S_OK);
    EXPECT_EQ(v.Type(), f.items);
    EXPECT_EQ(v->parray, nullptr);
    ASSERT_EQ(f.c->Keys(v.Out()), S_OK);
    EXPECT_EQ(v.Type(), VT_ARRAY | VT_BSTR);
    EXPECT_EQ(v->parray, nullptr);
  }
}

TEST_F(ValuesTest, ItemsShareObjectValues) {
  kestrow::testing::CountedObject object;
  ASSERT_EQ(Add(kestrow_.Get(), Variant::Object(&object)), S_OK);
  {
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(kestrow_->Items(&raw), S_OK);
    SafeArray array = SafeArray::Adopt(raw);
    EXPECT_EQ(object.refs, 3u);  // the test's, the collection's, the array's
    LONG first = 1;
    Variant v;
    ASSERT_EQ(SafeArrayGetElement(array.Get(), &first, v.Out()), S_OK);
    EXPECT_EQ(v->pdispVal, static_cast<IDispatch*>(&object));
  }
  ASSERT_EQ(kestrow_->Clear(), S_OK);
  EXPECT_EQ(object.refs, 1u);
}

TEST_F(ValuesTest, CloneIsAnIndependentCollectionOfTheSameClass) {
  Fill();
  ComPtr<_CKestrow> kestrowClone;
  ASSERT_EQ(kestrow_->Clone(kestrowClone.Out()), S_OK);
  ComPtr<_CCollectionString> stringsClone;
  ASSERT_EQ(strings_->Clone(stringsClone.Out()), S_OK);
  ComPtr<_CKestrow> viewClone;
  ASSERT_EQ(view_->Clone(viewClone.Out()), S_OK);
  // The view's clone is a new string collection, returned through its general view.
  ASSERT_TRUE(viewClone.As<_CCollectionString>());
  EXPECT_NE(viewClone.As<IUnknown>().Get(), strings_.As<IUnknown>().Get());
  EXPECT_FALSE(kestrowClone.As<_CCollectionString>());

  for (_CKestrow* clone : {kestrowClone.Get(), viewClone.Get(), stringsClone.As<_CKestrow>().Get()}) {
    EXPECT_EQ(Count(clone), 3);
    CollectionEnumDirection direction = colEnumDirForward;
    ASSERT_EQ(clone->get_EnumDirection(&direction), S_OK);
    EXPECT_EQ(direction, colEnumDirBackward);
    EXPECT_EQ(Utf8(Item(clone, S("c"))->bstrVal), "three");
    Variant second = Variant::Long(2);
    Bstr key;
    ASSERT_EQ(clone->get_Key(second.Get(), key.Out()), S_OK);
    EXPECT_EQ(Utf8(key.Get()), "A");
    // Changing the clone leaves the source alone.
    ASSERT_EQ(clone->Remove(second.Get()), S_OK);
  }
  EXPECT_EQ(Count(kestrow_.Get()), 3);
  EXPECT_EQ(Count(view_.Get()), 3);
  EXPECT_EQ(Item(view_.Get(), Variant::Long(3)).Type(), VT_BSTR);
}

TEST_F(ValuesTest, GeneralViewStoresTextAndReturnsStrings) {
  ASSERT_EQ(Add(view_.Get(), Variant::Long(42), "n"), S_OK);
  ASSERT_EQ(Add(view_.Get(), Variant::Boolean(true)), S_OK);
  Variant n = S("n");
  Bstr own;
  ASSERT_EQ(strings_->get_Item(n.Get(), own.Out()), S_OK);
  EXPECT_EQ(Utf8(own.Get()), "42");
  Variant read = Item(view_.Get(), n);
  ASSERT_EQ(read.Type(), VT_BSTR);
  EXPECT_EQ(Utf8(read->bstrVal), "42");
  EXPECT_EQ(Utf8(Item(view_.Get(), Variant::Long(2))->bstrVal), "True");
  Variant half = Variant::Double(2.5);
  ASSERT_EQ(view_->put_Item(n.Get(), half.Get()), S_OK);
  EXPECT_EQ(Utf8(Item(view_.Get(), n)->bstrVal), "2.5");
  // A Byte array is the string of its bytes, two to a code unit.
  ASSERT_EQ(Add(view_.Get(), Bytes({0x41, 0x00, 0x42, 0x00}), "b"), S_OK);
  Variant b = S("b");
  EXPECT_EQ(Utf8(Item(view_.Get(), b)->bstrVal), "AB");
  ASSERT_EQ(view_->put_Item(b.Get(), Bytes({0x43, 0x00, 0x44}).Get()), S_OK);
  EXPECT_EQ(Utf8(Item(view_.Get(), b)->bstrVal), "C");
}

TEST_F(ValuesTest, GeneralViewRefusesWhatTextCannotHold) {
  ASSERT_EQ(Add(view_.Get(), S("kept"), "k"), S_OK);
  kestrow::testing::CountedObject object;  // no default property
  Variant objectValue = Variant::Object(&object);
  Variant k = S("k"), absent = S("absent");

  // An object reference is refused before either argument is looked at.
  EXPECT_EQ(view_->putref_Item(absent.Get(), objectValue.Get()), kInvalidPropertyValue);
  EXPECT_EQ(view_->putref_Item(nullptr, nullptr), kInvalidPropertyValue);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Out()), S_OK);
  Bstr text;
  info->GetSource(text.Out());
  EXPECT_EQ(Utf8(text.Get()), "Kestrow.CCollectionString");
  info->GetDescription(text.Out());
  EXPECT_EQ(Utf8(text.Get()), "Invalid property value");

  // Values without a text form fail with the host's conversion error, converted first.
  EXPECT_TRUE(FAILED(Add(view_.Get(), objectValue, "new")));
  EXPECT_EQ(view_->put_Item(k.Get(), Variant::Null().Get()), kHostTypeMismatch);
  EXPECT_EQ(view_->put_Item(absent.Get(), Variant::Null().Get()), kHostTypeMismatch);
  VARIANT numbers;
  VariantInit(&numbers);
  numbers.vt = VT_ARRAY | VT_I4;
  numbers.parray = SafeArray::Vector(VT_I4, 0, 2).Detach();
  EXPECT_EQ(Add(view_.Get(), Variant::Adopt(numbers), "new"), kHostTypeMismatch);
  EXPECT_EQ(Count(view_.Get()), 1);
  EXPECT_EQ(Utf8(Item(view_.Get(), k)->bstrVal), "kept");
  EXPECT_EQ(object.refs, 2u);  // the test's and objectValue's: the collection kept none
}

// A site that counts how it is used.
class CountingSite final
    : public kestrow::testing::TestComObject<CountingSite, IKestrowSite, kestrow::testing::Lifetime::kCounted> {
 public:
  void* Find(REFIID iid) {
    return IsEqualIID(iid, __uuidof(IKestrowSite)) ? static_cast<IKestrowSite*>(this) : TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE RestoreItem(VARIANT*, IDispatch** result) override {
    ++restores;
    *result = nullptr;
    return E_FAIL;
  }
  int restores = 0;
};

TEST_F(ValuesTest, GeneralViewSearchesNoItemsAndUsesNoSite) {
  // FindItems: the standard not-implemented status, the parameters untouched.
  SafeArray params = SafeArray::Vector(VT_VARIANT, 0, 1);
  SAFEARRAY* paramsArg = params.Get();
  ComPtr<_CKestrow> found;
  EXPECT_EQ(view_->FindItems(&paramsArg, found.Out()), E_NOTIMPL);
  EXPECT_EQ(paramsArg, params.Get());
  EXPECT_FALSE(found);
  ComPtr<IErrorInfo> info;
  EXPECT_NE(GetErrorInfo(0, info.Out()), S_OK);
  // Through dispatch, with the array in a script variable (a reference to a VARIANT): the call
  // reaches the member, which answers the same.
  Variant variable;
  variable.Get()->vt = VT_ARRAY | VT_VARIANT;
  variable.Get()->parray = SafeArray::Vector(VT_VARIANT, 0, 1).Detach();
  SAFEARRAY* const held = variable->parray;
  VARIANT reference;
  reference.vt = VT_BYREF | VT_VARIANT;
  reference.pvarVal = variable.Get();
  DISPPARAMS params1{&reference, nullptr, 1, 0};
  EXCEPINFO exception{};
  Variant result;
  ComPtr<IDispatch> dispatch(static_cast<IDispatch*>(view_.Get()));
  // Error information an earlier call left must not reach the client as this call's.
  {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.Out()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(OLESTR("stale")));
    ASSERT_EQ(SetErrorInfo(0, create.As<IErrorInfo>().Get()), S_OK);
  }
  EXPECT_EQ(dispatch->Invoke(0x60030013, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params1, result.Out(),
                             &exception, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_NOTIMPL);
  EXPECT_NE(Utf8(exception.bstrDescription), "stale");
  EXPECT_EQ(variable->parray, held);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  // A fixed-size array: the variable holds a reference to it.
  SAFEARRAY* fixed = held;
  VARIANT fixedVariable;
  fixedVariable.vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
  fixedVariable.pparray = &fixed;
  reference.pvarVal = &fixedVariable;
  exception = EXCEPINFO{};
  EXPECT_EQ(dispatch->Invoke(0x60030013, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params1, result.Out(),
                             &exception, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_NOTIMPL);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);

  // Load: the site is held for the call and never called.
  CountingSite site;
  Bstr name(FromUtf8("no such file.kcol"));
  BSTR nameArg = name.Get();
  view_->Load(&nameArg, VARIANT_TRUE, &site);
  EXPECT_EQ(site.refs, 1u);
  EXPECT_EQ(site.restores, 0);
}

}  // namespace
}  // namespace kestrow::api
