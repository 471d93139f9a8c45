// The key index: the key table from the hashes of folded keys to the slots of the items that own
// them (core/key_table.h), and the folding a key is compared in. A key is folded by upper-casing
// it in the current locale, or kept as it is under MatchCase. A folded key is not kept when it is
// the key with the letters a-z upper-cased and nothing else changed (it folds plainly): it is
// compared against the key itself; the folded forms of the other keys are kept apart, by slot.
//
// A key is registered in two steps: Prepare and Reserve (and ReserveApart) may fail, changing
// nothing; Register cannot. The owner keeps, in each item's record, the hash and the state a
// registration was made with, and gives them back to Unregister.
#pragma once

#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>

#include "core/key_hash.h"
#include "core/key_table.h"
#include "core/pool.h"
#include "host/bstr.h"
#include "host/platform.h"
#include "host/text.h"
#include "host/text_types.h"

namespace kestrow::core {

// Whether an item owns a key registration, and how its folded key is found.
enum KeyState : uint8_t {
  kNoKey = 0,
  // Registered; the folded key is the key with a-z upper-cased (the key itself under MatchCase),
  // so it is compared without being kept.
  kKeyFoldsPlainly = 1,
  // Registered; folding changed more than a-z, and the folded key is kept apart.
  kKeyFoldedApart = 2,
};

// True when folded is key with the letters a-z upper-cased and nothing else changed.
inline bool FoldsPlainly(TextView key, TextView folded) noexcept {
  if (key.size() != folded.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    OLECHAR c = key[i];
    if (static_cast<OLECHAR>(c - u'a') < 26) c = static_cast<OLECHAR>(c - (u'a' - u'A'));
    if (c != folded[i]) return false;
  }
  return true;
}

class KeyIndex {
 public:
  // Folded forms of the keys that do not fold plainly, by slot.
  using ApartKeys = std::unordered_map<int32_t, Text>;

  // What Detach takes out of the index, released when it goes out of scope.
  struct Detached {
    KeyTable table;
    ApartKeys apart;
  };

  // A key in the form it is compared in, with its hash; a short one is folded in place, without
  // an allocation. Under MatchCase it is the key itself, which must then outlive it.
  class Folded {
   public:
    Folded(const KeyIndex& keys, TextView key) {
      if (keys.matchCase_) {
        view_ = key;
      } else if (const size_t n = host::UpperCaseInto(key, room_, kRoom); n <= kRoom) {
        view_ = TextView(room_, n);
      } else {
        own_ = host::UpperCase(key);
        view_ = own_;
      }
      hash_ = keys.HashOf(view_);
    }
    Folded(const Folded&) = delete;
    Folded& operator=(const Folded&) = delete;
    TextView View() const noexcept { return view_; }
    uint32_t Hash() const noexcept { return hash_; }

   private:
    static constexpr size_t kRoom = 40;
    OLECHAR room_[kRoom];
    Text own_;
    TextView view_;
    uint32_t hash_ = 0;
  };

  // A key checked for registration: its hash, how it folds, and for a key that does not fold
  // plainly the record holding its folded form, made before anything changes.
  struct Registration {
    uint32_t hash = 0;
    uint8_t state = kNoKey;
    typename ApartKeys::node_type apart;
  };

  KeyIndex() noexcept = default;
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  const KeyTable& Table() const noexcept { return table_; }
  const ApartKeys& Apart() const noexcept { return apart_; }
  // Logical: registrations in use never pass it.
  int32_t LookupCapacity() const noexcept { return lookupCapacity_; }

  bool MatchCase() const noexcept { return matchCase_; }
  // Only while no key is registered.
  void SetMatchCase(bool matchCase) noexcept { matchCase_ = matchCase; }

  // For tests: every key hashes alike from now on, so that all of them share one run of the
  // key table. Only while no key is registered.
  void CollideForTesting() noexcept { collideKeys_ = true; }

  // Takes every registration out and hands it back, for the caller to release; the index is
  // then empty, with its MatchCase.
  [[nodiscard]] Detached Detach() noexcept {
    Detached old{std::move(table_), std::move(apart_)};
    table_ = KeyTable();
    apart_ = ApartKeys();
    lookupCapacity_ = 0;
    return old;
  }

  uint32_t HashOf(TextView folded) const noexcept {
    return collideKeys_ ? 0x9E3779B9u : static_cast<uint32_t>(HashKey(folded) >> 32);
  }
  // The key as it is compared: upper-cased by the current locale unless MatchCase is set.
  Text Fold(TextView key) const { return matchCase_ ? Text(key) : host::UpperCase(key); }

  // Fetches the key table's bucket for hash, ahead of a search.
  void Prefetch(uint32_t hash) const noexcept { table_.Prefetch(hash); }

  // The slot registered under the folded key, or 0. fetch(slot) is called for each candidate
  // before its key is compared, so that the owner can fetch the record it is about to read.
  template <class Fetch>
  int32_t Find(TextView folded, uint32_t hash, Fetch&& fetch) const noexcept {
    return table_.Find(hash, [&](int32_t slot, BSTR key, bool apart) {
      fetch(slot);
      const TextView text = host::Bstr::View(key);
      if (text.size() != folded.size()) return false;
      if (matchCase_) return text == folded;
      if (apart) return TextView(apart_.find(slot)->second) == folded;
      return FoldsPlainly(text, folded);
    });
  }

  // Prepares the registration of a key not registered yet; changes nothing.
  Registration Prepare(TextView key, const Folded& folded) const {
    Registration r;
    r.hash = folded.Hash();
    if (matchCase_ || FoldsPlainly(key, folded.View())) {
      r.state = kKeyFoldsPlainly;
    } else {
      r.state = kKeyFoldedApart;
      ApartKeys one;
      one.emplace(0, Text(folded.View()));
      r.apart = one.extract(one.begin());
    }
    return r;
  }

  // Makes room for one more key: a registration below the pool's limit and a bucket for it.
  // May throw std::bad_alloc; changes nothing that can be observed.
  void Reserve() {
    if (table_.Keys() >= static_cast<uint32_t>(lookupCapacity_) && lookupCapacity_ >= kMaxPoolCapacity)
      throw std::bad_alloc();
    table_.Reserve();
  }
  void ReserveApart(const Registration& registration) {
    if (registration.state == kKeyFoldedApart) apart_.reserve(apart_.size() + 1);
  }

  // Registers the key for the slot, whose text is key (the string the item is to hold); Reserve
  // and ReserveApart have made room. The logical lookup capacity grows by a step of the given
  // sizes when every registration it allows is in use.
  void Register(int32_t slot, Registration& registration, BSTR key, int32_t initialSize, int32_t chunkSize) noexcept {
    if (table_.Keys() >= static_cast<uint32_t>(lookupCapacity_))
      lookupCapacity_ = GrownCapacity(lookupCapacity_, initialSize, chunkSize);
    if (registration.state == kKeyFoldedApart) {
      registration.apart.key() = slot;
      apart_.insert(std::move(registration.apart));
    }
    table_.Insert(slot, registration.hash, key, registration.state == kKeyFoldedApart);
  }

  // Drops the slot's registration, made with hash and state.
  void Unregister(int32_t slot, uint32_t hash, uint8_t state) noexcept {
    table_.Erase(slot, hash);
    if (state == kKeyFoldedApart) apart_.erase(slot);
  }

 private:
  KeyTable table_;
  ApartKeys apart_;
  int32_t lookupCapacity_ = 0;
  bool matchCase_ = false;
  bool collideKeys_ = false;
};

}  // namespace kestrow::core
