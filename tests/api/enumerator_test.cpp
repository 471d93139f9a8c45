// The enumerator behind For Each, over a collection owned by a stand-in collection object.
#include "api/objects/enumerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../core/test_values.h"
#include "core/kestrow.h"
#include "string/collection_string.h"
#include "tests/support/counted_object.h"
#include "tests/support/test_com_object.h"

namespace kestrow {
namespace {

using namespace testing;
using host::ComPtr;

// A collection object as the enumerators see it: something counted that owns the store.
template <class Collection>
class Owner final : public TestComObject<Owner<Collection>, IUnknown> {
 public:
  explicit Owner(bool* destroyed) : destroyed_(destroyed) {}
  Collection store;

 private:
  ~Owner() override { *destroyed_ = true; }
  bool* destroyed_;
};

template <class Collection>
ComPtr<IEnumVARIANT> Enumerate(Owner<Collection>* owner) {
  ComPtr<IEnumVARIANT> e;
  EXPECT_EQ(api::NewEnumerator(owner, owner->store, e.Out()), S_OK);
  return e;
}

// Everything left in the enumeration, one Next(1) at a time, as text.
std::vector<std::string> Drain(IEnumVARIANT* e) {
  std::vector<std::string> out;
  for (;;) {
    VARIANT v;
    ULONG fetched = 99;
    const HRESULT hr = e->Next(1, &v, &fetched);
    if (hr == S_FALSE) {
      EXPECT_EQ(fetched, 0u);
      return out;
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(fetched, 1u);
    host::Variant value = host::Variant::Adopt(v);
    out.push_back(value.Type() == VT_BSTR ? Str(value) : std::to_string(value->lVal));
  }
}

using Strings = std::vector<std::string>;

class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = new Owner<CKestrow>(&destroyed);
    for (const char* v : {"a", "b", "c"}) owner->store.Add(*S(v), *S(v));
  }
  void TearDown() override {
    if (!destroyed) owner->Release();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(api::ModuleInUse());  // every walker and enumerator is gone
  }
  bool destroyed = false;
  Owner<CKestrow>* owner = nullptr;
};

TEST_F(WalkerTest, ForwardsAndBackwards) {
  EXPECT_EQ(Drain(Enumerate(owner).Get()), (Strings{"a", "b", "c"}));
  owner->store.LetEnumDirection(1);
  EXPECT_EQ(Drain(Enumerate(owner).Get()), (Strings{"c", "b", "a"}));
}

TEST_F(WalkerTest, ChangesAfterTheStartAreNotSeen) {
  ComPtr<IEnumVARIANT> e = Enumerate(owner);
  ComPtr<IEnumVARIANT> nested = Enumerate(owner);
  EXPECT_EQ(Drain(nested.Get()).size(), 3u);
  owner->store.Add(*S("d"));
  owner->store.LetItem(*S("a"), *S("changed"));
  owner->store.Remove(*S("b"));
  owner->store.LetEnumDirection(1);
  EXPECT_EQ(Drain(e.Get()), (Strings{"a", "b", "c"}));
  owner->store.Clear();
  ASSERT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(Drain(e.Get()), (Strings{"a", "b", "c"}));  // the same snapshot again
}

TEST_F(WalkerTest, ObjectValuesAreTheSameObjects) {
  kestrow::testing::CountedObject object;
  owner->store.Add(*host::Variant::Object(&object));
  {
    ComPtr<IEnumVARIANT> e = Enumerate(owner);
    ASSERT_EQ(e->Skip(3), S_OK);
    VARIANT v;
    ASSERT_EQ(e->Next(1, &v, nullptr), S_OK);
    host::Variant value = host::Variant::Adopt(v);
    ASSERT_EQ(value.Type(), VT_DISPATCH);
    EXPECT_EQ(value->pdispVal, static_cast<IDispatch*>(&object));
  }
  owner->store.Clear();
  EXPECT_EQ(object.refs, 1u);  // every reference the walk took was given back
}

TEST_F(WalkerTest, NextCounts) {
  ComPtr<IEnumVARIANT> e = Enumerate(owner);
  VARIANT values[5];
  ULONG fetched = 99;
  // S_OK exactly when as many values as asked for were fetched; a caller that trusts S_OK
  // never reads an element that was not written.
  EXPECT_EQ(e->Next(0, values, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Next(2, values, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  for (int i = 0; i < 2; ++i) VariantClear(&values[i]);
  EXPECT_EQ(e->Next(5, values, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  VariantClear(&values[0]);
  EXPECT_EQ(e->Next(5, values, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  e->Reset();
  for (HRESULT expected : {S_OK, S_OK, S_OK, S_FALSE}) {
    EXPECT_EQ(e->Next(1, values, nullptr), expected);
    VariantClear(&values[0]);
  }
  EXPECT_EQ(e->Next(1, nullptr, nullptr), E_INVALIDARG);
}

// A refused pointer is answered with the standard status alone: error information that an
// earlier call left must not be taken to describe it.
TEST_F(WalkerTest, RefusedPointersClearEarlierErrorInformation) {
  ComPtr<IEnumVARIANT> e = Enumerate(owner);
  const auto setStale = [] {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.Out()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(OLESTR("stale")));
    ASSERT_EQ(SetErrorInfo(0, create.As<IErrorInfo>().Get()), S_OK);
  };
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"Next", [&] { return e->Next(1, nullptr, nullptr); }},
      {"Clone", [&] { return e->Clone(nullptr); }},
  };
  for (const auto& [member, call] : calls) {
    SCOPED_TRACE(member);
    setStale();
    EXPECT_TRUE(FAILED(call()));
    ComPtr<IErrorInfo> info;
    EXPECT_NE(GetErrorInfo(0, info.Out()), S_OK);
    EXPECT_FALSE(info);
  }
}

TEST_F(WalkerTest, SkipAndReset) {
  ComPtr<IEnumVARIANT> e = Enumerate(owner);
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(Drain(e.Get()), (Strings{"c"}));
  e->Reset();
  EXPECT_EQ(e->Skip(5), S_FALSE);  // the steps it could take stay taken
  EXPECT_EQ(Drain(e.Get()), Strings{});
  e->Reset();
  EXPECT_EQ(e->Skip(3), S_OK);
  EXPECT_EQ(e->Skip(0), S_OK);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Skip(0xFFFFFFFFu), S_FALSE);

  owner->store.Clear();
  ComPtr<IEnumVARIANT> empty = Enumerate(owner);
  EXPECT_EQ(empty->Skip(0), S_OK);
  EXPECT_EQ(empty->Skip(1), S_FALSE);
  EXPECT_EQ(Drain(empty.Get()), Strings{});
}

TEST_F(WalkerTest, CloneContinuesFromTheSameSlotInTheCurrentState) {
  ComPtr<IEnumVARIANT> e = Enumerate(owner);
  ASSERT_EQ(e->Skip(1), S_OK);
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.Out()), S_OK);
  EXPECT_EQ(Drain(clone.Get()), (Strings{"b", "c"}));
  EXPECT_EQ(Drain(e.Get()), (Strings{"b", "c"}));  // the original did not move

  // A clone takes a new snapshot: it sees the present items and direction.
  e->Reset();
  ASSERT_EQ(e->Skip(1), S_OK);
  owner->store.Add(*S("d"));
  owner->store.LetEnumDirection(1);
  ASSERT_EQ(e->Clone(clone.Out()), S_OK);
  EXPECT_EQ(Drain(clone.Get()), (Strings{"b", "a"}));

  // Its slot freed since: the clone is at its end.
  owner->store.Remove(*S("b"));
  ASSERT_EQ(e->Clone(clone.Out()), S_OK);
  EXPECT_EQ(Drain(clone.Get()), Strings{});
  owner->store.Clear();
  ASSERT_EQ(e->Clone(clone.Out()), S_OK);
  EXPECT_EQ(Drain(clone.Get()), Strings{});
}

TEST_F(WalkerTest, CollectionOutlivesItsClientReference) {
  ComPtr<IEnumVARIANT> e = Enumerate(owner);
  ASSERT_EQ(e->Skip(1), S_OK);
  owner->Release();
  EXPECT_FALSE(destroyed);
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.Out()), S_OK);
  EXPECT_EQ(Drain(clone.Get()), (Strings{"b", "c"}));
  clone.Reset();
  EXPECT_EQ(Drain(e.Get()), (Strings{"b", "c"}));
  e.Reset();
  EXPECT_TRUE(destroyed);
}

TEST(EnumVariant, StringCollectionHandsOutStrings) {
  bool destroyed = false;
  auto* owner = new Owner<CCollectionString>(&destroyed);
  owner->store.Add(T("x"));
  owner->store.Add(T(""));
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(api::NewEnumerator(owner, owner->store, e.Out()), S_OK);
  owner->Release();
  VARIANT values[2];
  ULONG fetched = 0;
  ASSERT_EQ(e->Next(2, values, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  for (VARIANT& v : values) {
    EXPECT_EQ(v.vt, VT_BSTR);
    VariantClear(&v);
  }
  e.Reset();
  EXPECT_TRUE(destroyed);
}

TEST(EnumVariant, ErrorToStatus) {
  EXPECT_EQ(api::ErrorToStatus(0), 0);
  EXPECT_EQ(api::ErrorToStatus(1), 1);
  EXPECT_EQ(api::ErrorToStatus(5), static_cast<HRESULT>(0x800A0005u));
  EXPECT_EQ(api::ErrorToStatus(ErrorNumber(8001)), ErrorNumber(8001));
}

}  // namespace
}  // namespace kestrow
