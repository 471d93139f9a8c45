// Drives a collection and a plain reference model of it with the same operations, taken from a
// stream of choices, and reports the first difference: results, raised error codes, order, keys,
// tags. Used by a seeded test and by the fuzz target store_model_fuzz.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/kestrow.h"
#include "host/error.h"
#include "host/variant.h"
#include "test_stores.h"

namespace kestrow::testing {

// Supplies the choices: the fuzzer's bytes, or a seeded generator.
class Choices {
 public:
  virtual ~Choices() = default;
  virtual uint32_t Next(uint32_t bound) = 0;  // 0..bound-1
  virtual bool Done() const = 0;
};

// The store of CKestrow with a position index of small nodes, so that a few dozen items make a
// tree of several levels that splits, borrows and merges.
struct SmallIndexTraits : KestrowTraits {
  using OrderIndex = core::BasicOrderIndex<4, 4>;
};
using SmallIndexStore = core::KeyedStore<SmallIndexTraits>;

template <class Store>
class BasicStoreModel {
 public:
  // collideKeys: every key hashes alike, so that all keys share one run of the key table.
  // indexPositions: the position index is kept from the first item and asked for every
  // position that is not the first, the last or the cursor's.
  BasicStoreModel(Choices& choices, int32_t hashSize, bool collideKeys = false, bool indexPositions = false)
      : choices_(choices) {
    c_.LetHashSize(hashSize);
    if (collideKeys) c_.CollideKeysForTesting();
    if (indexPositions) c_.IndexPositionsForTesting();
  }

  // Runs operations until the choices run out or a difference is found; returns the first
  // difference, or an empty string.
  std::string Run(size_t maxSteps) {
    for (size_t step = 0; step < maxSteps && !choices_.Done(); ++step) {
      std::string difference = Step();
      if (difference.empty()) difference = Compare();
      if (difference.empty()) difference = c_.CheckInvariants();
      if (!difference.empty()) return "step " + std::to_string(step) + ": " + difference;
    }
    return std::string();
  }

 private:
  struct Entry {
    std::optional<std::string> key;  // as given
    std::string value;
    std::string tag;
  };

  // A small alphabet in both cases, so keys collide, repeat and differ only in case; a few fold
  // beyond a-z.
  std::string RandomKey() {
    static const char* const keys[] = {"a",    "A", "b", "ab", "AB",  "aB",  "key", "KEY1",
                                       "key1", "x", "",  "2",  "clé", "CLÉ", "é",   "Clé"};
    return keys[choices_.Next(16)];
  }

  static std::string Fold(const std::string& key) {
    std::string f = key;
    for (char& c : f)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // é (C3 A9) folds to É (C3 89).
    for (size_t i = 0; i + 1 < f.size(); ++i)
      if (f[i] == '\xC3' && f[i + 1] == '\xA9') f[i + 1] = '\x89';
    return f;
  }

  int FindKey(const std::string& key) const {
    for (size_t i = 0; i < model_.size(); ++i)
      if (model_[i].key && Fold(*model_[i].key) == Fold(key)) return static_cast<int>(i);
    return -1;
  }

  // An index argument: a key (present or not) or a position (in range or not).
  struct Index {
    host::Variant arg;
    int resolved;  // model position, or -1 for "not found"
  };
  Index RandomIndex() {
    if (choices_.Next(2) == 0) {
      const std::string key = RandomKey();
      return {host::Variant::String(FromUtf8(key)), FindKey(key)};
    }
    const int n = static_cast<int>(choices_.Next(static_cast<uint32_t>(model_.size()) + 2));  // 0..Count+1
    return {host::Variant::Long(n), n >= 1 && n <= static_cast<int>(model_.size()) ? n - 1 : -1};
  }

  // Runs call on the collection; returns the collection error code it raised (0 for none).
  template <class Call>
  static int32_t Code(Call&& call) {
    try {
      call();
      return 0;
    } catch (const host::Error& e) {
      return static_cast<int32_t>(static_cast<uint32_t>(e.Number()) & 0xFFFF);
    }
  }

  static std::string Expect(const char* what, int32_t got, int32_t wanted) {
    if (got == wanted) return std::string();
    return std::string(what) + ": error " + std::to_string(got) + ", expected " + std::to_string(wanted);
  }

