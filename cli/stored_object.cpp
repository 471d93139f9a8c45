/*
 * Recognises a stored object inside a bag and builds such a bag again. ExactObject decodes the
 * bag, requires a single entry of the right name and kind, then has ObjectBag encode the result
 * and compares the bytes. A caller can therefore keep just the StoredObject and still get the same
 * bag back.
 */
#include "cli/stored_object.h"

#include <algorithm>

#include "host/error.h"
#include "persist/property_bag.h"

namespace kestrow::cli {

namespace {
const Text kItem = OLESTR("Item");
}

std::optional<StoredObject> ExactObject(persist::Bytes bag) {
  try {
    const persist::PropertyBag decoded = persist::PropertyBag::Decode(bag);
    if (decoded.Count() != 1) return std::nullopt;
    const std::optional<persist::BagEntry> entry = decoded.Find(kItem);
    if (!entry || entry->name != kItem ||
        (entry->kind != persist::BagEntryKind::kObject && entry->kind != persist::BagEntryKind::kStream))
      return std::nullopt;
    StoredObject object{entry->classId, entry->kind == persist::BagEntryKind::kStream,
                        std::vector<uint8_t>(entry->payload.begin(), entry->payload.end())};
    const std::vector<uint8_t> again = ObjectBag(object);
    // Passing both ends also compares the lengths, so a bag with further bytes after an equal
    // start is refused.
    if (!std::equal(again.begin(), again.end(), bag.begin(), bag.end())) return std::nullopt;
    return object;
  } catch (const host::Error&) {
    // Bytes that are no bag, or a bag too deep to hold once more.
    return std::nullopt;
  }
}

std::vector<uint8_t> ObjectBag(const StoredObject& object) {
  persist::PropertyBag bag;
  if (object.stream)
    bag.WriteStream(kItem, object.classId, object.contents);
  else
    bag.WriteObject(kItem, object.classId, persist::PropertyBag::Decode(object.contents));
  return bag.Encode();
}

}  // namespace kestrow::cli
