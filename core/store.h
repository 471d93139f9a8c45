// The keyed ordered store behind both collection classes: an item pool whose records form a
// doubly linked list in collection order, a lookup pool of key registrations chained per hash
// bucket, and the bucket table. Every member either succeeds or raises before it changes
// anything (out of memory included).
//
// Traits supplies the item value type (Value) and the source string of the errors (kSource).
//
// Client code can run inside a member: converting an argument reads an object's default
// property, and releasing a value can end an object (its Class_Terminate, a destructor). That
// code may read, change or release this very collection. Every member therefore keeps one rule:
//   1. Convert the arguments first (ConvertIndex, the key's text, copies of values and texts);
//      these are the only steps that can run client code.
//   2. Check and resolve them against the store, with no client code in between. Where an error
//      must be reported before a later conversion (a duplicate key before a bad Before, the item
//      to move before its target), whatever was resolved before that conversion is checked again
//      after it, when that conversion ran client code.
//   3. Change the store with code that cannot fail.
//   4. Release replaced or removed values only once the store is consistent again: a reset
//      detaches the old pools first and releases them last.
// Members that must call client code in the middle of their work (sort, search, save) hold a
// ChangeGuard; while one is alive every changing member raises error 10 and changes nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/index.h"
#include "core/key_hash.h"
#include "core/pool.h"
#include "host/bstr.h"
#include "host/convert.h"
#include "host/text.h"
#include "host/variant.h"

namespace kestrow::core {

// One key registration.
struct LookupEntry {
  Text foldedKey;          // the key as compared: upper-cased unless MatchCase
  uint64_t hash = 0;       // HashKey(foldedKey)
  int32_t itemIndex = 0;   // the item that owns the key; 0 in a free record
  int32_t nextLookup = 0;  // next record of the bucket chain or of the free list
};

// One item.
template <class Value>
struct ItemEntry {
  host::Bstr key;  // as the client gave it, empty when the item has none
  host::Bstr tag;
  int32_t prev = -1;   // previous item; 0 for the first; -1 marks a free record
  int32_t next = 0;    // next item; in a free record, the next free record
  int32_t lookup = 0;  // the registration this item owns, 0 when it owns none
  Value value{};
};

enum : int32_t { kEnumForward = 0, kEnumBackward = 1 };

// Default sizes of a new collection.
inline constexpr int32_t kDefaultHashSize = 2048;
inline constexpr int32_t kDefaultHashLookupInitialSize = 4096;
inline constexpr int32_t kDefaultHashLookupChunkSize = 1024;
inline constexpr int32_t kDefaultItemInitialSize = 1024;
inline constexpr int32_t kDefaultItemChunkSize = 512;
// The bucket table starts with at most this many buckets and doubles, up to HashSize, as keys
// arrive; so a large HashSize costs memory only in proportion to the keys held.
inline constexpr int32_t kInitialBucketLimit = 4096;

// An index argument after conversion: a key, or a 1-based position. Resolving one against the
// store runs no client code.
class IndexArg {
 public:
  static IndexArg OfKey(TextView key) noexcept {
    IndexArg a;
    a.isKey_ = true;
    a.key_ = key;
    return a;
  }
  static IndexArg OfPosition(int32_t position) noexcept {
    IndexArg a;
    a.position_ = position;
    return a;
  }
  bool IsKey() const noexcept { return isKey_; }
  TextView Key() const noexcept { return owned_ ? TextView(ownKey_) : key_; }
  int32_t Position() const noexcept { return position_; }
  // Copies the key text, so that client code run by a later conversion cannot free it.
  void Keep() {
    if (!isKey_ || owned_) return;
    ownKey_ = Text(key_);
    owned_ = true;
  }

 private:
  bool isKey_ = false;
  bool owned_ = false;
  TextView key_;
  Text ownKey_;
  int32_t position_ = 0;
};

template <class Traits>
class KeyedStore {
 public:
  using Value = typename Traits::Value;
  using Record = ItemEntry<Value>;

