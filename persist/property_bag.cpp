/*
 * Keeps named entries in one byte buffer laid out like the encoding, with a list of places and a
 * hash table as its index. Decode checks an encoding, nested bags included, and indexes it without
 * unpacking it; Find probes the table, and ReadValue or ReadObject decodes the entry found. The
 * write methods go through Append, which makes the buffer the bag's own, adds the entry at the end
 * and marks an older one of the same name as replaced. Encode copies the live entries behind a
 * fresh header. BagFramer measures a bag whose bytes are still arriving, and NestingLevel limits
 * nested work on each thread.
 */
#include "persist/property_bag.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/key_hash.h"
#include "persist/values.h"

namespace kestrow::persist {

namespace {

// The framing (FORMAT.md, "Property bag"): a header of the signature, the version, the flags and
// the count of entries; each entry a kind byte, the name's length in code units (16 bits), the
// name, the payload's length in bytes (32 bits) and the payload.
constexpr uint8_t kSignature[4] = {'K', 'B', 'A', 'G'};
constexpr uint16_t kVersion = 1;
// The signature's 4 bytes, the version's 2, the flags' 2 and the count's 4.
constexpr uint32_t kBagHeaderSize = 12;
constexpr uint32_t kVersionAt = 4;
constexpr uint32_t kFlagsAt = 6;
constexpr uint32_t kCountAt = 8;
// kind and name length, before the name
constexpr uint32_t kEntryHeadSize = 3;
constexpr uint32_t kLengthSize = 4;
// kind, name length, payload length
constexpr uint32_t kLeastEntrySize = kEntryHeadSize + kLengthSize;
constexpr uint32_t kClassIdSize = 16;
// Places hold 32-bit offsets into the buffer, so the buffer may not grow past what they can
// express.
constexpr uint64_t kMaxStorage = std::numeric_limits<uint32_t>::max();

bool HasSignature(const uint8_t* header) { return std::memcmp(header, kSignature, sizeof kSignature) == 0; }
uint32_t EntryCount(const uint8_t* header) { return LoadAt<uint32_t>(header + kCountAt); }
uint16_t NameUnits(const uint8_t* entry) { return LoadAt<uint16_t>(entry + 1); }
// Where an entry's payload length lies, from the entry's first byte.
constexpr uint32_t LengthAt(uint32_t nameUnits) { return kEntryHeadSize + nameUnits * 2; }
// Where its payload begins.
constexpr uint32_t PayloadAt(uint32_t nameUnits) { return LengthAt(nameUnits) + kLengthSize; }

// Only A to Z are folded, so "Key" and "KEY" are one name while "É" and "é" are two. HashName and
// SameName must fold alike, or equal names would be sought in different slots.
OLECHAR Folded(OLECHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<OLECHAR>(c + (u'a' - u'A')) : c; }

// The hash of a name with its ASCII letters folded; scratch holds the folded units.
uint32_t HashName(TextView name, Text& scratch) {
  scratch.resize(name.size());
  for (size_t i = 0; i < name.size(); ++i) scratch[i] = Folded(name[i]);
  return static_cast<uint32_t>(core::HashKey(scratch));
}

bool SameName(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

// Checks what the value builder would otherwise find only when the value is read.
struct CheckingVisitor : FieldVisitor {
  // The reader has already taken a Decimal's full 14 bytes, so the check cannot run past them.
  void Scalar(const ScalarField& f) {
    if (f.type == kTypeDecimal && !IsValidDecimal(f.data.data())) RaiseFormatError(f.offset, "a Decimal out of range");
  }
  void Elements(const ElementsField& f) {
    if (f.elementType != kTypeDecimal) return;
    // Elements lie 14 bytes apart, so a bad third one is reported 28 bytes after the run's start.
    for (uint64_t i = 0; i < f.count; ++i)
      if (!IsValidDecimal(f.data.data() + i * kDecimalSize))
        RaiseFormatError(f.offset + i * kDecimalSize, "a Decimal out of range");
  }
};

// The levels of NestingLevel on this thread.
struct Nesting {
  unsigned depth = 0;
  // Stays set while the error unwinds the levels, so that code further out can still ask whether
  // depth was the cause.
  bool overflowed = false;
  const void* innermost = nullptr;
};
// One per thread: levels on different threads do not add up, and no lock is needed.
thread_local Nesting tlsNesting;

}  // namespace

// The zero bytes only hold the header's room, so that entries start at offset 12; Encode writes
// the real header into its own output.
PropertyBag::PropertyBag() : storage_(std::make_shared<std::vector<uint8_t>>(kBagHeaderSize)) {}

PropertyBag PropertyBag::Decode(Bytes encoding) {
  // Refused before the copy below is made.
  if (encoding.size() > kMaxStorage) RaiseFormatError(0, "a bag larger than 4 GiB");
  return Decode(std::vector<uint8_t>(encoding.begin(), encoding.end()));
}

PropertyBag PropertyBag::Decode(std::vector<uint8_t>&& encoding) {
  // Taken before the move, which leaves the vector without its bytes.
  const size_t size = encoding.size();
  return Decode(SharedBytes{std::make_shared<std::vector<uint8_t>>(std::move(encoding)), 0, size});
}

PropertyBag PropertyBag::Decode(const SharedBytes& encoding) {
  // Offsets within the buffer are 32-bit: one past 4 GiB holds no bag.
  if (encoding.end > kMaxStorage) RaiseFormatError(encoding.begin, "a bag larger than 4 GiB");
  PropertyBag bag;
  // The buffer is shared, not copied. A later write to the bag goes through Own, which leaves the
  // other holders' bytes as they are.
  bag.storage_ = encoding.buffer;
  bag.IndexBag(static_cast<uint32_t>(encoding.begin), static_cast<uint32_t>(encoding.end), 1, true, kMaxNesting);
  return bag;
}

// The bytes may go on after the bag, since the framer stops at its last entry.
size_t PropertyBag::Extent(Bytes bytes) {
  BagFramer framer;
  if (framer.More(bytes) != 0) RaiseFormatError(framer.Size(), "the data ends inside a property bag");
  return framer.Size();
}

// Each call must pass all bytes since the bag's start, not just the new ones, because at_ is an
// index into them. The result is how many more the current step needs, 0 at the end of the bag:
// with 5 bytes there, the header still wants 7.
size_t BagFramer::More(Bytes arrived) {
  for (;;) {
    size_t need = 0;
    switch (step_) {
      case Step::kHeader:
        need = kBagHeaderSize;
        break;
      case Step::kEntryHead:
        need = kEntryHeadSize;
        break;
      case Step::kNameAndLength:
        // During this step payload_ holds the name's length in units; a name of 3 needs 3 * 2 + 4
        // = 10 bytes.
        need = size_t{payload_} * 2 + kLengthSize;
        break;
      case Step::kPayload:
        need = payload_;
        break;
      case Step::kEnd:
        return 0;
    }
    // Tested before waiting for the bytes, so a caller is not told to fetch more than a bag can
    // hold.
    if (need > kMaxStorage - at_) RaiseFormatError(at_, "a bag larger than 4 GiB");
    // Neither at_ nor step_ has changed yet, so the next call takes up the same step.
    if (arrived.size() - at_ < need) return at_ + need - arrived.size();
    const uint8_t* p = arrived.data() + at_;
    at_ += need;
    switch (step_) {
      case Step::kHeader:
        if (!HasSignature(p)) RaiseFormatError(0, "not a property bag");
        // Framing needs only the count and the lengths; version, flags and entry kinds are left to
        // IndexBag.
        left_ = EntryCount(p);
        break;
      case Step::kEntryHead:
        payload_ = NameUnits(p);
        step_ = Step::kNameAndLength;
        // Goes straight to the next round, past the choice of step below, which is for a finished
        // header or entry.
        continue;
      case Step::kNameAndLength:
        payload_ = LoadAt<uint32_t>(p + size_t{payload_} * 2);
        step_ = Step::kPayload;
        continue;
      default:
        --left_;
        break;
    }
    // A count of 0 ends the bag right after its header.
    step_ = left_ == 0 ? Step::kEnd : Step::kEntryHead;
  }
}

// Fills this bag's index from the bytes between begin and end of storage_. The callers run it on a
// new bag, which is dropped if this raises halfway. With deep, payloads are checked too and the
// depth is measured; otherwise depthBound is taken for it.
void PropertyBag::IndexBag(uint32_t begin, uint32_t end, unsigned nesting, bool deep, unsigned depthBound) {
  if (nesting > kMaxNesting) RaiseFormatError(begin, "bags nested more than 64 deep");
  const uint8_t* p = storage_->data() + begin;
  if (end - begin < kBagHeaderSize) RaiseFormatError(begin, "the data ends inside a bag's header");
  if (!HasSignature(p)) RaiseFormatError(begin, "not a property bag");
  if (LoadAt<uint16_t>(p + kVersionAt) != kVersion) RaiseFormatError(begin + kVersionAt, "a bag of another version");
  if (LoadAt<uint16_t>(p + kFlagsAt) != 0) RaiseFormatError(begin + kFlagsAt, "a bag with flags this version lacks");
  const uint32_t count = EntryCount(p);
  // An entry takes at least 7 bytes, so 20 bytes after the header allow 20 / 7 = 2 entries. This
  // keeps a false count from reserving a huge index.
  if (count > (end - begin - kBagHeaderSize) / kLeastEntrySize)
    RaiseFormatError(begin + kCountAt, "the data ends before the bag's entries");
  depth_ = deep ? 1 : depthBound;
  places_.reserve(count);
  // A power of two, since Probe masks with the size less one, and large enough that Insert need
  // not enlarge it in the loop: 5 entries give 12, rounded up to 16.
  Rehash(std::bit_ceil(size_t{count} * 2 + 2));

  uint32_t at = begin + kBagHeaderSize;
  Text scratch;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entryAt = at;
    const uint32_t left = end - at;
    const uint8_t* e = storage_->data() + at;
    if (left < kLeastEntrySize) RaiseFormatError(entryAt, "the data ends inside a bag entry");
    const uint8_t kind = e[0];
    // Tested before the cast below turns the byte into a BagEntryKind.
    if (kind < 1 || kind > 4) RaiseFormatError(entryAt, "unknown bag entry kind " + std::to_string(kind));
    const uint32_t nameUnits = NameUnits(e);
    // The 7 bytes set aside include the payload's length, so that can be read as soon as the name
    // is known to fit.
    if (left - kLeastEntrySize < nameUnits * 2) RaiseFormatError(entryAt, "the data ends inside a bag entry's name");
    // After a name of 3 units the payload begins 3 + 6 + 4 = 13 bytes into the entry.
    const uint32_t payloadAt = at + PayloadAt(nameUnits);
    const uint32_t size = LoadAt<uint32_t>(e + LengthAt(nameUnits));
    // Compared with the room left, because payloadAt + size could wrap in 32 bits.
    if (size > end - payloadAt) RaiseFormatError(entryAt, "the data ends inside a bag entry");
    const Place place{
        entryAt, payloadAt, payloadAt + size, static_cast<uint16_t>(nameUnits), 0, static_cast<BagEntryKind>(kind),
        false};
    if (deep) Check(place, nesting);
    // Insert fills in the hash, given as 0 above. Names that differ only in ASCII case count as
    // the same here.
    if (!Insert(place, false, scratch)) RaiseFormatError(entryAt, "a name that the bag holds already");
    at = place.end;
  }
  if (at != end) RaiseFormatError(at, "bytes after the bag's last entry");
}

void PropertyBag::Check(const Place& place, unsigned nesting) {
  const uint32_t size = place.end - place.payload;
  switch (place.kind) {
    case BagEntryKind::kValue: {
      MemorySource source(Bytes(storage_->data() + place.payload, size), place.payload);
      FieldReader reader(source, TextForm::kUtf16);
      CheckingVisitor checker;
      reader.ReadValue(checker);
      // The payload has to be one value field exactly, with nothing behind it.
      if (reader.Remaining() != 0) RaiseFormatError(reader.Offset(), "bytes after a bag entry's value");
      break;
    }
    case BagEntryKind::kObject: {
      if (size < kClassIdSize) RaiseFormatError(place.begin, "the data ends inside a class identifier");
      PropertyBag inner;
      inner.storage_ = storage_;
      // This index serves only for checking and goes at the end of the case; ReadObject builds
      // another when the object is wanted. The bound of 0 is unused, as deep is true.
      inner.IndexBag(place.payload + kClassIdSize, place.end, nesting + 1, true, 0);
      // A bag without inner bags has depth 1, so one that holds a bag holding another has depth 3.
      depth_ = std::max(depth_, inner.depth_ + 1);
      break;
    }
    case BagEntryKind::kStream:
      // Only the identifier is required; the stream's own bytes are not looked into.
      if (size < kClassIdSize) RaiseFormatError(place.begin, "the data ends inside a class identifier");
      break;
    case BagEntryKind::kNothing:
      if (size != 0) RaiseFormatError(place.begin, "an empty object with data");
      break;
  }
}

// Copied out because the name starts 3 bytes into its entry and may not be aligned for 16-bit
// units. The view lasts until scratch is next changed.
TextView PropertyBag::NameOf(const Place& place, Text& scratch) const {
  scratch.resize(place.nameUnits);
  if (place.nameUnits != 0)
    std::memcpy(scratch.data(), storage_->data() + place.begin + kEntryHeadSize, place.nameUnits * 2u);
  return scratch;
}

// Slots hold a place's index plus one, and 0 means free. The capacity must be a power of two above
// the number of live places, or the search for a free slot would not end.
void PropertyBag::Rehash(size_t capacity) {
  std::vector<uint32_t> table(capacity, 0);
  for (size_t i = 0; i < places_.size(); ++i) {
    // Replaced places get no slot, so a lookup cannot reach them.
    if (places_[i].replaced) continue;
    size_t at = places_[i].hash & (capacity - 1);
    while (table[at] != 0) at = (at + 1) & (capacity - 1);
    table[at] = static_cast<uint32_t>(i + 1);
  }
  table_.swap(table);
}

// Searches from the hash's slot onward, wrapping at the end: in a table of 16, hash 13 tries 13,
// 14, 15, then 0. It stops because Insert keeps some slots empty. free receives the slot of the
// match, or the empty one where the name belongs.
int64_t PropertyBag::Probe(TextView name, uint32_t hash, Text& scratch, size_t* free) const {
  const size_t mask = table_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint32_t index = table_[at];
    if (index == 0) {
      if (free != nullptr) *free = at;
      return -1;
    }
    const Place& s = places_[index - 1];
    // The stored hash rules out most other names before one is copied. scratch is overwritten
    // here, so name must not be a view of it.
    if (s.hash == hash && SameName(NameOf(s, scratch), name)) {
      if (free != nullptr) *free = at;
      return index - 1;
    }
  }
}

