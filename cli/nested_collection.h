// A collection of the library's stored as an object of a record, seen as a collection: its
// settings and its items, read from its bag (or the bag its stream holds) by the names and orders
// that the collections write (persist/collection_bag.h), the collections it holds in turn within
// the limit of the nesting. Only a bag that writing its state again gives back byte for byte is
// read so; any other stays an object's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/platform.h"
#include "persist/collection_bag.h"
#include "persist/property_bag.h"

namespace kestrow::cli {

struct NestedObject;

// One item: a value, an object, or an empty object reference.
struct NestedItem {
  enum class Form : uint8_t { kValue, kObject, kNothing };
  std::optional<Text> key;
  Text tag;
  Form form = Form::kValue;
  std::vector<uint8_t> value;            // kValue: the value field as a bag holds it (text in UTF-16)
  std::unique_ptr<NestedObject> object;  // kObject
};

struct NestedCollection {
  persist::CollectionClass kind = persist::CollectionClass::kGeneral;
  persist::BagSettings settings;
  // Numbers 1 to Count; nothing for a number that the collection stored nothing under (an item
  // it could not store), which only a CKestrow leaves.
  std::vector<std::optional<NestedItem>> items;
};

// An object as a bag holds it: its class, and in bag or stream form either the collection it is
// or its bytes (the bag's encoding, or the stream's bytes).
struct NestedObject {
  GUID classId{};
  bool stream = false;
  std::optional<NestedCollection> collection;
  std::vector<uint8_t> bytes;  // without a collection
};

// Collections inside the one that Load reads, each object read back being one level: the object
// of a record's bag is level 1.
inline constexpr unsigned kMaxCollectionNesting = persist::kMaxNesting - 1;

// The collection class of an identifier, if it is one of the library's.
std::optional<persist::CollectionClass> CollectionClassOf(const GUID& classId);
const GUID& ClassOf(persist::CollectionClass kind);

// The object of a kind-2 record whose value is bag, when the bag is exactly what storing one
// object gives (ExactObject): read as a collection when its class is one of the library's
// collections and its bag (or the bag its stream holds) is exactly what the collection writes,
// and so on for the objects among its items up to the limit of the nesting; otherwise as its
// bytes.
std::optional<NestedObject> RecordObject(persist::Bytes bag);

// The bag a collection writes of its state. Raises persist::FormatError for a value field that
// does not decode and host::Error for what the bag cannot hold (28: bags nested too deep).
persist::PropertyBag CollectionBag(const NestedCollection& collection);
// An object's contents in its form: its bag's encoding, or its stream's bytes.
std::vector<uint8_t> ObjectContents(const NestedObject& object);

}  // namespace kestrow::cli
