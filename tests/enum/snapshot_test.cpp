// The snapshot behind For Each reads the items in place until the collection changes; these
// tests change it in every way while snapshots are live and check that each still hands out
// exactly what the collection held when it started.
#include "enum/snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../core/test_values.h"
#include "core/kestrow.h"
#include "string/collection_string.h"
#include "tests/support/counted_object.h"

namespace kestrow {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;
using Snap = enumeration::Snapshot<CKestrow>;

std::string Text(const host::Variant& v) {
  if (v.Type() == VT_BSTR) return Str(v);
  if (v.Type() == VT_I4) return std::to_string(v->lVal);
  return "<" + std::to_string(v.Type()) + ">";
}
std::string Text(const host::Bstr& v) { return Str(v); }

// What the snapshot hands out from its cursor on.
template <class S>
Strings Rest(S& s) {
  Strings out;
  for (; !s.AtEnd(); s.Step()) out.push_back(Text(s.Current()));
  return out;
}
template <class S>
Strings All(S& s) {
  s.Reset();
  return Rest(s);
}

// Runs in both enumeration directions, over a, b, c, d in slots 1 to 4.
class SnapshotTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { Fill(c); }
  void Fill(CKestrow& target) const {
    target.LetEnumDirection(GetParam());
    for (const char* v : {"a", "b", "c", "d"}) target.Add(*S(v), *S(v));
  }
  // The values in enumeration order, given forwards; from the n-th on.
  Strings InOrder(Strings forwards, size_t from = 0) const {
    if (GetParam() == core::kEnumBackward) std::reverse(forwards.begin(), forwards.end());
    return Strings(forwards.begin() + static_cast<std::ptrdiff_t>(from), forwards.end());
  }
  // The expected walk from the second item handed out, after e was added.
  Strings InFromSlot() const {
    return GetParam() == core::kEnumBackward ? Strings{"c", "b", "a"} : Strings{"b", "c", "d", "e"};
  }
  CKestrow c;
};

struct Change {
  const char* what;
  std::function<void(CKestrow&)> apply;
  bool copies;  // whether the snapshot must be copied aside first
};