  KeyedStore() { Detached none = ResetTo(NewTable(InitialBuckets(hashSize_))); }
  KeyedStore(const KeyedStore&) = delete;
  KeyedStore& operator=(const KeyedStore&) = delete;
  ~KeyedStore() {
    // Leave a valid empty store behind while the values are released.
    Detached old{nullptr, lookups_.Detach(), items_.Detach()};
    if (buckets_) std::fill_n(buckets_.get(), bucketCount_, 0);
    EmptyFields();
  }

  // While a guard is alive, every member that would change the items, their order, their keys
  // or the settings raises error 10 and changes nothing.
  class ChangeGuard {
   public:
    explicit ChangeGuard(const KeyedStore& store) noexcept : store_(store) { ++store_.changeGuards_; }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;
    ~ChangeGuard() { --store_.changeGuards_; }

   private:
    const KeyedStore& store_;
  };
  [[nodiscard]] ChangeGuard GuardChanges() const noexcept { return ChangeGuard(*this); }
  bool ChangesGuarded() const noexcept { return changeGuards_ > 0; }

  // ---- Members shared by both collection classes ----

  int32_t Count() const noexcept { return count_; }

  // Empties the collection; sizes, MatchCase and EnumDirection stay.
  void Clear() {
    CheckChangeable();
    Detached old = ResetTo(NewTable(InitialBuckets(hashSize_)));
  }

  bool Exists(const VARIANT& index) const {
    if (const BSTR* key = StringIndex(index)) return FindFolded(Fold(host::Bstr::View(*key))) != 0;
    host::Variant plain;
    const VARIANT& v = PlainIndex(index, plain);
    if (!IsLongIndex(v)) RaiseError(host::kErrTypeMismatch, Traits::kSource);
    const double n = host::ToDouble(v);
    return n >= 1 && n <= count_;
  }

  // The position of the item with this key.
  int32_t Index(TextView key) const {
    int32_t slot = FindKey(Fold(key));
    int32_t position = 1;
    for (int32_t s = firstItem_; s != slot; s = items_[s].next) ++position;
    return position;
  }

  host::Bstr Key(const VARIANT& index) const { return items_[ResolveIndex(index)].key; }

  void LetKey(const VARIANT& index, TextView key) {
    CheckChangeable();
    host::Bstr newKey(key);
    const int32_t slot = ResolveIndex(index);
    Text folded = Fold(newKey.View());
    const uint64_t hash = HashKey(folded);
    if (FindFolded(folded, hash) != 0) RaiseError(host::kErrDuplicateKey, Traits::kSource);
    // When the item owns no registration, the new one may need a new record: get it first.
    if (items_[slot].lookup == 0) ReserveLookup();
    RemoveKey(slot);
    Register(slot, std::move(folded), hash);
    items_[slot].key.Swap(newKey);
  }

  host::Bstr Tag(const VARIANT& index) const { return items_[ResolveIndex(index)].tag; }

  void LetTag(const VARIANT& index, TextView tag) {
    CheckChangeable();
    host::Bstr copy(tag);
    const int32_t slot = ResolveIndex(index);
    items_[slot].tag.Swap(copy);
  }

  void Move(const VARIANT& index, const VARIANT& before = MissingArgument(), const VARIANT& after = MissingArgument()) {
    CheckChangeable();
    IndexArg item = ConvertIndex(index);
    int32_t a = Resolve(item);
    const bool hasBefore = !host::IsMissing(before);
    const bool hasAfter = !host::IsMissing(after);
    if (hasBefore == hasAfter) RaiseError(host::kErrInvalidCall, Traits::kSource);
    const VARIANT& target = hasBefore ? before : after;
    const bool callsOut = host::IsObject(target);
    if (callsOut) item.Keep();
    const IndexArg to = ConvertIndex(target);
    // The target's default property may have changed the collection: find the item again.
    if (callsOut) a = Resolve(item);
    const int32_t b = Resolve(to);
    if (a == b) return;
    Unlink(a);
    if (hasBefore) {
      LinkBefore(a, b);
    } else {
      LinkAfter(a, b);
    }
  }

