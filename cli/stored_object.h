// The object of a kind-2 record. Its value is the bag that Save stores the object into: one
// entry, "Item", with the object's class identifier and its own bag (or the stream it wrote).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/platform.h"
#include "persist/fields.h"
#include "persist/property_bag.h"

namespace kestrow::cli {

struct StoredObject {
  GUID classId{};
  bool stream = false;            // the object wrote itself into a stream rather than a bag
  std::vector<uint8_t> contents;  // its bag's encoding, or the stream's bytes
};

// The object, when the bag is exactly what ObjectBag makes of it; nothing for any other bag.
std::optional<StoredObject> ExactObject(persist::Bytes bag);
// The bag that holds the object under "Item". Raises persist::FormatError for contents that
// are not a whole bag.
std::vector<uint8_t> ObjectBag(const StoredObject& object);

// The library's own classes, by the identifiers that their stored objects name.
extern const GUID kCollectionClass;        // CKestrow
extern const GUID kStringCollectionClass;  // CCollectionString
extern const GUID kCastsClass;             // GCasts, which does not store itself

// A class for people: "CKestrow {FBD94E82-...}" for one of the library's own, its identifier
// alone for any other.
std::string ClassText(const GUID& classId);

// Why Load fails on the object that a record's bag holds under "Item", told without creating
// anything: the first fault, at the offset of its entry in that bag. Nothing when Load reads
// the object, or when only its class can tell: the library's collections are followed into
// the objects they read back (in bag or stream form, as far as Load reads them), an object of
// any other class is not.
struct ObjectFault {
  uint64_t offset;
  std::string reason;
};
std::optional<ObjectFault> JudgeObject(const persist::PropertyBag& bag, const persist::BagEntry& item);

}  // namespace kestrow::cli
