// Every member either succeeds or leaves the collection as it was, also when memory runs out.
// This program links the failing operator new, so that the k-th allocation from now on fails; each
// operation is run with k = 0, 1, 2, ... until it succeeds, and every failure must leave the
// collection exactly as it was.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/kestrow.h"
#include "string/collection_string.h"
#include "test_stores.h"
#include "test_values.h"
#include "tests/support/failing_allocator.h"

namespace kestrow {
namespace {

using namespace testing;

// What a client can see, plus the store's capacities.
template <class C>
std::vector<std::string> Observe(const C& c) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= c.Count(); ++i) {
    const host::Variant position = L(i);
    out.push_back(Str(c.Key(*position)) + "|" + Str(c.Tag(*position)) + "|" +
                  std::to_string(c.ResolveIndex(*position)));
  }
  for (int32_t v : {c.ItemCapacity(), c.LookupCapacity(), c.HashSize(), c.ItemInitialSize()})
    out.push_back(std::to_string(v));
  return out;
}

void AddProbe(KestrowStore& c) { c.Add(*S("after"), *S("after-key")); }
void AddProbe(StringStore& c) { c.Add(T("after"), *S("after-key")); }

template <class C>
void ExpectAllOrNothing(const char* what, const std::function<void(C&)>& setup, const std::function<void(C&)>& op) {
  int failures = 0;
  for (long k = 0; k < 1000; ++k) {
    C c;
    setup(c);
    const std::vector<std::string> before = Observe(c);
    const bool succeeded = SucceedsWithAllocationFailing(k, [&] { op(c); });
    EXPECT_EQ(c.CheckInvariants(), "") << what << ", allocation " << k << (succeeded ? " succeeded" : " failed");
    if (succeeded) break;
    ++failures;
    EXPECT_EQ(Observe(c), before) << what << ", allocation " << k << " failed";
    // And the collection still works.
    AddProbe(c);
    EXPECT_TRUE(c.Exists(*S("AFTER-KEY")));
  }
  EXPECT_GT(failures, 0) << what << " allocated nothing";
}

void Fill(KestrowStore& c, int n) {
  // Long enough that folding a key allocates.
  for (int i = 1; i <= n; ++i)
    c.Add(*S(("value number " + std::to_string(i)).c_str()), *S(("key number " + std::to_string(i)).c_str()));
}

TEST(StoreOutOfMemory, KestrowMembers) {
  using Op = std::function<void(KestrowStore&)>;
  const Op three = [](KestrowStore& c) { Fill(c, 3); };
  const Op full = [](KestrowStore& c) {  // the item pool is full: the next Add grows it
    c.LetItemInitialSize(3);
    Fill(c, 3);
  };
  const Op empty = [](KestrowStore&) {};
  struct Case {
    const char* what;
    Op setup, op;
  } cases[] = {
      {"first keyed Add", empty, [](KestrowStore& c) { c.Add(*S("x"), *S("a key long enough"), T("tag")); }},
      {"keyed Add before", three,
       [](KestrowStore& c) { c.Add(*S("x"), *S("a key long enough"), T("tag"), *S("key number 2")); }},
      {"Add that grows the first block", [](KestrowStore& c) { Fill(c, 4); }, [](KestrowStore& c) { AddProbe(c); }},
      {"Add that grows the key table", [](KestrowStore& c) { Fill(c, 6); }, [](KestrowStore& c) { AddProbe(c); }},
      {"Add that grows the pool", full,
       [](KestrowStore& c) { c.Add(*S("x"), *S("a key long enough"), T("tag"), *Missing(), *L(1)); }},
      {"Key let", three, [](KestrowStore& c) { c.LetKey(*L(2), T("renamed key of the item")); }},
      {"Key let of a keyless item", [](KestrowStore& c) { c.Add(*S("x")); },
       [](KestrowStore& c) { c.LetKey(*L(1), T("a key for the keyless item")); }},
      {"Item let", three, [](KestrowStore& c) { c.LetItem(*S("key number 1"), *S("a longer value than before")); }},
      {"Tag let", three, [](KestrowStore& c) { c.LetTag(*S("key number 3"), T("a tag")); }},
      {"Move", three, [](KestrowStore& c) { c.Move(*S("key number 1"), *Missing(), *S("key number 3")); }},
      {"Remove", three, [](KestrowStore& c) { c.Remove(*S("key number 2")); }},
      // Keys whose folded form is kept beside them.
      {"Add of a key that folds beyond a-z", three,
       [](KestrowStore& c) { c.Add(*S("x"), *S("clé numéro un"), T("tag"), *L(2)); }},
      {"Key let to a key that folds beyond a-z", three, [](KestrowStore& c) { c.LetKey(*L(3), T("schlüssel")); }},
      {"Key let from a key that folds beyond a-z",
       [](KestrowStore& c) {
         Fill(c, 2);
         c.Add(*S("x"), *S("clé"));
       },
       [](KestrowStore& c) { c.LetKey(*S("CLÉ"), T("a plain key again")); }},
  };
  for (const Case& c : cases) ExpectAllOrNothing<KestrowStore>(c.what, c.setup, c.op);
}