  std::string Step() {
    switch (choices_.Next(13)) {
      case 0:
      case 1:
      case 2: {  // Add
        const std::string value = "v" + std::to_string(counter_++);
        const bool hasKey = choices_.Next(3) != 0;
        const std::string key = hasKey ? RandomKey() : std::string();
        const uint32_t where = choices_.Next(3);  // end, before, after
        Index target{host::Variant::Missing(), 0};
        if (where != 0) target = RandomIndex();
        int32_t wanted = 0;
        if (hasKey && FindKey(key) >= 0) {
          wanted = 457;
        } else if (where != 0 && target.resolved < 0) {
          wanted = 8001;
        }
        const host::Variant keyArg = hasKey ? host::Variant::String(FromUtf8(key)) : host::Variant::Missing();
        const host::Variant missing = host::Variant::Missing();
        const int32_t got = Code([&] {
          c_.Add(*host::Variant::String(FromUtf8(value)), *keyArg, FromUtf8("t" + value),
                 where == 1 ? *target.arg : *missing, where == 2 ? *target.arg : *missing);
        });
        if (wanted == 0) {
          Entry e{hasKey ? std::optional<std::string>(key) : std::nullopt, value, "t" + value};
          const auto at = where == 0 ? model_.size() : static_cast<size_t>(target.resolved) + (where == 2 ? 1 : 0);
          model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(at), e);
        }
        return Expect("Add", got, wanted);
      }
      case 3: {  // Remove
        Index index = RandomIndex();
        const int32_t got = Code([&] { c_.Remove(*index.arg); });
        if (index.resolved >= 0) model_.erase(model_.begin() + index.resolved);
        return Expect("Remove", got, index.resolved >= 0 ? 0 : 8001);
      }
      case 4: {  // Move
        Index index = RandomIndex();
        const uint32_t how = choices_.Next(4);  // neither, before, after, both
        Index target = RandomIndex();
        const host::Variant missing = host::Variant::Missing();
        int32_t wanted = 0;
        if (index.resolved < 0) {
          wanted = 8001;
        } else if (how == 0 || how == 3) {
          wanted = 5;
        } else if (target.resolved < 0) {
          wanted = 8001;
        }
        const int32_t got = Code([&] {
          c_.Move(*index.arg, how == 1 || how == 3 ? *target.arg : *missing, how >= 2 ? *target.arg : *missing);
        });
        if (wanted == 0 && index.resolved != target.resolved) {
          const Entry moved = model_[static_cast<size_t>(index.resolved)];
          const Entry anchor = model_[static_cast<size_t>(target.resolved)];
          model_.erase(model_.begin() + index.resolved);
          auto at = std::find_if(model_.begin(), model_.end(), [&](const Entry& e) { return e.value == anchor.value; });
          model_.insert(how == 1 ? at : at + 1, moved);
        }
        return Expect("Move", got, wanted);
      }
      case 5: {  // Key let
        Index index = RandomIndex();
        const std::string key = RandomKey();
        int32_t wanted = index.resolved < 0 ? 8001 : (FindKey(key) >= 0 ? 457 : 0);
        const int32_t got = Code([&] { c_.LetKey(*index.arg, FromUtf8(key)); });
        if (wanted == 0) model_[static_cast<size_t>(index.resolved)].key = key;
        return Expect("Key let", got, wanted);
      }
      case 6: {  // Item and Tag let
        Index index = RandomIndex();
        const std::string value = "w" + std::to_string(counter_++);
        const int32_t got = Code([&] {
          c_.LetItem(*index.arg, *host::Variant::String(FromUtf8(value)));
          c_.LetTag(*index.arg, FromUtf8("t" + value));
        });
        if (index.resolved >= 0) {
          model_[static_cast<size_t>(index.resolved)].value = value;
          model_[static_cast<size_t>(index.resolved)].tag = "t" + value;
        }
        return Expect("Item let", got, index.resolved >= 0 ? 0 : 8001);
      }
      case 7: {  // Exists and Index
        const std::string key = RandomKey();
        const bool exists = c_.Exists(*host::Variant::String(FromUtf8(key)));
        if (exists != (FindKey(key) >= 0)) return "Exists(" + key + ") is " + (exists ? "true" : "false");
        int32_t position = 0;
        const int32_t got = Code([&] { position = c_.Index(FromUtf8(key)); });
        if (got == 0 && position != FindKey(key) + 1) return "Index(" + key + ") is " + std::to_string(position);
        return Expect("Index", got, FindKey(key) >= 0 ? 0 : 8001);
      }
      case 9: {  // a run of positions read one after another, forwards or backwards, as a loop does
        if (model_.empty()) return std::string();
        const int size = static_cast<int>(model_.size());
        const int from = static_cast<int>(choices_.Next(static_cast<uint32_t>(size))) + 1;
        const int length = static_cast<int>(choices_.Next(static_cast<uint32_t>(size))) + 1;
        const int step = choices_.Next(2) == 0 ? 1 : -1;
        for (int i = 0, p = from; i < length && p >= 1 && p <= size; ++i, p += step) {
          const std::string value = ToUtf8(host::Bstr::View(c_.Item(*host::Variant::Long(p))->bstrVal));
          if (value != model_[static_cast<size_t>(p - 1)].value)
            return "position " + std::to_string(p) + " reads " + value + " in a run";
        }
        return std::string();
      }
      case 10: {  // a loop that removes some items as it goes by position
        int p = 1;
        while (p <= static_cast<int>(model_.size())) {
          if (choices_.Next(3) == 0) {
            const int32_t got = Code([&] { c_.Remove(*host::Variant::Long(p)); });
            if (got != 0) return Expect("Remove in a loop", got, 0);
            model_.erase(model_.begin() + (p - 1));
          } else {
            const std::string value = ToUtf8(host::Bstr::View(c_.Item(*host::Variant::Long(p))->bstrVal));
            if (value != model_[static_cast<size_t>(p - 1)].value)
              return "position " + std::to_string(p) + " reads " + value + " in a removing loop";
            ++p;
          }
        }
        return std::string();
      }
      case 8: {  // a sort: the items put in another order, reversed or shuffled
        if (model_.empty()) return std::string();
        std::vector<int32_t> slots;
        c_.VisitInOrder([&slots](int32_t slot, const auto&) { slots.push_back(slot); });
        std::vector<size_t> order(model_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (choices_.Next(2) == 0) {
          std::reverse(order.begin(), order.end());
        } else {
          for (size_t i = order.size() - 1; i > 0; --i)
            std::swap(order[i], order[choices_.Next(static_cast<uint32_t>(i + 1))]);
        }
        std::vector<int32_t> sortedSlots;
        std::vector<Entry> sorted;
        for (size_t i : order) {
          sortedSlots.push_back(slots[i]);
          sorted.push_back(model_[i]);
        }
        c_.Relink(sortedSlots);
        model_ = std::move(sorted);
        return std::string();
      }
      case 11: {  // a batch of keyless items, each before or after a random position
        const int batch = static_cast<int>(choices_.Next(40)) + 1;
        for (int i = 0; i < batch; ++i) {
          const std::string value = "b" + std::to_string(counter_++);
          const host::Variant missing = host::Variant::Missing();
          if (model_.empty()) {
            c_.Add(*host::Variant::String(FromUtf8(value)));
            model_.push_back(Entry{std::nullopt, value, std::string()});
            continue;
          }
          const int p = static_cast<int>(choices_.Next(static_cast<uint32_t>(model_.size()))) + 1;
          const bool after = choices_.Next(2) == 0;
          const int32_t got = Code([&] {
            c_.Add(*host::Variant::String(FromUtf8(value)), *missing, {}, after ? *missing : *host::Variant::Long(p),
                   after ? *host::Variant::Long(p) : *missing);
          });
          if (got != 0) return Expect("Add in a batch", got, 0);
          model_.insert(model_.begin() + (after ? p : p - 1), Entry{std::nullopt, value, std::string()});
        }
        return std::string();
      }
      case 12: {  // Index of a key and Remove of a key, in turn
        for (int round = 0; round < 6; ++round) {
          const std::string key = RandomKey();
          int32_t position = 0;
          const int32_t found = Code([&] { position = c_.Index(FromUtf8(key)); });
          if (found == 0 && position != FindKey(key) + 1) return "Index(" + key + ") is " + std::to_string(position);
          if (std::string e = Expect("Index", found, FindKey(key) >= 0 ? 0 : 8001); !e.empty()) return e;
          const std::string removed = RandomKey();
          const int at = FindKey(removed);
          const int32_t got = Code([&] { c_.Remove(*host::Variant::String(FromUtf8(removed))); });
          if (at >= 0) model_.erase(model_.begin() + at);
          if (std::string e = Expect("Remove", got, at >= 0 ? 0 : 8001); !e.empty()) return e;
        }
        return std::string();
      }
      default:  // now and then, Clear
        if (choices_.Next(8) == 0) {
          c_.Clear();
          model_.clear();
        }
        return std::string();
    }
  }