  void Remove(const VARIANT& index) {
    CheckChangeable();
    const int32_t slot = ResolveIndex(index);
    RemoveKey(slot);
    Unlink(slot);
    // Release what the record held, then put it on the head of the free list.
    Record freed = std::move(items_[slot]);
    Record& item = items_[slot];
    item = Record{};
    item.next = freeItem_;
    item.prev = -1;
    freeItem_ = slot;
    --count_;
    if (count_ == 0) lastItem_ = 0;
    // freed goes last, with the store consistent.
  }

  bool MatchCase() const noexcept { return matchCase_; }

  void LetMatchCase(bool matchCase) {
    CheckChangeable();
    if (matchCase == matchCase_) return;
    if (count_ > 0) RaiseError(kErrMatchCaseLocked, Traits::kSource);
    matchCase_ = matchCase;
  }

  int32_t EnumDirection() const noexcept { return enumDirection_; }

  void LetEnumDirection(int32_t direction) {
    CheckChangeable();
    if (direction == enumDirection_) return;
    if (direction < kEnumForward || direction > kEnumBackward) RaiseError(host::kErrInvalidCall, Traits::kSource);
    enumDirection_ = direction;
  }

  // ---- Settings ----

  int32_t HashSize() const noexcept { return hashSize_; }
  int32_t HashLookupInitialSize() const noexcept { return lookupInitialSize_; }
  int32_t HashLookupChunkSize() const noexcept { return lookupChunkSize_; }
  int32_t ItemInitialSize() const noexcept { return itemInitialSize_; }
  int32_t ItemChunkSize() const noexcept { return itemChunkSize_; }

  void LetHashSize(int32_t size) {
    CheckChangeable();
    if (size == hashSize_) return;
    if (count_ > 0) RaiseError(kErrHashSizeLocked, Traits::kSource);
    CheckSize(size);
    std::unique_ptr<int32_t[]> table = NewTable(InitialBuckets(size));
    hashSize_ = size;
    Detached old = ResetTo(std::move(table));
  }
  void LetHashLookupInitialSize(int32_t size) { LetInitialSize(lookupInitialSize_, size); }
  void LetItemInitialSize(int32_t size) { LetInitialSize(itemInitialSize_, size); }
  void LetHashLookupChunkSize(int32_t size) { LetChunkSize(lookupChunkSize_, size); }
  void LetItemChunkSize(int32_t size) { LetChunkSize(itemChunkSize_, size); }

  // Applies several sizes at once; -1 leaves a size alone. Sizes are checked and stored one by
  // one in the order HashSize, HashLookupInitialSize, HashLookupChunkSize, ItemChunkSize,
  // ItemInitialSize; a failure leaves the earlier ones stored. Clears at most once, at the end.
  void ChangeSettings(int32_t hashSize = -1, int32_t lookupInitialSize = -1, int32_t lookupChunkSize = -1,
                      int32_t itemInitialSize = -1, int32_t itemChunkSize = -1) {
    CheckChangeable();
    bool rebuild = false;
    if (hashSize != -1 && hashSize != hashSize_) {
      StoreHashSize(hashSize);
      rebuild = true;
    }
    if (lookupInitialSize != -1 && lookupInitialSize != lookupInitialSize_) {
      CheckSize(lookupInitialSize);
      lookupInitialSize_ = lookupInitialSize;
      rebuild = true;
    }
    if (lookupChunkSize != -1 && lookupChunkSize != lookupChunkSize_) {
      CheckSize(lookupChunkSize);
      lookupChunkSize_ = lookupChunkSize;
    }
    if (itemChunkSize != -1 && itemChunkSize != itemChunkSize_) {
      CheckSize(itemChunkSize);
      itemChunkSize_ = itemChunkSize;
    }
    if (itemInitialSize != -1 && itemInitialSize != itemInitialSize_) {
      CheckSize(itemInitialSize);
      itemInitialSize_ = itemInitialSize;
      rebuild = true;
    }
    if (rebuild && count_ == 0) {
      Detached old = ResetTo(NewTable(InitialBuckets(hashSize_)));
    }
  }

