// A change that finds live snapshots has them copied aside first; when memory runs out for the
// copy the change fails and leaves the collection, and the snapshots, as they were. This program
// links the failing operator new, so that the k-th allocation from now on fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../core/test_values.h"
#include "core/kestrow.h"
#include "enum/snapshot.h"
#include "tests/support/failing_allocator.h"

namespace kestrow {
namespace {

using namespace testing;
using Snap = enumeration::Snapshot<CKestrow>;

// Values, keys and order, as a client sees them.
std::vector<std::string> Observe(const CKestrow& c) {
  std::vector<std::string> out;
  c.VisitInOrder([&out](int32_t, const CKestrow::Record& item) {
    out.push_back(Str(item.key) + "=" + (item.value.Type() == VT_BSTR ? Str(item.value) : "?"));
  });
  return out;
}

std::vector<std::string> Rest(Snap& s) {
  std::vector<std::string> out;
  for (; !s.AtEnd(); s.Step()) out.push_back(Str(s.Current()));
  return out;
}

TEST(SnapshotOutOfMemory, ChangesFailWholeWhenTheCopyCannotBeMade) {
  using Op = std::function<void(CKestrow&)>;
  const struct {
    const char* what;
    Op op;
  } cases[] = {
      {"Add", [](CKestrow& c) { c.Add(*S("new value"), *S("new key")); }},
      {"Remove", [](CKestrow& c) { c.Remove(*S("key 2")); }},
      {"Move", [](CKestrow& c) { c.Move(*L(1), *Missing(), *L(3)); }},
      {"Item let", [](CKestrow& c) { c.LetItem(*L(2), *S("another value")); }},
      {"Clear", [](CKestrow& c) { c.Clear(); }},
      {"Relink",
       [](CKestrow& c) {
         c.Relink(std::vector<int32_t>{3, 2, 1});
       }},
  };
  const std::vector<std::string> values = {"value number 1", "value number 2", "value number 3"};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    int failures = 0;
    for (long k = 0; k < 100; ++k) {
      CKestrow c;
      for (int i = 1; i <= 3; ++i)
        c.Add(*S(("value number " + std::to_string(i)).c_str()), *S(("key " + std::to_string(i)).c_str()));
      Snap s = Snap::Of(c);
      s.Step();
      const std::vector<std::string> before = Observe(c);
      if (SucceedsWithAllocationFailing(k, [&] { test.op(c); })) {
        EXPECT_FALSE(s.InPlace());
        EXPECT_EQ(Rest(s), std::vector<std::string>(values.begin() + 1, values.end()));
        break;
      }
      ++failures;
      EXPECT_EQ(Observe(c), before) << "allocation " << k << " failed";
      EXPECT_EQ(c.CheckInvariants(), "");
      // The snapshot still reads the unchanged collection, and the next change copies it.
      c.Add(*S("after"));
      EXPECT_EQ(Rest(s), std::vector<std::string>(values.begin() + 1, values.end()));
    }
    EXPECT_GT(failures, 0) << "no allocation failed";
  }
}

}  // namespace
}  // namespace kestrow
