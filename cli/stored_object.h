// The object of a kind-2 record. Its value is the bag that Save stores the object into: one
// entry, "Item", with the object's class identifier and its own bag (or the stream it wrote).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/platform.h"
#include "persist/fields.h"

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

}  // namespace kestrow::cli