bool PropertyBag::Insert(Place place, bool replace, Text& scratch) {
  // A copy, because HashName and Probe both reuse scratch.
  Text name(NameOf(place, scratch));
  place.hash = HashName(name, scratch);
  // Everything that can fail comes first.
  if ((places_.size() + 2) * 2 > table_.size()) Rehash(std::max<size_t>(table_.size() * 2, 16));
  // With the room reserved, push_back does not allocate, and the list, table and live_ change
  // together or not at all.
  if (places_.size() == places_.capacity()) places_.reserve(std::max<size_t>(16, places_.size() * 2));
  size_t at = 0;
  const int64_t existing = Probe(name, place.hash, scratch, &at);
  if (existing >= 0 && !replace) return false;
  places_.push_back(place);
  // The new size is the new index plus one. For a known name the slot found is overwritten, so
  // lookups reach the newer entry.
  table_[at] = static_cast<uint32_t>(places_.size());
  if (existing >= 0) {
    // The old bytes stay in the buffer until Own copies the live entries elsewhere. live_ is
    // unchanged, as one entry goes and one comes.
    places_[static_cast<size_t>(existing)].replaced = true;
  } else {
    ++live_;
  }
  return true;
}

// The name is copied, but the payload is a view into storage_ and lasts only until the bag is next
// written to.
BagEntry PropertyBag::EntryOf(const Place& place) const {
  BagEntry e;
  e.offset = place.begin;
  e.kind = place.kind;
  NameOf(place, e.name);
  const uint8_t* payload = storage_->data() + place.payload;
  size_t size = place.end - place.payload;
  if (place.kind == BagEntryKind::kObject || place.kind == BagEntryKind::kStream) {
    // IndexBag's check or Append has made sure of these 16 bytes; copying them avoids an unaligned
    // read.
    std::memcpy(&e.classId, payload, kClassIdSize);
    payload += kClassIdSize;
    size -= kClassIdSize;
  }
  e.payload = Bytes(payload, size);
  return e;
}

