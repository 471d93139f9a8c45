// The five sizes of a collection's tables, and the one table that says, for each, its name, its
// default, where the collection file's header holds it, and how a change of it is checked and
// takes effect. The store, the collection file's reader and writer, the property bag and the
// kestrow command all walk kSettingFields rather than naming the sizes one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrow::core {

// In a Settings given to ChangeSettings: leave this size as it is.
inline constexpr int32_t kKeepSize = -1;

// The sizes, in the order of the file header and the property bag. A value that is built
// without a size keeps that size when it is given to ChangeSettings; kDefaultSettings holds the
// sizes of a new collection.
struct Settings {
  int32_t hashSize = kKeepSize;               // buckets; the key table sizes itself (store.h)
  int32_t hashLookupChunkSize = kKeepSize;    // key registrations added when they run out
  int32_t hashLookupInitialSize = kKeepSize;  // key registrations first allocated
  int32_t itemChunkSize = kKeepSize;          // item slots added when they run out
  int32_t itemInitialSize = kKeepSize;        // item slots first allocated
  friend bool operator==(const Settings&, const Settings&) = default;
};

// One size of Settings.
struct SettingField {
  int32_t Settings::*member;
  // The property of IKestrowSettings, the name in the property bag and in messages.
  const char* name;
  int32_t byDefault;
  // Where the collection file's header holds it (a Long).
  uint8_t headerOffset;
  // ChangeSettings checks and stores the sizes in this order, 0 first.
  uint8_t applyStep;
  // Cannot change while the collection has items (error 8002, checked before the value).
  bool lockedWhileItems;
  // A change clears an empty collection, so that its pools start again from the new sizes; the
  // chunk sizes clear nothing and take effect at the next growth.
  bool rebuilds;
};

// In the order of Settings' members: the order of the file header and of the property bag.
inline constexpr std::array<SettingField, 5> kSettingFields{{
    // member, name, byDefault, headerOffset, applyStep, lockedWhileItems, rebuilds
    {&Settings::hashSize, "HashSize", 2048, 6, 0, true, true},
    {&Settings::hashLookupChunkSize, "HashLookupChunkSize", 1024, 10, 2, false, false},
    {&Settings::hashLookupInitialSize, "HashLookupInitialSize", 4096, 14, 1, false, true},
    {&Settings::itemChunkSize, "ItemChunkSize", 512, 18, 3, false, false},
    {&Settings::itemInitialSize, "ItemInitialSize", 1024, 22, 4, false, true},
}};

// The field of a member: FieldOf(&Settings::hashSize).
consteval const SettingField& FieldOf(int32_t Settings::*member) {
  for (const SettingField& f : kSettingFields)
    if (f.member == member) return f;
  throw "not a member of Settings";
}

namespace settings_internal {

constexpr Settings Defaults() {
  Settings s;
  for (const SettingField& f : kSettingFields) s.*f.member = f.byDefault;
  return s;
}

constexpr std::array<const SettingField*, kSettingFields.size()> InApplyOrder() {
  std::array<const SettingField*, kSettingFields.size()> order{};
  for (const SettingField& f : kSettingFields) order[f.applyStep] = &f;
  return order;
}

constexpr bool Valid() {
  // Every member once, in declaration order (so that Settings{a, b, ...} is the header's order);
  // every step once; the header's Longs one after the other.
  Settings probe{1, 2, 3, 4, 5};
  std::array<bool, kSettingFields.size()> stepTaken{};
  for (size_t i = 0; i < kSettingFields.size(); ++i) {
    const SettingField& f = kSettingFields[i];
    if (probe.*f.member != static_cast<int32_t>(i + 1)) return false;
    if (f.applyStep >= stepTaken.size() || stepTaken[f.applyStep]) return false;
    stepTaken[f.applyStep] = true;
    if (f.headerOffset != kSettingFields[0].headerOffset + 4 * i) return false;
    if (f.byDefault <= 0) return false;
  }
  return true;
}
static_assert(Valid(), "kSettingFields: one field per member, in order; one apply step each");

}  // namespace settings_internal

// The sizes of a new collection.
inline constexpr Settings kDefaultSettings = settings_internal::Defaults();

// The fields in the order ChangeSettings applies them.
inline constexpr std::array<const SettingField*, kSettingFields.size()> kSettingsApplyOrder =
    settings_internal::InApplyOrder();

}  // namespace kestrow::core
