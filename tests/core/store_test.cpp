// The store under the collection: pools, free lists, hash chains and sizes.
#include "core/store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/kestrow.h"
#include "test_stores.h"
#include "test_values.h"

namespace kestrow {
namespace {

using namespace testing;

std::string Numbered(const char* prefix, int i) { return prefix + std::to_string(i); }

TEST(Store, PoolsGrowByInitialSizeThenChunkSize) {
  KestrowStore c;
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.HashSize(), 2048);
  EXPECT_EQ(c.BucketCount(), 0);
  EXPECT_EQ(c.ItemCapacity(), 0);
  EXPECT_EQ(c.LookupCapacity(), 0);
  c.Add(*L(1));
  EXPECT_EQ(c.ItemCapacity(), 1024);
  EXPECT_EQ(c.LookupCapacity(), 0);
  c.Add(*L(2), *S("key"));
  EXPECT_EQ(c.LookupCapacity(), 4096);
  for (int i = 3; i <= 1025; ++i) c.Add(*L(i));
  EXPECT_EQ(c.ItemCapacity(), 1536);
  for (int i = 2; i <= 4097; ++i) c.LetKey(*L(i % 1025 + 1), FromUtf8(Numbered("k", i)));
  EXPECT_EQ(c.LookupCapacity(), 4096);  // re-keying reuses the record it frees
  c.Clear();
  for (int i = 1; i <= 4097; ++i) c.Add(*L(i), *S(Numbered("k", i).c_str()));
  EXPECT_EQ(c.LookupCapacity(), 5120);
  EXPECT_EQ(c.ItemCapacity(), 4608);
  // The key table grows with the keys, past HashSize, which stays as set.
  EXPECT_GE(int64_t{c.BucketCount()} * 3, int64_t{4097} * 4);
  EXPECT_EQ(c.HashSize(), 2048);
}

TEST(Store, FreedRecordsAreReusedLastFreedFirst) {
  KestrowStore c;
  for (int i = 1; i <= 5; ++i) c.Add(*L(i), *S(Numbered("k", i).c_str()));
  const int32_t slot2 = c.ResolveIndex(*S("k2"));
  const int32_t slot4 = c.ResolveIndex(*S("k4"));
  c.Remove(*S("k2"));
  c.Remove(*S("k4"));
  c.Add(*S("a"));
  c.Add(*S("b"));
  c.Add(*S("c"));
  EXPECT_EQ(c.ResolveIndex(*L(4)), slot4);
  EXPECT_EQ(c.ResolveIndex(*L(5)), slot2);
  EXPECT_EQ(c.ResolveIndex(*L(6)), 6);  // then the pool's unused records, in order
  EXPECT_EQ(c.ItemCapacity(), 1024);
}

TEST(Store, LastItemLinksOnToTheFreeList) {
  KestrowStore c;
  for (int i = 1; i <= 3; ++i) c.Add(*L(i));
  c.Remove(*L(2));
  c.Add(*L(4), *Missing(), TextView(), *L(1));
  const auto& last = c.ItemAt(c.LastItem());
  EXPECT_EQ(c.ItemAt(c.FirstItem()).prev, 0);
  // The record after the last item is free: never backed, or marked free.
  EXPECT_TRUE(last.next == 0 || last.next > c.BackedItems() || c.ItemAt(last.next).prev == -1);
}

// With every key hashing alike, all keys share one run of the key table (which wraps around its
// end and is rehashed as the table grows); adding, finding and removing at its head, middle and
// tail must still work.
TEST(Store, OneBucketChain) {
  KestrowStore c;
  c.CollideKeysForTesting();
  for (int i = 1; i <= 20; ++i) c.Add(*L(i), *S(Numbered("key", i).c_str()));
  EXPECT_EQ(c.CheckInvariants(), "");
  for (int i : {1, 10, 20}) c.Remove(*S(Numbered("KEY", i).c_str()));
  EXPECT_EQ(c.CheckInvariants(), "");
  for (int i = 1; i <= 20; ++i) {
    const bool removed = i == 1 || i == 10 || i == 20;
    EXPECT_EQ(c.Exists(*S(Numbered("key", i).c_str())), !removed) << i;
    if (!removed) {
      EXPECT_EQ(c.Item(*S(Numbered("Key", i).c_str()))->lVal, i);
    }
  }
  c.LetKey(*S("key2"), T("key1"));
  EXPECT_EQ(c.Item(*S("key1"))->lVal, 2);
  RaisedDescription([&] { c.Add(*L(0), *S("KEY3")); }, host::kErrDuplicateKey);
  EXPECT_EQ(c.CheckInvariants(), "");
}

// Keys that share a long common prefix, and differ only late, spread over the buckets: the key
// table takes its buckets from the high bits of the hash.
TEST(Store, HashSpreadsKeysWithACommonPrefix) {
  std::set<uint64_t> buckets;
  for (int i = 1; i <= 20000; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "CUSTOMER%05d", i);
    buckets.insert(core::HashKey(FromUtf8(key)) >> 53);
  }
  EXPECT_GE(buckets.size(), 2000u);
}

