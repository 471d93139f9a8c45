// Client code that runs inside a member and acts on the very collection it was called from: an
// argument's default property, and the release of a value. Whatever it does, the member either
// succeeds or raises a clean error, and the store is consistent afterwards (run under ASan too).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/kestrow.h"
#include "host/text.h"
#include "string/collection_string.h"
#include "test_values.h"
#include "tests/support/test_com_object.h"

namespace kestrow {
namespace {

using namespace testing;

// A client object: its default property runs an action and then answers a value; its final
// release runs another action.
class ClientObject final : public TestComObject<ClientObject> {
 public:
  using Action = std::function<void()>;

  static ClientObject* New(host::Variant value, Action onValue, Action onRelease = {}) {
    return new ClientObject(std::move(value), std::move(onValue), std::move(onRelease));
  }
  // An argument holding the object, which keeps the one reference it was created with.
  static host::Variant Argument(host::Variant value, Action onValue) {
    ClientObject* o = New(std::move(value), std::move(onValue));
    host::Variant v = host::Variant::Object(o);
    o->Release();
    return v;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (onValue_) Run(onValue_);
    if (result != nullptr) *result = host::Variant(value_).Detach();
    return S_OK;
  }

 private:
  ClientObject(host::Variant value, Action onValue, Action onRelease)
      : value_(std::move(value)), onValue_(std::move(onValue)), onRelease_(std::move(onRelease)) {}
  ~ClientObject() override {
    if (onRelease_) Run(onRelease_);
  }

  // Client code handles its own errors.
  static void Run(const Action& action) {
    try {
      action();
    } catch (const host::Error&) {
    }
  }

  host::Variant value_;
  Action onValue_;
  Action onRelease_;
};

template <class C>
void AddText(C& c, const char* value, const char* key);
template <>
void AddText(CKestrow& c, const char* value, const char* key) {
  c.Add(*S(value), *S(key));
}
template <>
void AddText(CCollectionString& c, const char* value, const char* key) {
  c.Add(T(value), *S(key));
}

template <class C>
const OLECHAR* SourceOf() {
  return std::is_same_v<C, CKestrow> ? kSourceKestrow : kSourceCollectionString;
}

template <class C>
std::string Keys(const C& c) {
  std::string keys;
  c.VisitInOrder([&](int32_t, const auto& item) { keys += ToUtf8(item.key.View()) + " "; });
  return keys;
}

// What the client code does to the collection.
template <class C>
struct ActionCase {
  const char* name;
  std::function<void(C&)> run;
};

template <class C>
std::vector<ActionCase<C>> Actions() {
  return {
      {"remove a", [](C& c) { c.Remove(*S("a")); }},
      {"remove every item",
       [](C& c) {
         while (c.Count() > 0) c.Remove(*L(1));
       }},
      {"clear", [](C& c) { c.Clear(); }},
      {"clear and add",
       [](C& c) {
         c.Clear();
         AddText(c, "new", "n");
         c.LetMatchCase(true);
       }},
      {"add the key being added", [](C& c) { AddText(c, "dup", "k"); }},
      {"move a to the end", [](C& c) { c.Move(*S("a"), core::MissingArgument(), *S("c")); }},
      {"re-key a", [](C& c) { c.LetKey(*S("a"), T("z")); }},
  };
}

// The members that convert an object argument, each given an object whose default property
// answers 1 (or the key "k" where it stands for a key).
template <class C>
struct MemberCase {
  const char* name;
  std::function<void(C&, const VARIANT& object)> call;
  bool keyArgument = false;
};

template <class C>
std::vector<MemberCase<C>> Members() {
  const VARIANT& none = core::MissingArgument();
  return {
      {"Exists", [](C& c, const VARIANT& o) { (void)c.Exists(o); }},
      {"Item", [](C& c, const VARIANT& o) { (void)c.Item(o); }},
      {"Key", [](C& c, const VARIANT& o) { (void)c.Key(o); }},
      {"Tag", [](C& c, const VARIANT& o) { (void)c.Tag(o); }},
      {"LetKey", [](C& c, const VARIANT& o) { c.LetKey(o, T("new")); }},
      {"LetTag", [](C& c, const VARIANT& o) { c.LetTag(o, T("tag")); }},
      {"Remove", [](C& c, const VARIANT& o) { c.Remove(o); }},
      {"Move item", [none](C& c, const VARIANT& o) { c.Move(o, none, *L(3)); }},
      {"Move before", [none](C& c, const VARIANT& o) { c.Move(*S("a"), o, none); }},
      {"Move after", [none](C& c, const VARIANT& o) { c.Move(*S("a"), none, o); }},
      {"Add before",
       [none](C& c, const VARIANT& o) {
         if constexpr (std::is_same_v<C, CKestrow>) {
           c.Add(*S("v"), *S("k"), TextView(), o, none);
         } else {
           c.Add(T("v"), *S("k"), TextView(), o, none);
         }
       }},
      {"Add after",
       [none](C& c, const VARIANT& o) {
         if constexpr (std::is_same_v<C, CKestrow>) {
           c.Add(*S("v"), *S("k"), TextView(), none, o);
         } else {
           c.Add(T("v"), *S("k"), TextView(), none, o);
         }
       }},
      {"Add key",
       [none](C& c, const VARIANT& o) {
         if constexpr (std::is_same_v<C, CKestrow>) {
           c.Add(*S("v"), o, TextView(), none, none);
         } else {
           c.Add(T("v"), o, TextView(), none, none);
         }
       },
       true},
  };
}

template <class C>
class Reentrancy : public ::testing::Test {
 protected:
  void SetUp() override {
    AddText(items, "one", "a");
    AddText(items, "two", "b");
    AddText(items, "three", "c");
  }
  C items;
};

using Classes = ::testing::Types<CKestrow, CCollectionString>;
TYPED_TEST_SUITE(Reentrancy, Classes);

TYPED_TEST(Reentrancy, DefaultPropertyActingOnTheCollection) {
  for (const auto& member : Members<TypeParam>()) {
    for (const auto& action : Actions<TypeParam>()) {
      SCOPED_TRACE(std::string(member.name) + " / " + action.name);
      TypeParam c;
      AddText(c, "one", "a");
      AddText(c, "two", "b");
      AddText(c, "three", "c");
      host::Variant object = ClientObject::Argument(member.keyArgument ? S("k") : L(1), [&] { action.run(c); });
      try {
        member.call(c, *object);
      } catch (const host::Error&) {
        // A clean refusal is fine; what matters is the state left behind.
      }
      EXPECT_EQ(c.CheckInvariants(), "");
      // Keys stay unique.
      std::vector<std::string> seen;
      c.VisitInOrder([&](int32_t slot, const auto& item) {
        if (!c.HasKey(slot)) return;
        Text folded = c.MatchCase() ? Text(item.key.View()) : host::UpperCase(item.key.View());
        std::string k = ToUtf8(folded);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), k), 0) << "key " << k << " twice";
        seen.push_back(k);
      });
    }
  }
}

