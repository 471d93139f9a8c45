/*
 * Turns item numbers into bag names and bag names back into numbers, and bounds how many items a
 * reader visits. One prefix table serves both directions, so names built by ItemNames parse back
 * through ItemNumber. Setting names are matched by the same ASCII case folding as prefixes, and
 * the two count functions limit a stored Count by the entries the bag really has.
 */
#include "persist/collection_bag.h"

#include <algorithm>
#include <cstring>

#include "persist/property_bag.h"

namespace kestrow::persist {

namespace {

OLECHAR Folded(OLECHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<OLECHAR>(c + (u'a' - u'A')) : c; }

bool SameName(TextView a, TextView b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](OLECHAR x, OLECHAR y) { return Folded(x) == Folded(y); });
}

// Indexed by the value of ItemPart, so the order must follow that enum.
constexpr const char* kPrefixes[] = {"Item", "Key", "Tag"};

}  // namespace

const std::array<Text, core::kSettingFields.size()>& BagSizeNames() {
  static const std::array<Text, core::kSettingFields.size()> names = [] {
    std::array<Text, core::kSettingFields.size()> n;
    for (size_t i = 0; i < n.size(); ++i) n[i] = FromUtf8(core::kSettingFields[i].name);
    return n;
  }();
  return names;
}

bool IsBagSettingName(TextView name) {
  if (SameName(name, kBagEnumDirection) || SameName(name, kBagMatchCase) || SameName(name, kBagCount)) return true;
  const auto& sizes = BagSizeNames();
  return std::any_of(sizes.begin(), sizes.end(), [&](const Text& s) { return SameName(name, s); });
}

const char* ItemPrefix(ItemPart part) { return kPrefixes[static_cast<size_t>(part)]; }

ItemNames::ItemNames() {
  for (size_t i = 0; i < names_.size(); ++i) {
    names_[i] = FromUtf8(kPrefixes[i]);
    prefixes_[i] = names_[i].size();
  }
}

const Text& ItemNames::operator()(ItemPart part, int32_t n) {
  Text& name = names_[static_cast<size_t>(part)];
  // Cutting back to the prefix drops the previous number and reuses the string: after Item12, a
  // call for 7 goes through Item to Item7.
  name.resize(prefixes_[static_cast<size_t>(part)]);
  OLECHAR digits[12];
  size_t k = 0;
  auto u = static_cast<uint32_t>(n);
  do {
    digits[k++] = static_cast<OLECHAR>(u'0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (k > 0) name.push_back(digits[--k]);
  return name;
}

int64_t ItemNumber(TextView name, ItemPart part) {
  const char* prefix = ItemPrefix(part);
  const size_t n = std::strlen(prefix);
  // The length cap keeps the sum within int64_t, yet ten digits can exceed int32_t, as in
  // Item9999999999, so callers must check the range before narrowing.
  if (name.size() <= n || name.size() > n + 10 || name[n] == u'0') return 0;
  for (size_t i = 0; i < n; ++i)
    if (Folded(name[i]) != Folded(static_cast<OLECHAR>(prefix[i]))) return 0;
  int64_t number = 0;
  for (size_t i = n; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return 0;
    number = number * 10 + (name[i] - u'0');
  }
  return number;
}

std::vector<int32_t> GeneralItemNumbers(const PropertyBag& bag, int32_t count) {
  std::vector<int32_t> numbers;
  for (const BagEntry& e : bag.Entries())
    if (const int64_t n = ItemNumber(e.name, ItemPart::kItem); n >= 1 && n <= count)
      numbers.push_back(static_cast<int32_t>(n));
  // Entries are visited in the bag's order, so the numbers need sorting.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

int32_t StringItemCount(const PropertyBag& bag, int32_t count) {
  // With a Count of 2000000000 and 9 entries this gives 9; a negative count passes through
  // unchanged.
  return static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(bag.Count())));
}

}  // namespace kestrow::persist