// With the position index kept: its reservations fail before anything changes, in a single leaf
// and in a tree whose leaves split.
TEST(StoreOutOfMemory, KestrowMembersWithThePositionIndex) {
  using Op = std::function<void(KestrowStore&)>;
  const auto indexed = [](int n) {
    return [n](KestrowStore& c) {
      c.IndexPositionsForTesting();
      Fill(c, n);
    };
  };
  const struct {
    const char* what;
    Op setup, op;
  } cases[] = {
      {"first Add", indexed(0), [](KestrowStore& c) { c.Add(*S("x"), *S("a key long enough")); }},
      {"Add at the end", indexed(3), [](KestrowStore& c) { AddProbe(c); }},
      {"Add before", indexed(3), [](KestrowStore& c) { c.Add(*S("x"), *S("a key long enough"), T("tag"), *L(2)); }},
      {"Add that fills a leaf", indexed(63),
       [](KestrowStore& c) { c.Add(*S("x"), *S("a key long enough"), {}, *L(30)); }},
      {"Add that splits a leaf", indexed(64),
       [](KestrowStore& c) { c.Add(*S("x"), *S("a key long enough"), {}, *L(30)); }},
      {"Add into a tree", indexed(300),
       [](KestrowStore& c) { c.Add(*S("x"), *S("a key long enough"), {}, *Missing(), *L(7)); }},
      {"Move in a tree", indexed(300), [](KestrowStore& c) { c.Move(*S("key number 250"), *S("key number 3")); }},
      {"Remove in a tree", indexed(300), [](KestrowStore& c) { c.Remove(*S("key number 150")); }},
  };
  for (const auto& each : cases) ExpectAllOrNothing<KestrowStore>(each.what, each.setup, each.op);
}

// A read that would build the position index and finds no memory for it walks the links instead,
// and a later read builds it.
TEST(StoreOutOfMemory, PositionsWalkWhenTheIndexCannotBeBuilt) {
  KestrowStore c;
  for (int i = 1; i <= 1000; ++i) c.Add(*L(i), *S(("k" + std::to_string(i)).c_str()));
  const Text key = T("k600");
  int32_t position = 0;
  EXPECT_TRUE(SucceedsWithAllocationFailing(0, [&] { position = c.Index(key); }));
  EXPECT_EQ(position, 600);
  EXPECT_FALSE(c.PositionsIndexed());
  int32_t slot = 0;
  EXPECT_TRUE(SucceedsWithAllocationFailing(0, [&] { slot = c.ResolveIndex(*L(400)); }));
  EXPECT_EQ(slot, 400);
  EXPECT_FALSE(c.PositionsIndexed());
  EXPECT_EQ(c.Index(key), 600);
  EXPECT_TRUE(c.PositionsIndexed());
  EXPECT_EQ(c.CheckInvariants(), "");
  // A sort without memory to build the index again gives it up.
  std::vector<int32_t> reversed;
  for (int32_t s = 1000; s >= 1; --s) reversed.push_back(s);
  EXPECT_TRUE(SucceedsWithAllocationFailing(0, [&] { c.Relink(reversed); }));
  EXPECT_FALSE(c.PositionsIndexed());
  EXPECT_EQ(c.Index(key), 401);
  EXPECT_EQ(c.CheckInvariants(), "");
}

// Emptying the collection and the size setters that empty it take no memory, so they cannot
// fail for lack of it.
TEST(StoreOutOfMemory, ResetsTakeNoMemory) {
  using Op = std::function<void(KestrowStore&)>;
  const struct {
    const char* what;
    Op op;
  } cases[] = {
      {"a new collection", [](KestrowStore&) { KestrowStore().Count(); }},
      {"Clear", [](KestrowStore& c) { c.Clear(); }},
      {"HashSize let", [](KestrowStore& c) { c.LetHashSize(100); }},
      {"ItemInitialSize let", [](KestrowStore& c) { c.LetItemInitialSize(100); }},
      {"ChangeSettings",
       [](KestrowStore& c) {
         c.ChangeSettings({.hashSize = 5,
                           .hashLookupChunkSize = 7,
                           .hashLookupInitialSize = 6,
                           .itemChunkSize = 9,
                           .itemInitialSize = 8});
       }},
  };
  for (const auto& each : cases) {
    KestrowStore c;
    Fill(c, 3);
    if (std::string(each.what) != "Clear") c.Clear();
    if (!SucceedsWithAllocationFailing(0, [&] { each.op(c); })) ADD_FAILURE() << each.what << " allocated";
    EXPECT_EQ(c.Count(), 0) << each.what;
    EXPECT_EQ(c.CheckInvariants(), "") << each.what;
  }
}