// The target of Move removes the item to move: the item is looked up again and is missing.
TYPED_TEST(Reentrancy, MoveTargetRemovingTheItem) {
  TypeParam& c = this->items;
  host::Variant remover = ClientObject::Argument(L(2), [&] {
    if (c.Exists(*S("a"))) c.Remove(*S("a"));
  });
  RaisedDescription([&] { c.Move(*S("a"), *remover, core::MissingArgument()); }, kErrItemNotFound,
                    SourceOf<TypeParam>());
  EXPECT_EQ(Keys(c), "b c ");
  EXPECT_EQ(c.CheckInvariants(), "");
}

// Before's default property adds the key that Add is adding: the key is checked again and the
// collection never holds it twice.
TYPED_TEST(Reentrancy, AddBeforeRegisteringTheSameKey) {
  TypeParam& c = this->items;
  host::Variant adder = ClientObject::Argument(L(1), [&] { AddText(c, "first", "dup"); });
  RaisedDescription(
      [&] {
        if constexpr (std::is_same_v<TypeParam, CKestrow>) {
          c.Add(*S("second"), *S("dup"), TextView(), *adder, core::MissingArgument());
        } else {
          c.Add(T("second"), *S("dup"), TextView(), *adder, core::MissingArgument());
        }
      },
      host::kErrDuplicateKey, SourceOf<TypeParam>());
  EXPECT_EQ(Keys(c), "a b c dup ");
  c.Remove(*S("dup"));
  EXPECT_FALSE(c.Exists(*S("dup")));
  EXPECT_EQ(c.CheckInvariants(), "");
}