std::optional<BagEntry> PropertyBag::Find(TextView name) const {
  Text scratch;
  const int64_t index = Probe(name, HashName(name, scratch), scratch, nullptr);
  if (index < 0) return std::nullopt;
  return EntryOf(places_[static_cast<size_t>(index)]);
}

std::vector<BagEntry> PropertyBag::Entries() const {
  std::vector<BagEntry> entries;
  entries.reserve(live_);
  for (const Place& s : places_)
    if (!s.replaced) entries.push_back(EntryOf(s));
  return entries;
}

host::Variant PropertyBag::ReadValue(const BagEntry& entry) const {
  host::Variant value;
  // Entries of other kinds give an empty Variant, not an error.
  if (entry.kind != BagEntryKind::kValue) return value;
  MemorySource source(entry.payload);
  FieldReader reader(source, TextForm::kUtf16);
  VariantBuilder builder(TextForm::kUtf16, nullptr);
  builder.Start(value.Get());
  reader.ReadValue(builder);
  return value;
}

// The entry must come from this bag, as its offset is worked out from its payload's address. The
// inner bag shares the buffer, so it outlives this one without a copy.
PropertyBag PropertyBag::ReadObject(const BagEntry& entry) const {
  PropertyBag inner;
  if (entry.kind != BagEntryKind::kObject) return inner;
  // The payload lies in this bag's storage, which was checked whole when it was decoded.
  const auto begin = static_cast<uint32_t>(entry.payload.data() - storage_->data());
  inner.storage_ = storage_;
  // Its own entries are indexed but their payloads not checked again. Its depth is at most one
  // less than this bag's, so in a bag of depth 3 it is taken as 2, even where it is less.
  inner.IndexBag(begin, begin + static_cast<uint32_t>(entry.payload.size()), 1, false, depth_ > 1 ? depth_ - 1 : 1);
  return inner;
}