// Whatever allocation AddTaking fails in, the value and the key stay with the caller, and the
// collection as it was.
TEST(StoreOutOfMemory, AddTakingKeepsItsArguments) {
  using Op = std::function<void(KestrowStore&)>;
  const struct {
    const char* what;
    Op setup;
  } cases[] = {
      {"the key table grows", [](KestrowStore& c) { Fill(c, 6); }},
      {"the pool grows",
       [](KestrowStore& c) {
         c.LetItemInitialSize(3);
         Fill(c, 3);
       }},
  };
  for (const auto& each : cases) {
    int failures = 0;
    for (long k = 0; k < 1000; ++k) {
      KestrowStore c;
      each.setup(c);
      const std::vector<std::string> before = Observe(c);
      host::Variant value = S("a value");
      host::Bstr key(T("a key that folds beyond a-z: clé"));
      const BSTR valueText = value->bstrVal, keyText = key.Get();
      if (SucceedsWithAllocationFailing(k, [&] { c.AddTaking(value, &key, T("tag")); })) {
        EXPECT_EQ(Str(c.Item(*S("A KEY THAT FOLDS BEYOND A-Z: CLÉ"))), "a value") << each.what;
        break;
      }
      ++failures;
      EXPECT_EQ(Observe(c), before) << each.what << ", allocation " << k << " failed";
      EXPECT_EQ(value->bstrVal, valueText) << each.what;
      EXPECT_EQ(key.Get(), keyText) << each.what;
      EXPECT_EQ(c.CheckInvariants(), "") << each.what;
    }
    EXPECT_GT(failures, 0) << each.what << " allocated nothing";
  }
}

TEST(StoreOutOfMemory, CollectionStringAdd) {
  ExpectAllOrNothing<StringStore>(
      "string Add", [](StringStore& c) { c.Add(T("a"), *S("the first key")); },
      [](StringStore& c) { c.Add(T("value"), *S("the second key"), T("tag"), *S("the first key")); });
}

// Growing the key table is optional: without memory for it, adding goes on while the table has
// a free bucket to spare; after that an Add fails with nothing changed.
TEST(StoreOutOfMemory, KeyTableGrowthIsOptional) {
  KestrowStore c;
  for (int i = 1; i <= 6144; ++i) c.Add(*L(i), *S(("k" + std::to_string(i)).c_str()));
  EXPECT_EQ(c.BucketCount(), 8192);  // three quarters full
  gFailNothrow = true;
  c.Add(*L(0), *S("one more"));
  gFailNothrow = false;
  EXPECT_TRUE(c.Exists(*S("one more")));
  EXPECT_EQ(c.BucketCount(), 8192);
  EXPECT_EQ(c.Item(*S("k6144"))->lVal, 6144);
  c.Add(*L(0), *S("and another"));
  EXPECT_EQ(c.BucketCount(), 16384);
  EXPECT_EQ(c.CheckInvariants(), "");

  // A small table filled up to its last free bucket.
  KestrowStore small;
  for (int i = 1; i <= 6; ++i) small.Add(*L(i), *S(("k" + std::to_string(i)).c_str()));
  EXPECT_EQ(small.BucketCount(), 8);
  gFailNothrow = true;
  small.Add(*L(7), *S("k7"));
  try {
    small.Add(*L(8), *S("k8"));
    ADD_FAILURE() << "the last free bucket was taken";
  } catch (const std::bad_alloc&) {
  }
  gFailNothrow = false;
  EXPECT_EQ(small.Count(), 7);
  EXPECT_FALSE(small.Exists(*S("k8")));
  EXPECT_EQ(small.CheckInvariants(), "");
  small.Add(*L(8), *S("k8"));
  EXPECT_EQ(small.BucketCount(), 16);
}

// A table past the size that gets huge pages comes from another allocation path, which fails
// the same way.
TEST(StoreOutOfMemory, LargeKeyTableGrowthIsOptional) {
  KestrowStore c;
  const int32_t full = 131072 / 4 * 3;  // 2 MB of buckets, three quarters full
  for (int32_t i = 1; i <= full; ++i) c.Add(*L(i), *S(("k" + std::to_string(i)).c_str()));
  EXPECT_EQ(c.BucketCount(), 131072);
  gFailNothrow = true;
  c.Add(*L(0), *S("one more"));
  gFailNothrow = false;
  EXPECT_EQ(c.BucketCount(), 131072);
  c.Add(*L(0), *S("and another"));
  EXPECT_EQ(c.BucketCount(), 262144);
  EXPECT_EQ(c.Item(*S("k98304"))->lVal, 98304);
  EXPECT_TRUE(c.Exists(*S("one more")));
  EXPECT_EQ(c.CheckInvariants(), "");
}

}  // namespace
}  // namespace kestrow