  // ---- The store, for the members built on it (enumeration, sort, persistence) ----

  int32_t FirstItem() const noexcept { return count_ == 0 ? 0 : firstItem_; }
  int32_t LastItem() const noexcept { return lastItem_; }
  int32_t ItemCapacity() const noexcept { return items_.Capacity(); }
  int32_t LookupCapacity() const noexcept { return lookups_.Capacity(); }
  int32_t BucketCount() const noexcept { return bucketCount_; }
  // Slots 1..BackedItems() can be read; the others have never held an item.
  int32_t BackedItems() const noexcept { return items_.Backed(); }
  const Record& ItemAt(int32_t slot) const noexcept { return items_[slot]; }
  // True when the item owns a key registration (the empty key included).
  bool HasKey(int32_t slot) const noexcept { return items_[slot].lookup != 0; }
  // Visits every item in collection order: visit(slot, record).
  template <class Visit>
  void VisitInOrder(Visit&& visit) const {
    int32_t slot = firstItem_;
    for (int32_t i = 0; i < count_; ++i) {
      const Record& item = items_[slot];
      const int32_t next = item.next;
      visit(slot, item);
      slot = next;
    }
  }
  // Puts the items into the order of slots, a permutation of the slots in use. The last item
  // keeps the link to the free list that the old last item had.
  void Relink(std::span<const int32_t> slots) noexcept {
    if (slots.empty()) return;
    const int32_t freeLink = items_[lastItem_].next;
    int32_t previous = 0;
    for (const int32_t slot : slots) {
      Record& item = items_[slot];
      item.prev = previous;
      if (previous == 0) {
        firstItem_ = slot;
      } else {
        items_[previous].next = slot;
      }
      previous = slot;
    }
    items_[previous].next = freeLink;
    lastItem_ = previous;
  }
  // The sort state: the sign and compare method of the last sort that set them (0 and 0 until
  // then), kept for the life of the object.
  int16_t SortSign() const noexcept { return sortSign_; }
  int32_t SortCompareMethod() const noexcept { return sortCompareMethod_; }
  void SetSortState(int16_t sign, int32_t compareMethod) noexcept {
    sortSign_ = sign;
    sortCompareMethod_ = compareMethod;
  }

  // Converts an index argument: a string is a key; anything else must be a number usable as a
  // position (13 otherwise). An object is read through its default property, once: that is
  // client code, so it happens before anything is resolved.
  static IndexArg ConvertIndex(const VARIANT& index) {
    if (const BSTR* key = StringIndex(index)) return IndexArg::OfKey(host::Bstr::View(*key));
    host::Variant plain;
    const VARIANT& v = PlainIndex(index, plain);
    if (!IsLongIndex(v)) RaiseError(host::kErrTypeMismatch, Traits::kSource);
    return IndexArg::OfPosition(host::ToLong(v));
  }
  // The slot a converted index names; raises 8001. Runs no client code.
  int32_t Resolve(const IndexArg& index) const {
    return index.IsKey() ? FindKey(Fold(index.Key())) : ItemAtPosition(index.Position());
  }
  // The slot the index names; raises 13 or 8001.
  int32_t ResolveIndex(const VARIANT& index) const { return Resolve(ConvertIndex(index)); }

  // The first break of the store's invariants that it finds, or an empty string: the order
  // links in both directions, the free list, the key registrations and their chains.
  std::string CheckInvariants() const;
  // The slot of the n-th item; raises 8001 with n outside 1..Count.
  int32_t ItemAtPosition(int32_t n) const {
    if (n < 1 || n > count_) RaiseError(kErrItemNotFound, Traits::kSource, {n});
    int32_t slot;
    if (n > count_ / 2) {
      slot = lastItem_;
      for (int32_t i = count_; i > n; --i) slot = items_[slot].prev;
    } else {
      slot = firstItem_;
      for (int32_t i = 1; i < n; ++i) slot = items_[slot].next;
    }
    return slot;
  }
  // The key as it is compared: upper-cased by the current locale unless MatchCase is set.
  Text Fold(TextView key) const { return matchCase_ ? Text(key) : host::UpperCase(key); }
  // The slot of the item with this folded key; raises 8001 with the folded key.
  int32_t FindKey(const Text& folded) const {
    const int32_t slot = FindFolded(folded);
    if (slot == 0) RaiseError(kErrItemNotFound, Traits::kSource, {TextView(folded)});
    return slot;
  }