// Holding the buffer keeps the bytes alive after the bag is gone, and makes the bag's next write
// copy its entries first.
SharedBytes PropertyBag::Share(const BagEntry& entry) const {
  const auto begin = static_cast<size_t>(entry.payload.data() - storage_->data());
  return SharedBytes{storage_, begin, begin + entry.payload.size()};
}

// An object's identifier comes before those inside it, and repeated ones stay in the list.
std::vector<GUID> PropertyBag::ClassIds() const {
  std::vector<GUID> ids;
  for (const Place& s : places_) {
    if (s.replaced || (s.kind != BagEntryKind::kObject && s.kind != BagEntryKind::kStream)) continue;
    const BagEntry e = EntryOf(s);
    ids.push_back(e.classId);
    if (s.kind == BagEntryKind::kObject) {
      const std::vector<GUID> inner = ReadObject(e).ClassIds();
      ids.insert(ids.end(), inner.begin(), inner.end());
    }
  }
  return ids;
}

std::vector<uint8_t> PropertyBag::Encode() const {
  size_t size = kBagHeaderSize;
  for (const Place& s : places_)
    if (!s.replaced) size += s.end - s.begin;
  std::vector<uint8_t> out(kBagHeaderSize);
  out.reserve(size);
  std::memcpy(out.data(), kSignature, sizeof kSignature);
  StoreAt<uint16_t>(out.data() + kVersionAt, kVersion);
  StoreAt<uint16_t>(out.data() + kFlagsAt, 0);
  StoreAt<uint32_t>(out.data() + kCountAt, static_cast<uint32_t>(live_));
  for (const Place& s : places_)
    if (!s.replaced) out.insert(out.end(), storage_->data() + s.begin, storage_->data() + s.end);
  return out;
}

