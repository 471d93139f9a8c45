// Collection files for the command's tests, written by the library: every value type, objects
// stored as bags (nested, as streams, with other bags beside them), and fields that only a
// file from elsewhere would hold (bytes that are no text of the code page, kinds and Booleans
// that Save never writes, bytes after the records).
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "cli/stored_object.h"
#include "persist/collection_bag.h"
#include "persist/file_fixture.h"
#include "persist/property_bag.h"

namespace kestrow::cli::testing {

using persist::FileHeader;
using persist::PropertyBag;
using persist::testing::Item;
using persist::testing::T;
using persist::testing::WriteFile;

inline const GUID kOuterClass{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
inline const GUID kInnerClass{0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
inline const GUID kStreamClass{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
inline const GUID kLooseClass{0xFEDCBA98, 0x7654, 0x3210, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};

constexpr uint16_t kVariantArray = persist::kTypeArray | persist::kTypeVariant;
constexpr uint16_t kByteArray = persist::kTypeArray | persist::kTypeByte;

inline host::Variant ByteArray(const std::vector<uint8_t>& bytes, int32_t lowerBound = 0) {
  std::vector<host::Variant> elements;
  for (uint8_t b : bytes) elements.push_back(persist::testing::Byte(b));
  return persist::testing::Array(VT_UI1, {{static_cast<uint32_t>(bytes.size()), lowerBound}}, elements);
}

// A collection-like object: values, and an object of kInnerClass inside it.
inline PropertyBag OuterContents() {
  PropertyBag inner;
  inner.WriteValue(OLESTR("Name"), *persist::testing::String("inner"));
  PropertyBag outer;
  outer.WriteValue(OLESTR("Count"), *persist::testing::Long(1));
  outer.WriteObject(OLESTR("Item1"), kInnerClass, inner);
  outer.WriteValue(OLESTR("Key1"), *persist::testing::String("first"));
  return outer;
}

// The value of a kind-2 record as Save writes it: the object's bag under "Item".
inline std::vector<uint8_t> ObjectValue(const GUID& classId, const PropertyBag& contents) {
  PropertyBag bag;
  bag.WriteObject(OLESTR("Item"), classId, contents);
  return bag.Encode();
}

inline std::vector<Item> ObjectItems() {
  std::vector<Item> items;
  items.push_back(Item{2, T("nested"), T("outer"), ByteArray(ObjectValue(kOuterClass, OuterContents()))});
  PropertyBag streamBag;
  const uint8_t stream[] = {1, 2, 3, 0xFF};
  streamBag.WriteStream(OLESTR("Item"), kStreamClass, persist::Bytes(stream, sizeof stream));
  items.push_back(Item{2, T(""), T("stream"), ByteArray(streamBag.Encode())});
  // A bag with more than the object in it, and one on other bounds.
  PropertyBag loose;
  loose.WriteObject(OLESTR("Item"), kLooseClass, PropertyBag());
  loose.WriteValue(OLESTR("Extra"), *persist::testing::Long(9));
  items.push_back(Item{2, T(""), std::nullopt, ByteArray(loose.Encode())});
  items.push_back(Item{2, T(""), T("bounds"), ByteArray(ObjectValue(kInnerClass, PropertyBag()), 1)});
  items.push_back(Item{1, T("contents"), T("site"), persist::testing::Long(42)});
  return items;
}

// Every value type, tags and keys included, as the golden file of the persistence tests has.
inline std::vector<Item> EveryValueItems() {
  std::vector<Item> items;
  int n = 0;
  for (host::Variant& v : persist::testing::EveryValue()) {
    const std::string i = std::to_string(n++);
    items.push_back(Item{0, T(("tag \xC3\xA9" + i).c_str()), T(("key" + i).c_str()), v});
  }
  items.push_back(Item{0, T(""), std::nullopt, persist::testing::String("no key")});
  items.push_back(Item{0, T(""), T(""), persist::testing::String("empty key")});
  return items;
}

inline std::vector<uint8_t> EveryValueFile(uint32_t codePage = 1252) {
  return WriteFile(FileHeader{1, -1, {100, 200, 300, 400, 500}, 0}, EveryValueItems(), codePage);
}

// A small collection as a program would save it: the sample of the README and of the tests
// that run the command itself.
inline std::vector<uint8_t> SampleFile() {
  using namespace persist::testing;
  std::vector<Item> items = {
      Item{0, T("fruit"), T("apple"), String("green")},
      Item{0, T(""), T("answer"), Long(42)},
      Item{0, T("price in \xE2\x82\xAC"), T("price"), Currency(199900)},
      Item{0, T(""), T("new year"), Date(45292.5)},
      Item{0, T("no key"), std::nullopt, Double(3.5)},
      Item{0, T(""), T(""), Array(VT_VARIANT, {{2, 1}}, {Boolean(true), String("caf\xC3\xA9")})},
      Item{2, T("a collection inside"), T("nested"), ByteArray(ObjectValue(kOuterClass, OuterContents()))},
  };
  FileHeader header;
  header.matchCase = 0;
  return WriteFile(header, items);
}

inline std::vector<uint8_t> ObjectFile() { return WriteFile(FileHeader{}, ObjectItems()); }

// Fields as raw bytes, through the field writer: what no Save writes but a file may hold.
inline std::vector<uint8_t> RawFile(const std::vector<std::string>& texts) {
  std::vector<uint8_t> bytes;
  persist::MemorySink sink(bytes);
  persist::FieldWriter w(sink, persist::TextForm::kCodePage);
  auto text = [](const std::string& s) { return persist::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  auto scalar = [&](uint16_t type, const void* data, size_t n) {
    w.Scalar(persist::ScalarField{0, type, 0, persist::Bytes(static_cast<const uint8_t*>(data), n)});
  };
  w.Header(FileHeader{5, 1, {-1, 7, -3, 0, 9}, static_cast<int32_t>(texts.size() + 3)});
  for (const std::string& s : texts) {
    // The text as tag, key and value.
    w.Item(0, 0);
    w.CountedText(text(s));
    scalar(persist::kTypeString, s.data(), s.size());
    scalar(persist::kTypeString, s.data(), s.size());
  }
  // A Boolean that is neither 0 nor -1, NaNs with payloads, a kind Save never writes.
  const int16_t one = 1;
  const uint32_t nanSingle = 0xFFC00001;
  const uint64_t nanDouble = 0x7FF0000000000123ull;
  w.Item(0, 7);
  w.CountedText({});
  w.Scalar(persist::ScalarField{0, persist::kTypeNull, 0, {}});
  scalar(persist::kTypeBoolean, &one, 2);
  w.Item(0, -1);
  w.CountedText({});
  w.Scalar(persist::ScalarField{0, persist::kTypeNull, 0, {}});
  scalar(persist::kTypeSingle, &nanSingle, 4);
  // A Variant array with raw text, a Double NaN and a Byte array in it.
  w.Item(0, 0);
  w.CountedText({});
  w.Scalar(persist::ScalarField{0, persist::kTypeNull, 0, {}});
  const persist::ArrayBound three{3, -1}, two{2, 7};
  w.ArrayBegin(persist::ArrayField{0, kVariantArray, 0, {&three, 1}, 3});
  w.Scalar(persist::ScalarField{0, persist::kTypeString, 1, text(texts.empty() ? "" : texts[0])});
  w.Scalar(persist::ScalarField{0, persist::kTypeDouble, 1,
                                persist::Bytes(reinterpret_cast<const uint8_t*>(&nanDouble), 8)});
  w.ArrayBegin(persist::ArrayField{0, kByteArray, 1, {&two, 1}, 2});
  const uint8_t b[] = {0x00, 0x81};
  w.Elements(persist::ElementsField{0, persist::kTypeByte, persist::Bytes(b, 2), 2});
  w.ArrayEnd();
  w.ArrayEnd();
  sink.Write("tail", 4);
  sink.Flush();
  return bytes;
}

// The bag that a collection writes of its state, as the library's collections write it
// (persist/collection_bag.h): settings, then for each item its value, key and tag in the class's
// order. A value that is std::nullopt is an item the collection could not store; an object
// value is given by object(name) writing it into the bag.
struct StateItem {
  std::optional<host::Variant> value;
  std::optional<Text> key;
  Text tag;
  std::function<void(PropertyBag&, const Text&)> object;  // instead of value
};
inline PropertyBag StateBag(persist::CollectionClass kind, const persist::BagSettings& settings,
                            const std::vector<StateItem>& items) {
  PropertyBag bag;
  persist::BagSettings s = settings;
  s.count = static_cast<int32_t>(items.size());
  persist::WriteBagSettings(s, [&](const Text& name, const VARIANT& v) { bag.WriteValue(name, v); });
  persist::ItemNames names;
  int32_t n = 0;
  for (const StateItem& it : items) {
    ++n;
    persist::WriteBagItem(kind, it.key.has_value(), [&](persist::ItemPart part) {
      const Text& name = names(part, n);
      switch (part) {
        case persist::ItemPart::kItem:
          if (it.object) {
            it.object(bag, name);
            return true;
          }
          if (!it.value) return false;
          bag.WriteValue(name, **it.value);
          return true;
        case persist::ItemPart::kKey:
          bag.WriteValue(name, *host::Variant::String(*it.key));
          return true;
        case persist::ItemPart::kTag:
          bag.WriteValue(name, *host::Variant::String(it.tag));
          return true;
      }
      return false;
    });
  }
  return bag;
}

// A record holding collections inside one another, depth of them: each a CKestrow with a Long
// under the key "k" and then the next one, the innermost a CCollectionString of one string; the
// levels from streamFrom on in stream form, the others in bag form.
inline std::vector<uint8_t> NestedStates(unsigned depth, unsigned streamFrom) {
  PropertyBag inner =
      StateBag(persist::CollectionClass::kStrings, {}, {{persist::testing::String("deep"), T("s"), T("")}});
  GUID innerClass = kStringCollectionClass;
  for (unsigned level = depth; level >= 1; --level) {
    const bool stream = level >= streamFrom;
    const auto object = [&](PropertyBag& bag, const Text& name) {
      if (stream)
        bag.WriteStream(name, innerClass, inner.Encode());
      else
        bag.WriteObject(name, innerClass, inner);
    };
    if (level == 1) {
      PropertyBag record;
      object(record, T("Item"));
      return WriteFile(FileHeader{}, {Item{2, T(""), T("nested"), ByteArray(record.Encode())}});
    }
    persist::BagSettings settings;
    settings.matchCase = level % 2 == 0;
    PropertyBag outer = StateBag(persist::CollectionClass::kGeneral, settings,
                                 {{persist::testing::Long(static_cast<int32_t>(level)), T("k"), T("")},
                                  {std::nullopt, std::nullopt, T("next"), object}});
    inner = std::move(outer);
    innerClass = kCollectionClass;
  }
  return {};
}

}  // namespace kestrow::cli::testing