 protected:
  const Value& ValueAt(const VARIANT& index) const { return items_[ResolveIndex(index)].value; }

  // Adds an item. makeValue() returns the stored copy of the value; it runs after the
  // arguments have been checked and before anything changes.
  template <class MakeValue>
  void AddItem(MakeValue&& makeValue, const VARIANT& key, TextView tag, const VARIANT& before, const VARIANT& after) {
    CheckChangeable();
    const bool hasBefore = !host::IsMissing(before);
    const bool hasAfter = !host::IsMissing(after);
    if (hasBefore && hasAfter) RaiseError(host::kErrInvalidCall, Traits::kSource);
    const bool hasKey = !host::IsMissing(key);
    host::Bstr keyText;
    Text folded;
    uint64_t hash = 0;
    if (hasKey) {
      const BSTR* text = StringIndex(key);
      keyText = text != nullptr ? host::Bstr(host::Bstr::View(*text)) : host::Bstr(host::ValueToText(key));
      folded = Fold(keyText.View());
      hash = HashKey(folded);
      if (FindFolded(folded, hash) != 0) RaiseError(host::kErrDuplicateKey, Traits::kSource);
    }
    Value value = makeValue();
    host::Bstr tagCopy = tag.empty() ? host::Bstr() : host::Bstr(tag);
    int32_t target = 0;
    if (hasBefore || hasAfter) {
      const VARIANT& position = hasBefore ? before : after;
      const IndexArg arg = ConvertIndex(position);
      if (hasKey && host::IsObject(position)) {
        // Its default property may have added the key, or changed MatchCase on an emptied
        // collection: check the key again.
        folded = Fold(keyText.View());
        hash = HashKey(folded);
        if (FindFolded(folded, hash) != 0) RaiseError(host::kErrDuplicateKey, Traits::kSource);
      }
      target = Resolve(arg);
    }

    if (hasKey) ReserveLookup();
    ReserveItem();

    // Nothing below can fail.
    const int32_t slot = TakeItem();
    if (hasBefore) {
      LinkBefore(slot, target);
    } else if (hasAfter) {
      LinkAfter(slot, target);
    } else {
      LinkLast(slot);
    }
    Record& item = items_[slot];
    item.value = std::move(value);
    item.tag = std::move(tagCopy);
    ++count_;
    if (hasKey) {
      Register(slot, std::move(folded), hash);
      item.key = std::move(keyText);
    }
  }

  // Replaces an item's value with makeValue(), made before anything changes.
  // The old value is released last, with the store consistent.
  template <class MakeValue>
  void ReplaceValue(const VARIANT& index, MakeValue&& makeValue) {
    CheckChangeable();
    Value value = makeValue();
    const int32_t slot = ResolveIndex(index);
    using std::swap;
    swap(items_[slot].value, value);
  }

 private:
  // What a reset takes out of the store, released when it goes out of scope: after the store
  // has become a valid empty one.
  struct Detached {
    std::unique_ptr<int32_t[]> buckets;
    Pool<LookupEntry> lookups;
    Pool<Record> items;
  };

  void CheckChangeable() const {
    if (changeGuards_ > 0) RaiseError(host::kErrArrayLocked, Traits::kSource);
  }

  // The index itself, or for an object its default value (client code), which plain keeps; the
  // object's own errors make the index unusable (13), as the numeric test has it.
  static const VARIANT& PlainIndex(const VARIANT& index, host::Variant& plain) {
    if (!host::IsObject(index)) return index;
    try {
      plain = host::PlainValue(index);
    } catch (const host::Error&) {
      RaiseError(host::kErrTypeMismatch, Traits::kSource);
    }
    return *plain;
  }