void PropertyBag::Own() {
  // As the only holder the bag can change the buffer in place, and replaced entries stay in it.
  if (storage_.use_count() == 1) return;
  auto own = std::make_shared<std::vector<uint8_t>>(kBagHeaderSize);
  std::vector<Place> places;
  places.reserve(live_);
  for (const Place& s : places_) {
    if (s.replaced) continue;
    // Unsigned on purpose: for an entry moving from 500 to 12 the shift wraps, and adding it to
    // 500 wraps back to 12.
    const auto shift = static_cast<uint32_t>(own->size()) - s.begin;
    own->insert(own->end(), storage_->data() + s.begin, storage_->data() + s.end);
    places.push_back(Place{s.begin + shift, s.payload + shift, s.end + shift, s.nameUnits, s.hash, s.kind, false});
  }
  storage_ = std::move(own);
  places_ = std::move(places);
  // Places have moved up where replaced ones were dropped, so the slots are rebuilt. The old size
  // is enough, as there are no more places than before.
  Rehash(table_.size());
}

// Writes the entry's head, its name, a length of zeros and the payload, then fills in the length
// and indexes the entry. On failure the bag's entries are as they were.
void PropertyBag::Append(TextView name, BagEntryKind kind, const GUID* classId,
                         const std::function<void(ByteSink&)>& payload) {
  if (name.size() > 0xFFFF) RaiseNumber(host::kErrOverflow);
  Own();
  std::vector<uint8_t>& storage = *storage_;
  const size_t mark = storage.size();
  try {
    Place place{};
    {
      MemorySink sink(storage);
      uint8_t head[kEntryHeadSize] = {static_cast<uint8_t>(kind)};
      StoreAt(head + 1, static_cast<uint16_t>(name.size()));
      // The payload's length is known only after the callback has run, so its room is filled in
      // afterwards.
      const uint8_t placeholder[kLengthSize] = {};
      sink.Write(head, sizeof head);
      sink.Write(name.data(), name.size() * 2);
      sink.Write(placeholder, sizeof placeholder);
      if (classId != nullptr) sink.Write(classId, kClassIdSize);
      if (payload) payload(sink);
    }
    if (storage.size() > kMaxStorage) RaiseNumber(host::kErrOverflow);
    place.begin = static_cast<uint32_t>(mark);
    place.payload = static_cast<uint32_t>(mark + PayloadAt(static_cast<uint32_t>(name.size())));
    place.end = static_cast<uint32_t>(storage.size());
    place.nameUnits = static_cast<uint16_t>(name.size());
    place.kind = kind;
    const uint32_t size = place.end - place.payload;
    // The address is taken anew, since writing may have moved the buffer.
    StoreAt(storage.data() + place.payload - kLengthSize, size);
    Text scratch;
    Insert(place, true, scratch);
  } catch (...) {
    // Insert changes the index as its last act, so cutting off the new bytes is all there is to
    // undo.
    storage.resize(mark);
    throw;
  }
}