TYPED_TEST(Reentrancy, GuardRefusesEveryChange) {
  TypeParam& c = this->items;
  const VARIANT& none = core::MissingArgument();
  const std::vector<std::function<void()>> changes = {
      [&] { AddText(c, "x", "x"); },
      [&] { c.Clear(); },
      [&] { c.Remove(*L(1)); },
      [&] { c.Move(*L(1), none, *L(2)); },
      [&] { c.LetKey(*L(1), T("z")); },
      [&] { c.LetTag(*L(1), T("t")); },
      [&] { c.LetMatchCase(true); },
      [&] { c.LetEnumDirection(1); },
      [&] { c.LetHashSize(16); },
      [&] { c.LetItemChunkSize(16); },
      [&] { c.ChangeSettings({.hashLookupChunkSize = 16}); },
  };
  {
    auto guard = c.GuardChanges();
    for (const auto& change : changes) RaisedDescription(change, host::kErrArrayLocked, SourceOf<TypeParam>());
    // Reading goes on.
    EXPECT_EQ(c.Count(), 3);
    EXPECT_TRUE(c.Exists(*S("b")));
    EXPECT_EQ(c.Index(T("c")), 3);
    EXPECT_EQ(Keys(c), "a b c ");
  }
  EXPECT_EQ(c.CheckInvariants(), "");
  c.Remove(*L(1));  // the guard is gone
  EXPECT_EQ(Keys(c), "b c ");
}

// ---- Releasing a value runs client code (CKestrow only: its values can be objects) ----

class ReleaseReentrancy : public ::testing::Test {
 protected:
  // Adds an object item under key "obj" whose final release runs action; the collection holds
  // the only reference.
  void AddReleasing(std::function<void()> action) {
    ClientObject* o = ClientObject::New(S("value"), {}, [this, action] {
      seenCount = c.Count();
      seenExists = c.Exists(*S("obj"));
      seenInvariants = c.CheckInvariants();
      action();
    });
    host::Variant v = host::Variant::Object(o);
    o->Release();
    c.Add(*v, *S("obj"));
  }
  void Fill() {
    AddText(c, "one", "a");
    AddText(c, "two", "b");
  }

  CKestrow c;
  int32_t seenCount = -1;
  bool seenExists = true;
  std::string seenInvariants = "not run";
};

TEST_F(ReleaseReentrancy, ClearShowsAnEmptyCollection) {
  Fill();
  AddReleasing([this] {
    RaisedDescription([&] { (void)c.Key(*L(2)); }, kErrItemNotFound);
    AddText(c, "added during release", "late");
  });
  c.Clear();
  EXPECT_EQ(seenCount, 0);
  EXPECT_FALSE(seenExists);
  EXPECT_EQ(seenInvariants, "");
  EXPECT_EQ(Keys(c), "late ");
  EXPECT_EQ(c.CheckInvariants(), "");
}

TEST_F(ReleaseReentrancy, RemoveShowsTheItemGone) {
  Fill();
  AddReleasing([this] {
    c.Remove(*S("a"));
    AddText(c, "reuses a record", "r");
  });
  c.Remove(*S("obj"));
  EXPECT_EQ(seenCount, 2);
  EXPECT_FALSE(seenExists);
  EXPECT_EQ(seenInvariants, "");
  EXPECT_EQ(Keys(c), "b r ");
  EXPECT_EQ(c.CheckInvariants(), "");
}

TEST_F(ReleaseReentrancy, ReplacedValueReleasedAfterTheChange) {
  for (int setObject = 0; setObject < 2; ++setObject) {
    SCOPED_TRACE(setObject ? "SetItem" : "LetItem");
    c.Clear();
    Fill();
    AddReleasing([this] { c.Move(*S("obj"), *L(1), core::MissingArgument()); });
    if (setObject) {
      c.SetItem(*S("obj"), *L(5));
    } else {
      c.LetItem(*S("obj"), *L(5));
    }
    EXPECT_EQ(seenCount, 3);
    EXPECT_TRUE(seenExists);
    EXPECT_EQ(seenInvariants, "");
    EXPECT_EQ(Keys(c), "obj a b ");
    EXPECT_EQ(c.Item(*L(1))->lVal, 5);
  }
}

TEST_F(ReleaseReentrancy, DestructorReleasesLast) {
  auto* outer = new CKestrow;
  ClientObject* o = ClientObject::New(S("v"), {}, [&] {
    seenCount = outer->Count();
    seenInvariants = outer->CheckInvariants();
  });
  host::Variant v = host::Variant::Object(o);
  o->Release();
  outer->Add(*v, *S("k"));
  v.Clear();
  delete outer;
  EXPECT_EQ(seenCount, 0);
  EXPECT_EQ(seenInvariants, "");
}

}  // namespace
}  // namespace kestrow