  static int32_t InitialBuckets(int32_t hashSize) noexcept { return std::min(hashSize, kInitialBucketLimit); }

  static std::unique_ptr<int32_t[]> NewTable(int32_t buckets) {
    return std::make_unique<int32_t[]>(static_cast<size_t>(buckets));
  }

  void CheckSize(int32_t size) const {
    if (size <= 0) RaiseError(host::kErrInvalidCall, Traits::kSource);
  }

  // Checks and stores a new HashSize together with a table for it, so that the table always
  // fits the size reported, even when a later step of ChangeSettings fails.
  void StoreHashSize(int32_t size) {
    if (count_ > 0) RaiseError(kErrHashSizeLocked, Traits::kSource);
    CheckSize(size);
    std::unique_ptr<int32_t[]> table = NewTable(InitialBuckets(size));
    // With no items there are no registrations to carry over.
    buckets_ = std::move(table);
    bucketCount_ = InitialBuckets(size);
    hashSize_ = size;
  }

  void LetInitialSize(int32_t& field, int32_t size) {
    CheckChangeable();
    if (size == field) return;
    CheckSize(size);
    if (count_ == 0) {
      std::unique_ptr<int32_t[]> table = NewTable(InitialBuckets(hashSize_));
      field = size;
      Detached old = ResetTo(std::move(table));
    } else {
      field = size;
    }
  }

  void LetChunkSize(int32_t& field, int32_t size) {
    CheckChangeable();
    if (size == field) return;
    CheckSize(size);
    field = size;
  }

  // Starts again with the given (empty) bucket table for HashSize and hands back the old pools,
  // for the caller to release once this returns: their values' release may run client code,
  // which then finds a valid empty collection.
  [[nodiscard]] Detached ResetTo(std::unique_ptr<int32_t[]> table) noexcept {
    Detached old{std::move(buckets_), lookups_.Detach(), items_.Detach()};
    buckets_ = std::move(table);
    EmptyFields();
    bucketCount_ = InitialBuckets(hashSize_);
    return old;
  }

  void EmptyFields() noexcept {
    firstItem_ = lastItem_ = 0;
    freeLookup_ = freeItem_ = 0;
    count_ = 0;
    keyCount_ = 0;
  }

  uint32_t BucketFor(uint64_t hash) const noexcept { return BucketOf(hash, static_cast<uint32_t>(bucketCount_)); }

  int32_t FindFolded(TextView folded) const { return FindFolded(folded, HashKey(folded)); }

  // The item registered under the folded key, or 0.
  int32_t FindFolded(TextView folded, uint64_t hash) const noexcept {
    for (int32_t e = buckets_[BucketFor(hash)]; e != 0;) {
      const LookupEntry& entry = lookups_[e];
      if (entry.hash == hash && TextView(entry.foldedKey) == folded) return entry.itemIndex;
      e = entry.nextLookup;
    }
    return 0;
  }

  // Makes sure the record the next take hands out has storage: the head of the free list, or
  // the first record of the pool's next growth. May throw std::bad_alloc; changes nothing that
  // can be observed, so the pool's capacity grows only when the record is taken.
  template <class Record>
  static void Reserve(Pool<Record>& pool, int32_t head) {
    if (head != 0) {
      pool.Reserve(head);
      return;
    }
    if (pool.Capacity() >= kMaxPoolCapacity) throw std::bad_alloc();
    pool.Reserve(pool.Capacity() + 1);
  }
  void ReserveLookup() { Reserve(lookups_, freeLookup_); }
  void ReserveItem() { Reserve(items_, freeItem_); }

  // Takes the head of a free list (after Reserve), growing the pool by one step when the list
  // is empty. A record that has never been used links on to the next slot, up to the end of
  // the pool.
  template <class Record, class NextOf>
  static int32_t Take(Pool<Record>& pool, int32_t& head, int32_t initialSize, int32_t chunkSize,
                      NextOf nextOf) noexcept {
    if (head == 0) head = pool.Grow(initialSize, chunkSize);  // below the limit: Reserve checked
    const int32_t slot = head;
    if (pool.IsBacked(slot)) {
      head = nextOf(pool[slot]);
    } else {
      pool.Back(slot);
      head = slot < pool.Capacity() ? slot + 1 : 0;
    }
    return slot;
  }