void PropertyBag::WriteValue(TextView name, const VARIANT& value) {
  Append(name, BagEntryKind::kValue, nullptr, [&](ByteSink& sink) {
    FieldWriter writer(sink, TextForm::kUtf16);
    ValueEncoder(writer, nullptr).Value(value);
  });
}

void PropertyBag::WriteValueField(TextView name, Bytes field) {
  MemorySource source(field);
  FieldReader reader(source, TextForm::kUtf16);
  CheckingVisitor checker;
  // Checked before Append, so bytes that do not decode leave the bag unchanged, and what is stored
  // meets the same rules as a decoded entry.
  reader.ReadValue(checker);
  if (reader.Remaining() != 0) RaiseFormatError(reader.Offset(), "bytes after a bag entry's value");
  Append(name, BagEntryKind::kValue, nullptr, [&](ByteSink& sink) { sink.Write(field.data(), field.size()); });
}

void PropertyBag::WriteObject(TextView name, const GUID& classId, const PropertyBag& contents) {
  // Contents of depth 64 would make this bag 65 deep, which Decode would refuse.
  if (contents.depth_ + 1 > kMaxNesting) RaiseNumber(host::kErrOutOfStack);
  // Encoded into bytes of their own first, so contents may even be this bag.
  const std::vector<uint8_t> bytes = contents.Encode();
  Append(name, BagEntryKind::kObject, &classId, [&](ByteSink& sink) { sink.Write(bytes.data(), bytes.size()); });
  // Raised only after the write succeeded. It is not lowered when a deep entry is replaced, so
  // depth_ is an upper bound.
  depth_ = std::max(depth_, contents.depth_ + 1);
}

