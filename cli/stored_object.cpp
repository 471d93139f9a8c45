#include "cli/stored_object.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "cli/value_text.h"
#include "host/convert.h"
#include "host/error.h"
#include "persist/format.h"

namespace kestrow::cli {

const GUID kCollectionClass{0xFBD94E82, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
const GUID kStringCollectionClass{0xFBD94E8B, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
const GUID kCastsClass{0xFBD94E78, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};

namespace {

using persist::BagEntry;
using persist::BagEntryKind;
using persist::Bytes;
using persist::PropertyBag;

const Text kItem = OLESTR("Item");

// Collections inside the one that Load reads, each object read back being one level: the bag of
// a record counts as the outermost of the nesting that bags allow.
constexpr unsigned kMaxObjectNesting = persist::kMaxNesting - 1;

bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The bytes of the bag at the start of a stream, as a collection reads its stream form: the
// header and the entries it counts, whatever follows them. Nothing when the stream ends first.
std::optional<Bytes> BagAtStart(Bytes stream) {
  // The header, then each entry: a kind byte, a 16-bit name length in code units, the name, a
  // 32-bit payload length and the payload.
  uint64_t at = 12;
  if (stream.size() < at) return std::nullopt;
  const uint32_t count = persist::LoadAt<uint32_t>(stream.data() + 8);
  for (uint32_t i = 0; i < count; ++i) {
    if (stream.size() - at < 3) return std::nullopt;
    const uint64_t name = 2 * uint64_t{persist::LoadAt<uint16_t>(stream.data() + at + 1)};
    at += 3;
    if (stream.size() - at < name + 4) return std::nullopt;
    at += name;
    const uint64_t payload = persist::LoadAt<uint32_t>(stream.data() + at);
    at += 4;
    if (stream.size() - at < payload) return std::nullopt;
    at += payload;
  }
  return stream.first(static_cast<size_t>(at));
}

// The number after prefix in a name as the collections write it (decimal, no sign, no leading
// zero, letters of the prefix in either case); 0 for any other name.
int64_t NumberAfter(TextView name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (name.size() <= n || name.size() > n + 10 || name[n] == u'0') return 0;
  for (size_t i = 0; i < n; ++i) {
    const OLECHAR ch = name[i] >= u'A' && name[i] <= u'Z' ? static_cast<OLECHAR>(name[i] + 32) : name[i];
    if (ch != static_cast<OLECHAR>(prefix[i])) return 0;
  }
  int64_t number = 0;
  for (size_t i = n; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return 0;
    number = number * 10 + (name[i] - u'0');
  }
  return number;
}

bool IsSetting(TextView name) {
  static const OLECHAR* const kSettings[] = {OLESTR("EnumDirection"),
                                             OLESTR("MatchCase"),
                                             OLESTR("HashSize"),
                                             OLESTR("HashLookupChunkSize"),
                                             OLESTR("HashLookupInitialSize"),
                                             OLESTR("ItemChunkSize"),
                                             OLESTR("ItemInitialSize"),
                                             OLESTR("Count")};
  const auto fold = [](OLECHAR ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<OLECHAR>(ch + 32) : ch; };
  for (const OLECHAR* setting : kSettings) {
    const TextView s(setting);
    if (s.size() == name.size() &&
        std::equal(s.begin(), s.end(), name.begin(), [&](OLECHAR a, OLECHAR b) { return fold(a) == fold(b); }))
      return true;
  }
  return false;
}

// An object that a collection's bag holds, where it lies in that bag.
struct Inner {
  GUID classId;
  BagEntryKind kind;
  uint64_t entry;    // the entry's offset
  uint64_t payload;  // its payload's: the object's bag or stream, after the class identifier
  size_t size;
};

// The objects that a collection of the class reads back from its bag: those under its settings'
// names, and under Key<n>, Item<n> and Tag<n> for the items it reads (CKestrow: the numbers up to
// Count that have an Item; CCollectionString: every number up to Count, which the bag's entries
// bound).
std::vector<Inner> ObjectsRead(const PropertyBag& bag, bool strings) {
  int64_t count = 0;
  if (const std::optional<BagEntry> c = bag.Find(OLESTR("Count")); c && c->kind == BagEntryKind::kValue) {
    try {
      count = host::ToLong(*bag.ReadValue(*c));
    } catch (const host::Error&) {
    }
  }
  const std::vector<BagEntry> entries = bag.Entries();
  std::set<int64_t> items;
  if (strings) {
    count = std::min<int64_t>(count, static_cast<int64_t>(bag.Count()));
  } else {
    for (const BagEntry& e : entries)
      if (const int64_t n = NumberAfter(e.name, "item"); n >= 1 && n <= count) items.insert(n);
  }
  const auto read = [&](int64_t n) { return n >= 1 && n <= count && (strings || items.count(n) != 0); };
  std::vector<Inner> inner;
  for (const BagEntry& e : entries) {
    if (e.kind != BagEntryKind::kObject && e.kind != BagEntryKind::kStream) continue;
    if (!IsSetting(e.name) && !read(NumberAfter(e.name, "item")) && !read(NumberAfter(e.name, "key")) &&
        !read(NumberAfter(e.name, "tag")))
      continue;
    // The entry's kind, name length, name and payload length, then the class identifier.
    const uint64_t payload = e.offset + 7 + 2 * uint64_t{e.name.size()} + sizeof(GUID);
    inner.push_back(Inner{e.classId, e.kind, e.offset, payload, e.payload.size()});
  }
  return inner;
}

// The object of a class stored with contents (its bag, or its stream) at level: 1 for a
// record's. Offsets count from the record's bag, where contents begins at base. Each level's
// bag is decoded on its own and let go before the levels inside it, which are read from the
// record's bag in place: the memory stays that of one bag whatever the nesting.
std::optional<ObjectFault> Judge(const GUID& classId, BagEntryKind kind, Bytes contents, uint64_t entry, uint64_t base,
                                 unsigned level) {
  if (level > kMaxObjectNesting)
    return ObjectFault{entry, "collections nested more than " + std::to_string(kMaxObjectNesting) +
                                  " deep (here an object of class " + GuidText(classId) +
                                  "): Load fails with error 321"};
  if (Same(classId, kCastsClass)) {
    // Inside a collection, the collection drops what it cannot read back.
    if (level != 1) return std::nullopt;
    return ObjectFault{entry, "an object of the library's class GCasts " + GuidText(classId) +
                                  ", which does not store itself: Load fails with error 430"};
  }
  const bool strings = Same(classId, kStringCollectionClass);
  if (!strings && !Same(classId, kCollectionClass)) return std::nullopt;
  Bytes own = contents;
  std::vector<Inner> inner;
  try {
    if (kind == BagEntryKind::kStream) {
      const std::optional<Bytes> start = BagAtStart(contents);
      if (!start) persist::RaiseFormatError(contents.size(), "the stream ends inside a property bag");
      own = *start;
    }
    inner = ObjectsRead(PropertyBag::Decode(own), strings);
  } catch (const persist::FormatError& e) {
    if (level != 1) return std::nullopt;
    return ObjectFault{entry, "a collection's stream holds no bag (at byte " + std::to_string(e.Offset()) +
                                  " of the stream: " + e.Reason() + "): Load fails with error 321"};
  }
  for (const Inner& i : inner) {
    if (i.payload + i.size > own.size()) continue;
    if (auto fault =
            Judge(i.classId, i.kind, own.subspan(i.payload, i.size), base + i.entry, base + i.payload, level + 1))
      return fault;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ObjectFault> JudgeObject(const BagEntry& item) {
  if (item.kind != BagEntryKind::kObject && item.kind != BagEntryKind::kStream) return std::nullopt;
  const uint64_t payload = item.offset + 7 + 2 * uint64_t{item.name.size()} + sizeof(GUID);
  return Judge(item.classId, item.kind, item.payload, item.offset, payload, 1);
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
