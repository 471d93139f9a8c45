// The C++ interface's members that change a collection, with memory running out at every
// allocation in turn, while a loop over the collection is in progress: each either completes or
// throws std::bad_alloc having changed nothing, and the loop sees what it saw before.
#include <gtest/gtest.h>

#include <kestrow/kestrow.hpp>

#include <functional>
#include <string>
#include <vector>

#include "support/failing_allocator.h"

namespace kestrow {
namespace {

std::vector<std::string> Contents(const Collection& c) {
  std::vector<std::string> out;
  for (const Entry& e : c) out.push_back(e.key() + "=" + e.value().as_string() + "/" + e.tag());
  return out;
}

TEST(CollectionOomTest, ChangesCompleteOrLeaveEverythingAsItWas) {
  const std::vector<std::pair<const char*, std::function<void(Collection&)>>> changes = {
      {"increment", [](Collection& c) { ++c["k1"]; }},
      {"subscript adds", [](Collection& c) { ++c["new key that is long enough to leave the small-string room"]; }},
      {"assign through a reference", [](Collection& c) { c["k2"] = "replaced"; }},
      {"insert", [](Collection& c) { c.insert("k9", "nine", "tag", before(1)); }},
      {"erase", [](Collection& c) { c.erase("k3"); }},
      {"assign",
       [](Collection& c) {
         c.assign(1, Value::array({1, "x"}));
       }},
  };
  for (const auto& named : changes) {
    SCOPED_TRACE(named.first);
    const std::function<void(Collection&)>& change = named.second;
    bool done = false;
    long failures = 0;
    for (long k = 0; !done && k < 1000; ++k) {
      Collection c;
      for (int i = 1; i <= 3; ++i) c.insert("k" + std::to_string(i), i, "t" + std::to_string(i));
      const std::vector<std::string> before = Contents(c);
      auto loop = c.begin();
      done = testing::SucceedsWithAllocationFailing(k, [&] { change(c); });
      if (!done) {
        ++failures;
        EXPECT_EQ(Contents(c), before) << "failing at allocation " << k;
      }
      std::vector<std::string> seen;
      for (; loop != c.end(); ++loop)
        seen.push_back((*loop).key() + "=" + (*loop).value().as_string() + "/" + (*loop).tag());
      EXPECT_EQ(seen, before) << "failing at allocation " << k;
    }
    EXPECT_TRUE(done);
    // The loop in progress makes every change copy the items first: that can fail.
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
}  // namespace kestrow
