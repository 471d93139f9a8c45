// A client object that implements the item interface, for the sort and search tests of the COM
// objects: it compares itself with other test items by rank, answers IsLike as told, has a
// default property (or not), records the calls it gets and can run an action inside each. It
// counts its references and is never deleted by them, so that a test can check exactly what the
// collection took and gave back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/variant.h"
#include "tests/support/test_com_object.h"

namespace kestrow::api::testing {

class TestItem final
    : public kestrow::testing::TestComObject<TestItem, IKestrowItem, kestrow::testing::Lifetime::kCounted> {
 public:
  explicit TestItem(const char* utf8, int order = 0) : text(FromUtf8(utf8)), rank(order) {}

  // The item as a value to store.
  host::Variant Value() noexcept { return host::Variant::Object(this); }
  static TestItem* Of(IDispatch* p) noexcept { return static_cast<TestItem*>(p); }

  Text text;               // what the default property returns
  int rank;                // its order among items
  bool hasDefault = true;  // false: reading the default property fails
  bool isItem = true;      // false: refuses the item interface
  HRESULT compareStatus = S_OK;
  bool like = false;  // IsLike's answer
  HRESULT isLikeStatus = S_OK;
  std::function<void()> onCall;               // runs inside every call below
  std::function<void(SAFEARRAY**)> onIsLike;  // runs inside IsLike with its argument
  std::vector<int32_t> compareMethods;        // the method of each Compare call
  std::vector<TestItem*> comparedWith;
  int isLikeCalls = 0;
  int reads = 0;  // of the default property

  void* Find(REFIID iid) {
    if (isItem && IsEqualGUID(iid, __uuidof(IKestrowItem))) return static_cast<IKestrowItem*>(this);
    return TestComObject::Find(iid);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_VALUE || !hasDefault) return DISP_E_MEMBERNOTFOUND;
    ++reads;
    if (onCall) onCall();
    if (result == nullptr) return S_OK;
    VariantInit(result);
    result->vt = VT_BSTR;
    result->bstrVal = host::Bstr(text).Detach();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Compare(IKestrowItem* other, VbCompareMethod method, short* result) override {
    compareMethods.push_back(method);
    TestItem* o = static_cast<TestItem*>(other);
    comparedWith.push_back(o);
    if (onCall) onCall();
    if (FAILED(compareStatus)) return compareStatus;
    *result = static_cast<short>(rank < o->rank ? -1 : (rank > o->rank ? 1 : 0));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Contents(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsLike(SAFEARRAY** params, VARIANT_BOOL* result) override {
    ++isLikeCalls;
    if (onCall) onCall();
    if (onIsLike) onIsLike(params);
    if (FAILED(isLikeStatus)) return isLikeStatus;
    *result = like ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Contents(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_Contents(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* result) override {
    *result = host::Bstr(text).Detach();
    return S_OK;
  }
};

}  // namespace kestrow::api::testing
