// A collection made a copy of another (CloneInto, behind Clone): settings, items, keys, tags and
// order, in one pass through the store's copy.
#include "core/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kestrow.h"
#include "string/collection_string.h"
#include "test_values.h"
#include "tests/support/counted_object.h"

namespace kestrow {
namespace {

using namespace testing;

// Everything CloneInto copies, as text: settings, then value|key|tag|owns-a-key per item in
// order.
template <class C>
std::vector<std::string> Copied(const C& c) {
  std::vector<std::string> out = {
      "direction " + std::to_string(c.EnumDirection()) + " matchCase " + std::to_string(c.MatchCase()),
      "sizes " + std::to_string(c.HashSize()) + " " + std::to_string(c.HashLookupInitialSize()) + " " +
          std::to_string(c.HashLookupChunkSize()) + " " + std::to_string(c.ItemInitialSize()) + " " +
          std::to_string(c.ItemChunkSize())};
  c.VisitInOrder([&](int32_t slot, const typename C::Record& item) {
    std::string value;
    // A CKestrow value is a variant, so one that is not a string is shown by its type number in
    // angle brackets. The other class holds text only.
    if constexpr (std::is_same_v<C, CKestrow>) {
      value = item.value.Type() == VT_BSTR ? Str(item.value) : "<" + std::to_string(item.value.Type()) + ">";
    } else {
      value = Str(item.value);
    }
    // A keyless item and the owner of the empty key both show an empty key here, so only HasKey
    // tells "c|||keyless" from "d||t4|keyed".
    out.push_back(value + "|" + Str(item.key) + "|" + Str(item.tag) + "|" + (c.HasKey(slot) ? "keyed" : "keyless"));
  });
  return out;
}

// The two overloads let one typed test fill either class, one wrapping the value in a variant, the
// other passing it as text.
void AddText(CKestrow& c, const char* value, const VARIANT& key, const char* tag = "") {
  c.Add(*S(value), key, T(tag));
}
void AddText(CCollectionString& c, const char* value, const VARIANT& key, const char* tag = "") {
  c.Add(T(value), key, T(tag));
}

template <class C>
class CloneInto : public ::testing::Test {};
using Classes = ::testing::Types<CKestrow, CCollectionString>;
TYPED_TEST_SUITE(CloneInto, Classes);

TYPED_TEST(CloneInto, CopiesSettingsItemsKeysTagsAndOrder) {
  TypeParam source;
  // Set before the adds, since "key" and "KEY" would otherwise collide.
  source.LetMatchCase(true);
  // Five different numbers, so a copy that swaps two settings shows up in the sizes line.
  source.ChangeSettings({.hashSize = 509,
                         .hashLookupChunkSize = 32,
                         .hashLookupInitialSize = 100,
                         .itemChunkSize = 3,
                         .itemInitialSize = 7});
  AddText(source, "a", *S("key"), "t1");
  AddText(source, "b", *S("KEY"), "t2");  // differs only in case: a key of its own
  AddText(source, "c", *Missing());
  AddText(source, "d", *S(""), "t4");  // the empty key, owned by this item
  AddText(source, "e", *Missing(), "t5");
  // Puts b after d, so a b c d e becomes a c d b e and the clone's order can't simply follow the
  // order of adding.
  source.Move(*S("KEY"), *Missing(), *S(""));
  source.LetEnumDirection(core::kEnumBackward);
  // A state other than zero, or the zero checks on the clone below would prove nothing.
  source.SetSortState(-1, 1);

  TypeParam clone;
  source.CloneInto(clone);
  EXPECT_EQ(Copied(clone), Copied(source));
  // The literal list also pins the source, which the comparison of the two alone would not.
  EXPECT_EQ(Copied(clone),
            (std::vector<std::string>{"direction 1 matchCase 1", "sizes 509 100 32 7 3", "a|key|t1|keyed",
                                      "c|||keyless", "d||t4|keyed", "b|KEY|t2|keyed", "e||t5|keyless"}));
  EXPECT_EQ(clone.CheckInvariants(), "");
  // The keyless items stay keyless beside the owner of the empty key.
  EXPECT_EQ(Str(clone.Tag(*S(""))), "t4");
  // The sort state stays that of a new collection.
  EXPECT_EQ(clone.SortSign(), 0);
  EXPECT_EQ(clone.SortCompareMethod(), 0);
}

TYPED_TEST(CloneInto, EmptySourceGivesItsSettingsOnly) {
  TypeParam source;
  source.LetEnumDirection(core::kEnumBackward);
  source.ChangeSettings({.itemInitialSize = 10});
  TypeParam clone;
  source.CloneInto(clone);
  EXPECT_EQ(Copied(clone), Copied(source));
  EXPECT_EQ(clone.Count(), 0);
}

TYPED_TEST(CloneInto, CloneAndSourceChangeIndependently) {
  TypeParam source;
  AddText(source, "a", *S("k1"), "t");
  AddText(source, "b", *S("k2"));
  TypeParam clone;
  source.CloneInto(clone);
  const std::vector<std::string> before = Copied(source);
  clone.Remove(*S("k1"));
  clone.LetKey(*L(1), T("renamed"));
  clone.LetTag(*L(1), T("new"));
  AddText(clone, "c", *S("k3"));
  // After the removal b is item 1 and c becomes item 2; this puts c first. Two items remain, which
  // the count after source.Clear() relies on.
  clone.Move(*L(2), *L(1));
  EXPECT_EQ(Copied(source), before);
  source.Clear();
  EXPECT_EQ(clone.Count(), 2);
  EXPECT_EQ(clone.CheckInvariants(), "");
}

TEST(CloneIntoValues, ObjectsAreSharedAndOtherValuesCopied) {
  kestrow::testing::CountedObject object;
  {
    // Both collections end with this block, before the last count is checked, while the object
    // outlives them.
    CKestrow source;
    source.Add(*host::Variant::Object(&object), *S("o"));
    source.Add(*D(2.5));
    CKestrow clone;
    source.CloneInto(clone);
    // One reference is the test's own, one the source's and one the clone's.
    EXPECT_EQ(object.refs, 3u);
    EXPECT_EQ(clone.Item(*S("o"))->pdispVal, static_cast<IDispatch*>(&object));
    EXPECT_EQ(clone.Item(*L(2))->dblVal, 2.5);
    // Replaces 2.5 in the source only; the clone must still read its own value.
    source.LetItem(*L(2), *L(1));
    EXPECT_EQ(clone.Item(*L(2))->dblVal, 2.5);
  }
  EXPECT_EQ(object.refs, 1u);
}

}  // namespace
}  // namespace kestrow