  int32_t TakeItem() noexcept {
    return Take(items_, freeItem_, itemInitialSize_, itemChunkSize_, [](const Record& r) { return r.next; });
  }

  int32_t TakeLookup() noexcept {
    return Take(lookups_, freeLookup_, lookupInitialSize_, lookupChunkSize_,
                [](const LookupEntry& r) { return r.nextLookup; });
  }

  // Registers the folded key for the item (a lookup record has been reserved) and appends the
  // registration at the tail of its bucket chain.
  void Register(int32_t slot, Text folded, uint64_t hash) noexcept {
    const int32_t e = TakeLookup();
    LookupEntry& entry = lookups_[e];
    entry.foldedKey = std::move(folded);
    entry.hash = hash;
    entry.itemIndex = slot;
    entry.nextLookup = 0;
    int32_t* link = &buckets_[BucketFor(hash)];
    while (*link != 0) link = &lookups_[*link].nextLookup;
    *link = e;
    items_[slot].lookup = e;
    ++keyCount_;
    GrowBucketsIfCrowded();
  }

  // Drops the registration that the item owns, if any; a registration owned by another item
  // (the empty key on a keyless item) is never touched.
  void RemoveKey(int32_t slot) noexcept {
    const int32_t e = items_[slot].lookup;
    if (e == 0) return;
    int32_t* link = &buckets_[BucketFor(lookups_[e].hash)];
    while (*link != e) link = &lookups_[*link].nextLookup;
    *link = lookups_[e].nextLookup;
    LookupEntry& entry = lookups_[e];
    entry.foldedKey = Text();
    entry.hash = 0;
    entry.itemIndex = 0;
    entry.nextLookup = freeLookup_;
    freeLookup_ = e;
    items_[slot].lookup = 0;
    --keyCount_;
  }

  // Doubles the bucket count, up to HashSize, once the keys outnumber the buckets. Growth is an
  // optimisation: without memory for it the table simply stays as it is.
  void GrowBucketsIfCrowded() noexcept {
    if (keyCount_ <= bucketCount_ || bucketCount_ >= hashSize_) return;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(int64_t{bucketCount_} * 2, hashSize_));
    std::unique_ptr<int32_t[]> table(new (std::nothrow) int32_t[static_cast<size_t>(count)]());
    if (!table) return;
    bucketCount_ = count;
    // Each registration moves to the head of its new chain; the order within a chain is free.
    for (int32_t e = 1; e <= lookups_.Backed(); ++e) {
      LookupEntry& entry = lookups_[e];
      if (entry.itemIndex == 0) continue;
      int32_t& head = table[BucketFor(entry.hash)];
      entry.nextLookup = head;
      head = e;
    }
    buckets_ = std::move(table);
  }

  void LinkLast(int32_t slot) noexcept {
    Record& item = items_[slot];
    if (count_ == 0) {
      firstItem_ = slot;
      item.prev = 0;
    } else {
      items_[lastItem_].next = slot;
      item.prev = lastItem_;
    }
    lastItem_ = slot;
    item.next = freeItem_;
  }

  void LinkBefore(int32_t slot, int32_t b) noexcept {
    Record& item = items_[slot];
    item.prev = items_[b].prev;
    item.next = b;
    if (b == firstItem_) {
      firstItem_ = slot;
    } else {
      items_[item.prev].next = slot;
    }
    items_[b].prev = slot;
    items_[firstItem_].prev = 0;
    items_[lastItem_].next = freeItem_;
  }

  void LinkAfter(int32_t slot, int32_t b) noexcept {
    Record& item = items_[slot];
    item.prev = b;
    item.next = items_[b].next;
    if (b == lastItem_) {
      lastItem_ = slot;
    } else {
      items_[item.next].prev = slot;
    }
    items_[b].next = slot;
    items_[firstItem_].prev = 0;
    items_[lastItem_].next = freeItem_;
  }