  // The whole collection against the model, through positions and keys, both directions of the
  // order links included.
  std::string Compare() {
    if (c_.Count() != static_cast<int32_t>(model_.size()))
      return "Count " + std::to_string(c_.Count()) + ", expected " + std::to_string(model_.size());
    int32_t slot = c_.FirstItem();
    int32_t previous = 0;
    for (size_t i = 0; i < model_.size(); ++i) {
      const auto& record = c_.ItemAt(slot);
      if (record.prev != previous) return "links broken at position " + std::to_string(i + 1);
      const std::string value = ToUtf8(host::Bstr::View(record.value->bstrVal));
      if (value != model_[i].value) return "position " + std::to_string(i + 1) + " holds " + value;
      if (ToUtf8(record.key.View()) != model_[i].key.value_or("")) return "key at " + std::to_string(i + 1);
      if (ToUtf8(record.tag.View()) != model_[i].tag) return "tag at " + std::to_string(i + 1);
      if (c_.HasKey(slot) != model_[i].key.has_value()) return "HasKey at " + std::to_string(i + 1);
      if (model_[i].key && c_.ResolveIndex(*host::Variant::String(FromUtf8(*model_[i].key))) != slot)
        return "key " + *model_[i].key + " finds another item";
      previous = slot;
      slot = record.next;
    }
    if (!model_.empty()) {
      if (previous != c_.LastItem()) return "LastItem";
      // The last item's Next is 0 or a free record.
      if (slot != 0 && slot <= c_.BackedItems() && c_.ItemAt(slot).prev != -1) return "last item links on to an item";
    }
    return std::string();
  }

  Choices& choices_;
  Store c_;
  std::vector<Entry> model_;
  int counter_ = 0;
};

using StoreModel = BasicStoreModel<KestrowStore>;

}  // namespace kestrow::testing
