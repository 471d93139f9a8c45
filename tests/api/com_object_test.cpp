// The COM object base: an object lives until its member returns, even when client code run
// inside the member (an argument's default property) releases the caller's last reference; and
// client code run while the object ends (an item's release) finds a valid empty collection.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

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

// An object that runs an action as it ends, when the collection holding it releases it.
class Ender final : public kestrow::testing::TestComObject<Ender, IDispatch> {
 public:
  explicit Ender(std::function<void()> action) : action_(std::move(action)) {}

 private:
  ~Ender() override { action_(); }

  std::function<void()> action_;
};

// c->Add(value, key) with the other arguments left out.
HRESULT AddTo(_CKestrow* c, Variant value, const char* key) {
  Variant k = S(key);
  return c->Add(value.Get(), k.Get(), nullptr, nullptr, nullptr);
}

TEST_F(ComObjectTest, CallsDuringTheFinalReleaseFindAValidEmptyCollection) {
  ComPtr<_CKestrow> c = Make<_CKestrow>(server_, CLSID_CKestrow);
  ASSERT_TRUE(c);
  _CKestrow* const raw = c.Get();  // what a script's variable still names while c ends
  struct Seen {
    LONG count = -1, countAfterAdding = -1, countAtLateEnd = -1;
    VARIANT_BOOL exists = VARIANT_TRUE;
    HRESULT remove = S_OK, add = E_FAIL, addLate = E_FAIL;
    bool lateEnded = false;
  } seen;
  // Added while the collection ends, and released with it.
  ComPtr<Ender> late = Ender::Make([&] {
    raw->get_Count(&seen.countAtLateEnd);
    seen.lateEnded = true;
  });
  ComPtr<Ender> item = Ender::Make([&] {
    raw->AddRef();
    raw->get_Count(&seen.count);
    Variant a = S("a");
    raw->Exists(a.Get(), &seen.exists);
    seen.remove = raw->Remove(a.Get());
    seen.add = AddTo(raw, S("late"), "late");
    seen.addLate = AddTo(raw, Variant::Object(late.Get()), "later");
    late.Reset();
    raw->get_Count(&seen.countAfterAdding);
    raw->Release();
  });
  ASSERT_EQ(AddTo(raw, S("one"), "a"), S_OK);
  ASSERT_EQ(AddTo(raw, Variant::Object(item.Get()), "t"), S_OK);
  ASSERT_EQ(AddTo(raw, S("two"), "b"), S_OK);
  item.Reset();

  c.Reset();
  EXPECT_EQ(seen.count, 0);
  EXPECT_EQ(seen.exists, VARIANT_FALSE);
  EXPECT_EQ(seen.remove, kNotFound);
  EXPECT_EQ(seen.add, S_OK);
  EXPECT_EQ(seen.addLate, S_OK);
  EXPECT_EQ(seen.countAfterAdding, 2);
  EXPECT_TRUE(seen.lateEnded);
  EXPECT_EQ(seen.countAtLateEnd, 0);
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

TEST_F(ComObjectTest, ReferenceKeptDuringTheFinalReleaseKeepsTheObject) {
  _CKestrow* const c = Make<_CKestrow>(server_, CLSID_CKestrow).Detach();
  ASSERT_NE(c, nullptr);
  bool lateEnded = false;
  ComPtr<Ender> late = Ender::Make([&] { lateEnded = true; });
  ComPtr<Ender> item = Ender::Make([&] {
    c->AddRef();  // kept
    AddTo(c, Variant::Object(late.Get()), "late");
    late.Reset();
  });
  ASSERT_EQ(AddTo(c, Variant::Object(item.Get()), "t"), S_OK);
  item.Reset();

  EXPECT_EQ(c->Release(), 1u);  // the reference taken meanwhile
  LONG count = -1;
  EXPECT_EQ(c->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);  // what was added then
  EXPECT_FALSE(lateEnded);
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);

  EXPECT_EQ(c->Release(), 0u);
  EXPECT_TRUE(lateEnded);
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace kestrow::api
