#include "cli/stored_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "cli/library_classes.h"
#include "cli/value_text.h"
#include "core/settings.h"
#include "host/convert.h"
#include "host/error.h"
#include "persist/collection_bag.h"
#include "persist/format.h"

namespace kestrow::cli {

namespace {

const GUID& LibraryClass(std::string_view name) {
  for (const generated::LibraryClass& c : generated::kLibraryClasses)
    if (name == c.name) return c.id;
  std::abort();  // a name of the IDL's, spelt here wrongly
}

}  // namespace

const GUID kCollectionClass = LibraryClass("CKestrow");
const GUID kStringCollectionClass = LibraryClass("CCollectionString");
const GUID kCastsClass = LibraryClass("GCasts");

std::string ClassText(const GUID& classId) {
  for (const generated::LibraryClass& c : generated::kLibraryClasses)
    if (std::memcmp(&c.id, &classId, sizeof classId) == 0) return std::string(c.name) + " " + GuidText(classId);
  return GuidText(classId);
}

namespace {

using persist::BagEntry;
using persist::BagEntryKind;
using persist::ItemPart;
using persist::PropertyBag;

const Text kItem = OLESTR("Item");

// Collections inside the one that Load reads, each object read back being one level: the bag of
// a record counts as the outermost of the nesting that bags allow.
constexpr unsigned kMaxObjectNesting = persist::kMaxNesting - 1;

bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The objects that a collection of the class reads back from its bag: those under its settings'
// names, and under Key<n>, Item<n> and Tag<n> for the items it reads (CKestrow: the numbers up to
// Count that have an Item; CCollectionString: every number up to Count, which the bag's entries
// bound).
std::vector<BagEntry> ObjectsRead(const PropertyBag& bag, bool strings) {
  int32_t count = persist::kBagCountDefault;
  if (const std::optional<BagEntry> c = bag.Find(persist::kBagCount); c && c->kind == BagEntryKind::kValue) {
    try {
      count = host::ToLong(*bag.ReadValue(*c));
    } catch (const host::Error&) {
    }
  }
  std::vector<BagEntry> entries = bag.Entries();
  std::set<int64_t> items;
  if (strings) {
    count = persist::StringItemCount(bag, count);
  } else {
    const std::vector<int32_t> numbers = persist::GeneralItemNumbers(bag, count);
    items.insert(numbers.begin(), numbers.end());
  }
  const auto read = [&](int64_t n) { return n >= 1 && n <= count && (strings || items.count(n) != 0); };
  std::erase_if(entries, [&](const BagEntry& e) {
    return (e.kind != BagEntryKind::kObject && e.kind != BagEntryKind::kStream) ||
           (!persist::IsBagSettingName(e.name) && !read(persist::ItemNumber(e.name, ItemPart::kItem)) &&
            !read(persist::ItemNumber(e.name, ItemPart::kKey)) && !read(persist::ItemNumber(e.name, ItemPart::kTag)));
  });
  return entries;
}

// The object of an entry of bag at level: 1 for a record's. Every level's bag is read in place,
// in the record's bag's buffer, so that entries' offsets are those in the record's bag and
// nothing is copied, whatever the nesting.
std::optional<ObjectFault> Judge(const PropertyBag& bag, const BagEntry& entry, unsigned level) {
  if (level > kMaxObjectNesting)
    return ObjectFault{entry.offset, "collections nested more than " + std::to_string(kMaxObjectNesting) +
                                         " deep (here an object of class " + ClassText(entry.classId) +
                                         "): Load fails with error 321"};
  if (Same(entry.classId, kCastsClass)) {
    // Inside a collection, the collection drops what it cannot read back.
    if (level != 1) return std::nullopt;
    return ObjectFault{entry.offset, "an object of the library's class GCasts " + GuidText(entry.classId) +
                                         ", which does not store itself: Load fails with error 430"};
  }
  const bool strings = Same(entry.classId, kStringCollectionClass);
  if (!strings && !Same(entry.classId, kCollectionClass)) return std::nullopt;
  std::optional<PropertyBag> own;
  if (entry.kind == BagEntryKind::kObject) {
    own = bag.ReadObject(entry);
  } else {
    // A collection's stream form: the bag at the stream's start, whatever follows it.
    persist::SharedBytes stream = bag.Share(entry);
    bool measured = false;
    try {
      stream.end = stream.begin + PropertyBag::Extent(stream.View());
      measured = true;
      own = PropertyBag::Decode(stream);
    } catch (const persist::FormatError& e) {
      if (level != 1) return std::nullopt;
      // Decoding in place counts its offsets in the buffer; the extent in the stream.
      const uint64_t at = measured && e.Offset() >= stream.begin ? e.Offset() - stream.begin : e.Offset();
      return ObjectFault{entry.offset, "a collection's stream holds no bag (at byte " + std::to_string(at) +
                                           " of the stream: " + e.Reason() + "): Load fails with error 321"};
    }
  }
  for (const BagEntry& inner : ObjectsRead(*own, strings))
    if (auto fault = Judge(*own, inner, level + 1)) return fault;
  return std::nullopt;
}

}  // namespace

std::optional<ObjectFault> JudgeObject(const PropertyBag& bag, const BagEntry& item) {
  if (item.kind != BagEntryKind::kObject && item.kind != BagEntryKind::kStream) return std::nullopt;
  return Judge(bag, item, 1);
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
