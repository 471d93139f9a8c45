// The COM object base: an object lives until its member returns, even when client code run
// inside the member (an argument's default property) releases the caller's last reference.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "api/kestrow_api.h"
#include "host/com_ptr.h"
#include "host/variant.h"
#include "server.h"
#include "tests/support/test_com_object.h"

namespace kestrow::api {
namespace {

using host::ComPtr;
using host::Variant;
using namespace testing;

// An object whose default property runs an action and answers a value.
class DefaultProperty final
    : public kestrow::testing::TestComObject<DefaultProperty, IDispatch, kestrow::testing::Lifetime::kCounted> {
 public:
  DefaultProperty(Variant value, std::function<void()> action) : value_(std::move(value)), action_(std::move(action)) {}
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (action_) std::exchange(action_, nullptr)();
    if (result != nullptr) *result = Variant(value_).Detach();
    return S_OK;
  }

 private:
  Variant value_;
  std::function<void()> action_;
};

class ComObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(server_.Loaded());
  }
  void TearDown() override { CoUninitialize(); }

  Server server_;
};

TEST_F(ComObjectTest, MemberOutlivesTheReleaseOfTheLastReference) {
  struct Case {
    const char* what;
    const CLSID* clsid;
    // Calls a member with argument, an object whose default property releases the collection.
    std::function<HRESULT(_CKestrow*, VARIANT*)> call;
  } cases[] = {
      {"Item by a key read from an object", &CLSID_CKestrow,
       [](_CKestrow* c, VARIANT* argument) {
         Variant result;
         return c->get_Item(argument, result.Out());
       }},
      {"Remove", &CLSID_CKestrow, [](_CKestrow* c, VARIANT* argument) { return c->Remove(argument); }},
      {"Add through the general view", &CLSID_CCollectionString,
       [](_CKestrow* c, VARIANT* argument) { return c->Add(argument, nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The collection, with the caller's only reference, is given one item under the key "k".
    ComPtr<_CCollectionString> strings;
    _CKestrow* c = nullptr;
    if (IsEqualCLSID(*k.clsid, CLSID_CCollectionString)) {
      strings = Make<_CCollectionString>(server_, *k.clsid);
      ASSERT_EQ(strings->QueryInterface(__uuidof(_CKestrow), reinterpret_cast<void**>(&c)), S_OK);
      strings.Reset();
    } else {
      c = Make<_CKestrow>(server_, *k.clsid).Detach();
    }
    ASSERT_NE(c, nullptr);
    Variant value = Variant::String(OLESTR("v"));
    Variant key = Variant::String(OLESTR("k"));
    ASSERT_EQ(c->Add(value.Get(), key.Get(), nullptr, nullptr, nullptr), S_OK);
    DefaultProperty releaser(Variant::String(OLESTR("k")), [&c] { std::exchange(c, nullptr)->Release(); });
    Variant argument = Variant::Object(&releaser);
    k.call(c, argument.Get());
    EXPECT_EQ(c, nullptr);                    // the default property ran and released the collection
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);  // which is gone once the member returned
  }
}

}  // namespace
}  // namespace kestrow::api