  // Takes the item out of the order; its own links are left for the caller to overwrite.
  void Unlink(int32_t slot) noexcept {
    const Record& item = items_[slot];
    if (slot == firstItem_) {
      firstItem_ = item.next;
    } else {
      items_[item.prev].next = item.next;
    }
    if (slot == lastItem_) {
      lastItem_ = item.prev;
    } else {
      items_[item.next].prev = item.prev;
    }
  }

  std::unique_ptr<int32_t[]> buckets_;
  Pool<LookupEntry> lookups_;
  Pool<Record> items_;
  int32_t firstItem_ = 0;
  int32_t lastItem_ = 0;
  int32_t freeLookup_ = 0;
  int32_t freeItem_ = 0;
  int32_t hashSize_ = kDefaultHashSize;
  int32_t lookupInitialSize_ = kDefaultHashLookupInitialSize;
  int32_t lookupChunkSize_ = kDefaultHashLookupChunkSize;
  int32_t itemInitialSize_ = kDefaultItemInitialSize;
  int32_t itemChunkSize_ = kDefaultItemChunkSize;
  int32_t count_ = 0;
  int32_t enumDirection_ = kEnumForward;
  bool matchCase_ = false;
  int32_t bucketCount_ = 0;
  int32_t keyCount_ = 0;
  int16_t sortSign_ = 0;
  int32_t sortCompareMethod_ = 0;
  mutable int32_t changeGuards_ = 0;
};

template <class Traits>
std::string KeyedStore<Traits>::CheckInvariants() const {
  if (count_ < 0 || count_ > items_.Backed()) return "count out of range";
  if (count_ == 0 && lastItem_ != 0) return "empty with a last item";
  // Forwards from the first item, then backwards from the last.
  std::vector<char> seen(static_cast<size_t>(items_.Backed()) + 1, 0);
  int32_t slot = firstItem_;
  int32_t previous = 0;
  int32_t keyed = 0;
  for (int32_t i = 0; i < count_; ++i) {
    if (!items_.IsBacked(slot)) return "order link to an unused slot";
    if (seen[slot]) return "order visits a slot twice";
    seen[slot] = 1;
    const Record& item = items_[slot];
    if (item.prev != previous) return "back link does not match";
    if (item.lookup != 0) {
      ++keyed;
      if (!lookups_.IsBacked(item.lookup)) return "item owns an unused registration";
      const LookupEntry& entry = lookups_[item.lookup];
      if (entry.itemIndex != slot) return "registration names another item";
      if (TextView(entry.foldedKey) != Fold(item.key.View())) return "registration does not match the key";
      if (entry.hash != HashKey(entry.foldedKey)) return "registration hash is stale";
      if (FindFolded(entry.foldedKey) != slot) return "registration not reachable from its bucket";
    } else if (!item.key.Empty()) {
      return "keyed item without a registration";
    }
    previous = slot;
    slot = item.next;
  }
  if (count_ > 0) {
    if (lastItem_ != previous) return "last item does not match the order";
    if (slot != 0 && items_.IsBacked(slot) && items_[slot].prev != -1) return "last item links to an item in use";
  }
  if (keyed != keyCount_) return "key count does not match";
  int32_t free = 0;
  for (int32_t s = 1; s <= items_.Backed(); ++s) {
    if (seen[s]) continue;
    const Record& item = items_[s];
    if (item.prev != -1 || !item.key.Empty() || !item.tag.Empty() || item.lookup != 0) return "free record not empty";
    ++free;
  }
  int32_t onList = 0;
  for (int32_t s = freeItem_; s != 0 && items_.IsBacked(s) && onList <= free; s = items_[s].next) ++onList;
  if (onList > free) return "free list has a cycle";
  int32_t registrations = 0;
  for (int32_t e = 1; e <= lookups_.Backed(); ++e)
    if (lookups_[e].itemIndex != 0) ++registrations;
  if (registrations != keyCount_) return "stray registrations";
  return std::string();
}

}  // namespace kestrow::core