TEST(Store, LargeSizesCostNothingUntilUsed) {
  KestrowStore c;
  c.ChangeSettings({.hashSize = 0x7FFFFFFF,
                    .hashLookupInitialSize = 100000000,
                    .itemChunkSize = 0x7FFFFFFF,
                    .itemInitialSize = 100000000});
  EXPECT_EQ(c.HashSize(), 0x7FFFFFFF);
  EXPECT_EQ(c.BucketCount(), 0);
  for (int i = 1; i <= 10000; ++i) c.Add(*L(i), *S(Numbered("k", i).c_str()));
  EXPECT_EQ(c.ItemCapacity(), 100000000);
  EXPECT_EQ(c.LookupCapacity(), 100000000);
  EXPECT_LE(c.BackedItems(), 10000 + core::Pool<int>::kBlockSize);
  // The key table grows with the keys, whatever HashSize says.
  EXPECT_GE(int64_t{c.BucketCount()} * 3, int64_t{10000} * 4);
  EXPECT_LE(c.BucketCount(), 32768);
  for (int i = 1; i <= 10000; i += 999) EXPECT_EQ(c.Item(*S(Numbered("K", i).c_str()))->lVal, i);
}

// The position index is built the first time a position lies beyond a short walk from both ends
// and the cursor, then kept through every change, and given up when the collection empties: a
// small collection, one read by key and one read in a loop never build it.
TEST(Store, PositionIndexIsBuiltWhenAPositionIsFarAndKeptUntilEmpty) {
  KestrowStore c;
  for (int i = 1; i <= 100; ++i) c.Add(*L(i), *S(Numbered("k", i).c_str()));
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(c.Index(FromUtf8(Numbered("k", i))), i);
  EXPECT_FALSE(c.PositionsIndexed());  // no position is more than 50 steps from an end
  for (int i = 101; i <= 5000; ++i) c.Add(*L(i), *S(Numbered("k", i).c_str()));
  for (int i = 1; i <= 5000; ++i) EXPECT_EQ(Str(c.Key(*L(i))), Numbered("k", i));
  c.Remove(*S("k2500"));
  EXPECT_FALSE(c.PositionsIndexed());
  EXPECT_EQ(c.Index(T("k3000")), 2999);
  EXPECT_TRUE(c.PositionsIndexed());
  EXPECT_EQ(c.CheckInvariants(), "");
  // Kept by every change, at both ends and in the middle.
  c.Add(*L(0), *S("front"), {}, *L(1));
  c.Add(*L(0), *S("middle"), {}, *Missing(), *L(2000));
  c.Add(*L(0), *S("back"));
  c.Move(*S("k10"), *L(4000));
  c.Remove(*L(1234));
  EXPECT_EQ(c.CheckInvariants(), "");
  EXPECT_EQ(c.Index(T("front")), 1);
  EXPECT_EQ(c.Index(T("middle")), 1999);
  EXPECT_EQ(c.Index(T("back")), 5001);
  EXPECT_EQ(Str(c.Key(*L(3998))), "k10");
  while (c.Count() > 0) c.Remove(*L(c.Count() / 2 + 1));
  EXPECT_FALSE(c.PositionsIndexed());
  EXPECT_EQ(c.CheckInvariants(), "");
}

TEST(Pool, CapacityStopsAtTheLargestSlot) {
  core::Pool<int> pool;
  EXPECT_EQ(pool.Grow(0x7FFFFFFE, 512), 1);
  EXPECT_EQ(pool.Capacity(), 0x7FFFFFFE);
  EXPECT_EQ(pool.Grow(0x7FFFFFFE, 512), 0x7FFFFFFF);
  EXPECT_EQ(pool.Capacity(), core::kMaxPoolCapacity);
  EXPECT_EQ(pool.Grow(1, 1), 0);
  EXPECT_EQ(pool.Backed(), 0);
}

}  // namespace
}  // namespace kestrow
