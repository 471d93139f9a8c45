// The names and orders of a collection's state in a bag: the numbered names as the collections
// write and read them, the order of an item's values for each class, and which numbers a
// collection reads back from a bag of ours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/variant.h"
#include "persist/collection_bag.h"
#include "persist/property_bag.h"

namespace kestrow::persist {
namespace {

Text T(const char* s) { return FromUtf8(s); }

TEST(CollectionBag, NumberedNamesAreWrittenAndReadAsTheCollectionsWriteThem) {
  ItemNames names;
  EXPECT_EQ(names(ItemPart::kItem, 1), T("Item1"));
  EXPECT_EQ(names(ItemPart::kKey, 2147483647), T("Key2147483647"));
  EXPECT_EQ(names(ItemPart::kTag, 10), T("Tag10"));
  // Each part keeps its own name until its next call.
  const Text& item = names(ItemPart::kItem, 7);
  names(ItemPart::kKey, 8);
  EXPECT_EQ(item, T("Item7"));

  const struct {
    const char* name;
    ItemPart part;
    int64_t number;
  } cases[] = {
      {"Item1", ItemPart::kItem, 1},  {"iTEM12", ItemPart::kItem, 12}, {"Key9999999999", ItemPart::kKey, 9999999999},
      {"Item", ItemPart::kItem, 0},   {"Item01", ItemPart::kItem, 0},  {"Item0", ItemPart::kItem, 0},
      {"Item+1", ItemPart::kItem, 0}, {"Item1x", ItemPart::kItem, 0},  {"Key12345678901", ItemPart::kKey, 0},
      {"Tag3", ItemPart::kKey, 0},    {"Items1", ItemPart::kItem, 0},  {"Tag3", ItemPart::kTag, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ItemNumber(T(c.name), c.part), c.number);
  }
  EXPECT_TRUE(IsBagSettingName(T("hashlookupchunksize")));
  EXPECT_TRUE(IsBagSettingName(T("COUNT")));
  EXPECT_FALSE(IsBagSettingName(T("Count1")));
}

TEST(CollectionBag, EachClassWritesAnItemsValuesInItsOrder) {
  const auto order = [](CollectionClass c, bool keyed, bool stored) {
    std::string parts;
    WriteBagItem(c, keyed, [&](ItemPart part) {
      parts += "IKT"[static_cast<int>(part)];
      return part != ItemPart::kItem || stored;
    });
    return parts;
  };
  EXPECT_EQ(order(CollectionClass::kGeneral, true, true), "IKT");
  EXPECT_EQ(order(CollectionClass::kGeneral, false, true), "IT");
  // An item a CKestrow could not store writes nothing more.
  EXPECT_EQ(order(CollectionClass::kGeneral, true, false), "I");
  EXPECT_EQ(order(CollectionClass::kStrings, true, true), "ITK");
  EXPECT_EQ(order(CollectionClass::kStrings, true, false), "ITK");
  EXPECT_EQ(order(CollectionClass::kStrings, false, true), "IT");

  std::vector<Text> settings;
  WriteBagSettings(BagSettings{}, [&](const Text& name, const VARIANT&) { settings.push_back(name); });
  EXPECT_EQ(settings,
            (std::vector<Text>{T("EnumDirection"), T("HashSize"), T("HashLookupChunkSize"), T("HashLookupInitialSize"),
                               T("ItemChunkSize"), T("ItemInitialSize"), T("MatchCase"), T("Count")}));
}

TEST(CollectionBag, TheNumbersReadFromABagOfOurs) {
  PropertyBag bag;
  for (const char* name : {"Item3", "item1", "Item9", "Item02", "Key2", "Item5"})
    bag.WriteValue(T(name), *host::Variant::Long(0));
  EXPECT_EQ(GeneralItemNumbers(bag, 5), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(GeneralItemNumbers(bag, 0), std::vector<int32_t>{});
  // A string collection reads every number, no more than the bag has entries.
  EXPECT_EQ(StringItemCount(bag, 4), 4);
  EXPECT_EQ(StringItemCount(bag, 1000000), 6);
  EXPECT_EQ(StringItemCount(bag, -1), -1);
}

}  // namespace
}  // namespace kestrow::persist