void PropertyBag::WriteStream(TextView name, const GUID& classId, Bytes stream) {
  Append(name, BagEntryKind::kStream, &classId, [&](ByteSink& sink) { sink.Write(stream.data(), stream.size()); });
}

// Without a callback the payload is empty, as Check demands of this kind.
void PropertyBag::WriteNothing(TextView name) { Append(name, BagEntryKind::kNothing, nullptr, nullptr); }

NestingLevel::NestingLevel(Direction direction, const void* identity) : outer_(tlsNesting.innermost) {
  // Tested before the level is counted: when a constructor raises, its destructor does not run and
  // could not take the level back.
  if (tlsNesting.depth >= kMaxNesting) Overflow(direction);
  ++tlsNesting.depth;
  tlsNesting.innermost = identity;
}

// Puts back the enclosing level's identity, so levels have to end on their own thread in the
// reverse order of their start.
NestingLevel::~NestingLevel() {
  --tlsNesting.depth;
  tlsNesting.innermost = outer_;
}

void NestingLevel::Identify(const void* identity) noexcept { tlsNesting.innermost = identity; }

const void* NestingLevel::Innermost() noexcept { return tlsNesting.innermost; }

void NestingLevel::Begin() noexcept {
  // Only an outermost operation resets the flag; a nested one would wipe out an overflow not yet
  // reported.
  if (tlsNesting.depth == 0) tlsNesting.overflowed = false;
}

bool NestingLevel::Overflowed() noexcept { return tlsNesting.overflowed; }

void NestingLevel::Overflow(Direction direction) {
  // Set before raising, so the cause can still be told after the error has been caught.
  tlsNesting.overflowed = true;
  RaiseNumber(direction == Direction::kWriting ? host::kErrOutOfStack : host::kErrInvalidFileFormat);
}

}  // namespace kestrow::persist
