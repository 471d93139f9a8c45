// The state that the collection classes write into a property bag and read back from one: named
// values, the settings first (EnumDirection, the five sizes, MatchCase, Count), then for the n-th
// item its value, key and tag under Item<n>, Key<n> and Tag<n>. The classes write and read them
// through IPropertyBag, the kestrow command over a PropertyBag's entries; both take the names,
// the orders and the rules of what is read from here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/settings.h"
#include "host/text.h"
#include "host/variant.h"

namespace kestrow::persist {

class PropertyBag;

// The class that writes the bag: the two order an item's values differently, and read the
// numbers up to Count by rules of their own.
enum class CollectionClass : uint8_t {
  kGeneral,  // CKestrow
  kStrings,  // CCollectionString
};

// The settings' values, as written.
struct BagSettings {
  int32_t enumDirection = 0;
  bool matchCase = false;
  core::Settings sizes = core::kDefaultSettings;
  int32_t count = 0;
  friend bool operator==(const BagSettings&, const BagSettings&) = default;
};

// The settings' names and their defaults for reading.
inline const Text kBagEnumDirection = FromUtf8("EnumDirection");
inline const Text kBagMatchCase = FromUtf8("MatchCase");
inline const Text kBagCount = FromUtf8("Count");
inline constexpr int32_t kBagEnumDirectionDefault = 0;
inline constexpr bool kBagMatchCaseDefault = false;
inline constexpr int32_t kBagCountDefault = 0;
// The sizes' names, in the order of core::kSettingFields.
const std::array<Text, core::kSettingFields.size()>& BagSizeNames();
// Whether a name is one of the settings' (compared as a bag compares names).
bool IsBagSettingName(TextView name);

// Writes the settings in their order, each through write(const Text& name, const VARIANT&):
// EnumDirection, the sizes and Count as Longs, MatchCase as a Boolean.
template <class Write>
void WriteBagSettings(const BagSettings& s, Write&& write) {
  write(kBagEnumDirection, *host::Variant::Long(s.enumDirection));
  for (size_t i = 0; i < core::kSettingFields.size(); ++i)
    write(BagSizeNames()[i], *host::Variant::Long(s.sizes.*core::kSettingFields[i].member));
  write(kBagMatchCase, *host::Variant::Boolean(s.matchCase));
  write(kBagCount, *host::Variant::Long(s.count));
}

// The values of an item.
enum class ItemPart : uint8_t { kItem, kKey, kTag };

// The names of item n's values: Item1, Key1, Tag1 for the first. Each is valid until the next
// call for the same part.
class ItemNames {
 public:
  ItemNames();
  const Text& operator()(ItemPart part, int32_t n);

 private:
  std::array<Text, 3> names_;
  std::array<size_t, 3> prefixes_;
};

// The prefix of a part's names: "Item", "Key", "Tag".
const char* ItemPrefix(ItemPart part);
// The number n of a name Prefix<n> as the collections write it (decimal, no sign, no leading
// zero, at most 10 digits; the prefix's ASCII letters in either case, as a bag compares names);
// 0 for any other name.
int64_t ItemNumber(TextView name, ItemPart part);

// Writes item n's values in the class's order, each through write(ItemPart), which answers
// whether the value was stored. kGeneral: Item, and only when it was stored, Key (for an item
// with a key) and Tag. kStrings: Item, Tag and Key (for an item with a key), each whatever
// became of the others.
template <class Write>
void WriteBagItem(CollectionClass c, bool keyed, Write&& write) {
  if (c == CollectionClass::kGeneral) {
    if (!write(ItemPart::kItem)) return;
    if (keyed) write(ItemPart::kKey);
    write(ItemPart::kTag);
    return;
  }
  write(ItemPart::kItem);
  write(ItemPart::kTag);
  if (keyed) write(ItemPart::kKey);
}

// Reading the numbers up to Count from a bag of ours. A CKestrow reads only those with an
// Item<n> (it skips the others anyway): they are listed here in order, those in 1..count.
std::vector<int32_t> GeneralItemNumbers(const PropertyBag& bag, int32_t count);
// A CCollectionString reads every number up to Count, adding an empty string for a number with
// none of its values; a bag of ours backs no more numbers than it has entries.
int32_t StringItemCount(const PropertyBag& bag, int32_t count);

// The numbers up to Count that a bag of someone else's has no value for, asked for one by one.
// A writer of these names leaves a number out only for an item it could not store, and a Count
// that the bag cannot back must not cost two billion reads: the bag is read no further after
// kMaxMissingRun such numbers in a row, nor once they number more than kMaxMissingRun and
// kMissingPerItem for each number that had a value, so that the reads, and the empty strings a
// string collection adds for these numbers, stay in proportion to the values the bag holds.
class MissingNumbers {
 public:
  static constexpr int64_t kMaxMissingRun = 65536;
  static constexpr int64_t kMissingPerItem = 16;

  // One more number without a value; false when the bag is to be read no further.
  bool Missing() noexcept {
    ++total_;
    return ++run_ < kMaxMissingRun && total_ <= kMaxMissingRun + kMissingPerItem * found_;
  }
  // A number with a value ends the run.
  void Found() noexcept {
    run_ = 0;
    ++found_;
  }
  // The numbers without a value since the last one with.
  int64_t Run() const noexcept { return run_; }

 private:
  int64_t run_ = 0;
  int64_t total_ = 0;
  int64_t found_ = 0;
};

}  // namespace kestrow::persist