TEST_P(SnapshotTest, EveryChangeDuringALiveLoop) {
  kestrow::testing::CountedObject object;
  const Change changes[] = {
      {"Add at the end", [](CKestrow& x) { x.Add(*S("e"), *S("e")); }, true},
      {"Add before the first", [](CKestrow& x) { x.Add(*S("e"), *Missing(), {}, *L(1)); }, true},
      {"Add after the second", [](CKestrow& x) { x.Add(*S("e"), *Missing(), {}, *Missing(), *L(2)); }, true},
      {"Remove the first", [](CKestrow& x) { x.Remove(*L(1)); }, true},
      {"Remove the second", [](CKestrow& x) { x.Remove(*S("b")); }, true},
      {"Remove the last", [](CKestrow& x) { x.Remove(*S("d")); }, true},
      {"Remove all, one by one",
       [](CKestrow& x) {
         while (x.Count() > 0) x.Remove(*L(1));
       },
       true},
      {"Move", [](CKestrow& x) { x.Move(*S("a"), *Missing(), *S("c")); }, true},
      {"Item let", [](CKestrow& x) { x.LetItem(*S("c"), *S("changed")); }, true},
      {"Item set", [&object](CKestrow& x) { x.SetItem(*S("b"), *host::Variant::Object(&object)); }, true},
      {"Clear", [](CKestrow& x) { x.Clear(); }, true},
      {"Relink (a sort)",
       [](CKestrow& x) {
         x.Relink(std::vector<int32_t>{4, 3, 2, 1});
       },
       true},
      {"Key let", [](CKestrow& x) { x.LetKey(*S("b"), T("renamed")); }, false},
      {"Tag let", [](CKestrow& x) { x.LetTag(*S("b"), T("tagged")); }, false},
      {"EnumDirection let", [](CKestrow& x) { x.LetEnumDirection(1 - x.EnumDirection()); }, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    CKestrow fresh;
    Fill(fresh);
    Snap s = Snap::Of(fresh);
    ASSERT_TRUE(s.InPlace());
    ASSERT_TRUE(s.Step());  // one item handed out
    const int32_t cursorSlot = s.CursorSlot();
    change.apply(fresh);
    EXPECT_EQ(s.InPlace(), !change.copies);
    EXPECT_EQ(s.CursorSlot(), cursorSlot);
    EXPECT_EQ(Rest(s), InOrder({"a", "b", "c", "d"}, 1));
    // At the end: forwards the last item's link at the start (the free record Add took next).
    EXPECT_EQ(s.CursorSlot(), GetParam() == core::kEnumBackward ? 0 : 5);
    EXPECT_EQ(All(s), InOrder({"a", "b", "c", "d"}));  // Reset: the same items again
    EXPECT_EQ(fresh.CheckInvariants(), "");
  }
  EXPECT_EQ(object.refs, 1u);  // every copy gave its reference back
}

TEST_P(SnapshotTest, NestedLoopsShareOneCopy) {
  Snap outer = Snap::Of(c);
  outer.Step();
  Snap inner = Snap::Of(c);  // the same unchanged state: shared, still in place
  EXPECT_EQ(Rest(inner), InOrder({"a", "b", "c", "d"}));
  inner.Reset();
  inner.Step();
  inner.Step();
  c.Remove(*S("c"));  // one copy for both
  EXPECT_FALSE(outer.InPlace());
  EXPECT_FALSE(inner.InPlace());
  Snap later = Snap::Of(c);  // the present state, read in place again
  EXPECT_TRUE(later.InPlace());
  c.LetItem(*S("a"), *S("changed"));
  EXPECT_EQ(Rest(later), InOrder({"a", "b", "d"}));
  Snap last = Snap::Of(c);
  EXPECT_EQ(Rest(last), InOrder({"changed", "b", "d"}));
  EXPECT_EQ(Rest(inner), InOrder({"a", "b", "c", "d"}, 2));
  EXPECT_EQ(Rest(outer), InOrder({"a", "b", "c", "d"}, 1));
}

// What a clone of an enumeration does: a new snapshot of the present state, continuing from the
// slot the cloned one has reached.
TEST_P(SnapshotTest, ContinuingFromASlot) {
  Snap s = Snap::Of(c);
  s.Step();
  const int32_t slot = s.CursorSlot();  // the second item handed out
  const Strings fromSecond = InOrder({"a", "b", "c", "d"}, 1);
  {
    Snap clone = Snap::Of(c);  // in place
    clone.SetCursor(slot);
    EXPECT_EQ(Rest(clone), fromSecond);
  }
  c.Add(*S("e"));  // s is copied; a clone reads the present state in place
  {
    Snap clone = Snap::Of(c);
    clone.SetCursor(slot);
    EXPECT_EQ(Rest(clone), InFromSlot());
  }
  {
    Snap copied = Snap::Of(c);
    c.Add(*S("f"));
    copied.SetCursor(slot);  // the same, from the copy
    EXPECT_EQ(Rest(copied), InFromSlot());
  }
  c.Remove(*S(GetParam() == core::kEnumBackward ? "c" : "b"));  // the item in that slot
  for (bool changeFirst : {false, true}) {
    Snap clone = Snap::Of(c);
    if (changeFirst) c.Add(*S("g"));  // takes the freed slot, after the snapshot started
    clone.SetCursor(slot);            // no item of its state in that slot: at the end
    EXPECT_TRUE(clone.AtEnd());
    EXPECT_EQ(clone.CursorSlot(), slot);
  }
  c.Clear();
  Snap clone = Snap::Of(c);
  clone.SetCursor(slot);
  EXPECT_TRUE(clone.AtEnd());
  EXPECT_EQ(Rest(s), fromSecond);
}

// A walk longer than the cursor's look-ahead, over items whose order is not that of their slots
// and whose values are strings, numbers and empties: in place from the start, from a slot in the
// middle and after a Reset, and on from the copy when the collection changes mid-walk; with the
// look-ahead on, as for a large collection.
TEST_P(SnapshotTest, LongWalkOutOfSlotOrder) {
  const size_t lookAheadFrom = Snap::LookAheadFromForTesting(1);
  CKestrow many;
  many.LetEnumDirection(GetParam());
  Strings forwards;
  for (int i = 0; i < 30; ++i) {
    const std::string v = std::to_string(i);
    if (i % 3 == 1) {
      many.Add(*L(i), *S(("k" + v).c_str()));
    } else if (i % 3 == 2) {
      many.Add(*S(("a longer string value number " + v).c_str()), *S(("k" + v).c_str()));
    } else {
      many.Add(*S(v.c_str()), *S(("k" + v).c_str()));
    }
    forwards.push_back(i % 3 == 2 ? "a longer string value number " + v : v);
  }
  // Every third item to the front, in reverse: 27, 24, ..., 0, then the rest in slot order.
  Strings moved;
  for (int i = 0; i < 30; i += 3) {
    many.Move(*S(("k" + std::to_string(i)).c_str()), *L(1));
    moved.insert(moved.begin(), forwards[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < 30; ++i)
    if (i % 3 != 0) moved.push_back(forwards[static_cast<size_t>(i)]);
  const Strings expected = InOrder(moved);

  Snap s = Snap::Of(many);
  EXPECT_EQ(Rest(s), expected);
  EXPECT_EQ(All(s), expected);
  s.Reset();
  for (int i = 0; i < 12; ++i) s.Step();
  Snap from = Snap::Of(many);
  from.SetCursor(s.CursorSlot());
  EXPECT_TRUE(from.InPlace());
  EXPECT_EQ(Rest(from), Strings(expected.begin() + 12, expected.end()));
  s.Step();
  many.Remove(*S("k1"));  // copies the items aside
  EXPECT_FALSE(s.InPlace());
  EXPECT_EQ(Rest(s), Strings(expected.begin() + 13, expected.end()));
  Snap::LookAheadFromForTesting(lookAheadFrom);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, SnapshotTest, ::testing::Values(core::kEnumForward, core::kEnumBackward),
                         [](const auto& p) { return p.param == core::kEnumForward ? "Forward" : "Backward"; });

TEST(Snapshot, EmptyCollection) {
  CKestrow c;
  Snap s = Snap::Of(c);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_FALSE(s.Step());
  EXPECT_EQ(s.CursorSlot(), 0);
  c.Add(*S("a"));
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(c.OwedSnapshot(), nullptr);
}

TEST(Snapshot, EndedSnapshotsAreForgotten) {
  CKestrow c;
  c.Add(*S("a"));
  {
    Snap s = Snap::Of(c);
    EXPECT_NE(c.OwedSnapshot(), nullptr);
  }
  EXPECT_EQ(c.OwedSnapshot(), nullptr);
  c.Remove(*L(1));  // nothing to copy
}

// An object removed during the loop stays alive in the copy and is handed out as itself.
TEST(Snapshot, ObjectsRemovedDuringTheLoop) {
  CKestrow c;
  kestrow::testing::CountedObject object;
  c.Add(*S("a"));
  c.Add(*host::Variant::Object(&object));
  ULONG during = 0;
  {
    Snap s = Snap::Of(c);
    EXPECT_EQ(object.refs, 2u);  // nothing copied yet
    c.Clear();
    during = object.refs;
    s.Step();
    ASSERT_EQ(s.Current().Type(), VT_DISPATCH);
    EXPECT_EQ(s.Current()->pdispVal, static_cast<IDispatch*>(&object));
  }
  EXPECT_EQ(during, 2u);  // the copy's reference; the collection's went with Clear
  EXPECT_EQ(object.refs, 1u);
}

TEST(Snapshot, StringCollection) {
  CCollectionString c;
  c.Add(T("x"));
  c.Add(T("y"));
  auto s = enumeration::Snapshot<CCollectionString>::Of(c);
  s.Step();
  c.LetItem(*L(2), T("changed"));
  EXPECT_EQ(Rest(s), Strings{"y"});
  EXPECT_EQ(All(s), (Strings{"x", "y"}));
}

}  // namespace
}  // namespace kestrow
