// Sort either sorts or leaves the collection as it was when memory runs out, and the searches
// never change their source. This program links the failing operator new, so that the k-th
// allocation from now on fails; each operation runs with k = 0, 1, 2, ... until it succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "query/members.h"
#include "string/collection_string.h"
#include "test_items.h"
#include "tests/core/test_values.h"
#include "tests/support/failing_allocator.h"

namespace kestrow::query {
namespace {

using namespace kestrow::testing;

template <class C>
std::vector<std::string> Observe(const C& c) {
  EXPECT_EQ(c.CheckInvariants(), "");
  std::vector<std::string> out;
  c.VisitInOrder([&](int32_t slot, const typename C::Record&) { out.push_back(std::to_string(slot)); });
  out.push_back(std::to_string(c.SortSign()) + " " + std::to_string(c.SortCompareMethod()));
  return out;
}

void Fill(CKestrow& c) {
  int i = 0;
  for (const char* s : {"pear", "Apple", "fig", "apple", "10", "9"}) c.Add(*S(s), *L(++i));
  c.Remove(*S("1"));  // a free record
  c.Add(*D(2.5));
  c.Add(*Null());
  c.Add(*testing::TestItem::New("kiwi"));
  c.Add(*testing::TestItem::New("date"));
}
void Fill(CCollectionString& c) {
  int i = 0;
  for (const char* s : {"pear", "Apple", "fig", "apple", "10", "9"}) c.Add(T(s), *L(++i));
}

void AddAfter(CKestrow& c) { c.Add(*S("after")); }
void AddAfter(CCollectionString& c) { c.Add(T("after")); }

template <class C>
void ExpectSortAllOrNothing(int32_t sortType) {
  int failures = 0;
  for (long k = 0; k < 1000; ++k) {
    C c;
    Fill(c);
    const std::vector<std::string> before = Observe(c);
    if (SucceedsWithAllocationFailing(k, [&] { Sort(c, sortType, nullptr); })) {
      EXPECT_NE(Observe(c), before);
      break;
    }
    ++failures;
    EXPECT_EQ(Observe(c), before) << "allocation " << k << " failed";
    AddAfter(c);  // not left guarded
  }
  EXPECT_GT(failures, 0);
}

template <class C>
void ExpectFindLeavesTheSource(int32_t compare) {
  for (long k = 0; k < 1000; ++k) {
    C c;
    Fill(c);
    const std::vector<std::string> before = Observe(c);
    const bool done = SucceedsWithAllocationFailing(k, [&] {
      C result;
      Find(c, T("*p*"), compare, result);
    });
    EXPECT_EQ(Observe(c), before) << "allocation " << k << " failed";
    AddAfter(c);
    if (done) break;
  }
}

TEST(MembersOutOfMemory, SortSortsOrChangesNothing) {
  for (int32_t sortType : {kSortAscendingNoCase, kSortDescendingCase}) {
    SCOPED_TRACE(sortType);
    ExpectSortAllOrNothing<CKestrow>(sortType);
    ExpectSortAllOrNothing<CCollectionString>(sortType);
  }
}

TEST(MembersOutOfMemory, FindNeverChangesTheSource) {
  for (int32_t compare : {0, 1}) {
    ExpectFindLeavesTheSource<CKestrow>(compare);
    ExpectFindLeavesTheSource<CCollectionString>(compare);
  }
}

}  // namespace
}  // namespace kestrow::query
