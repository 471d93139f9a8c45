#include "persist/property_bag.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <random>

#include "persist/values.h"

namespace kestrow::persist {

namespace {

constexpr uint8_t kSignature[4] = {'K', 'B', 'A', 'G'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kBagHeaderSize = 12;
// kind, name count, payload length
constexpr uint32_t kLeastEntrySize = 7;
constexpr uint32_t kClassIdSize = 16;
constexpr uint64_t kMaxStorage = std::numeric_limits<uint32_t>::max();

uint16_t UInt16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t UInt32At(const uint8_t* p) { return LoadAt<uint32_t>(p); }

OLECHAR Folded(OLECHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<OLECHAR>(c + (u'a' - u'A')) : c; }

// SipHash-1-3 with a key drawn once per process, so that names cannot be chosen to collide.
struct SipKey {
  uint64_t k0, k1;
};

const SipKey& ProcessKey() {
  static const SipKey key = [] {
    std::random_device device;
    const auto word = [&] { return (uint64_t{device()} << 32) ^ device(); };
    return SipKey{word(), word()};
  }();
  return key;
}

uint64_t SipHash13(const uint8_t* p, size_t n) {
  const SipKey& k = ProcessKey();
  uint64_t v0 = k.k0 ^ 0x736f6d6570736575ull, v1 = k.k1 ^ 0x646f72616e646f6dull;
  uint64_t v2 = k.k0 ^ 0x6c7967656e657261ull, v3 = k.k1 ^ 0x7465646279746573ull;
  const auto round = [&] {
    v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
    v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
  };
  const size_t whole = n & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m;
    std::memcpy(&m, p + i, 8);
    v3 ^= m, round(), v0 ^= m;
  }
  uint64_t last = uint64_t{n} << 56;
  for (size_t i = whole; i < n; ++i) last |= uint64_t{p[i]} << (8 * (i - whole));
  v3 ^= last, round(), v0 ^= last;
  v2 ^= 0xff;
  round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// The hash of a name with its ASCII letters folded; scratch holds the folded units.
uint32_t HashName(TextView name, Text& scratch) {
  scratch.resize(name.size());
  for (size_t i = 0; i < name.size(); ++i) scratch[i] = Folded(name[i]);
  return static_cast<uint32_t>(SipHash13(reinterpret_cast<const uint8_t*>(scratch.data()), scratch.size() * 2));
}

bool SameName(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

// Checks what the value builder would otherwise find only when the value is read.
struct CheckingVisitor : FieldVisitor {
  void Scalar(const ScalarField& f) {
    if (f.type == kTypeDecimal && !IsValidDecimal(f.data.data())) RaiseFormatError(f.offset, "a Decimal out of range");
  }
  void Elements(const ElementsField& f) {
    if (f.elementType != kTypeDecimal) return;
    for (uint64_t i = 0; i < f.count; ++i)
      if (!IsValidDecimal(f.data.data() + i * kDecimalSize))
        RaiseFormatError(f.offset + i * kDecimalSize, "a Decimal out of range");
  }
};

thread_local unsigned tlsNesting = 0;

}  // namespace

PropertyBag::PropertyBag() : storage_(std::make_shared<std::vector<uint8_t>>(kBagHeaderSize)) {}

PropertyBag PropertyBag::Decode(Bytes encoding) {
  if (encoding.size() > kMaxStorage) RaiseFormatError(0, "a bag larger than 4 GiB");
  return Decode(std::vector<uint8_t>(encoding.begin(), encoding.end()));
}

PropertyBag PropertyBag::Decode(std::vector<uint8_t>&& encoding) {
  const size_t size = encoding.size();
  return Decode(SharedBytes{std::make_shared<std::vector<uint8_t>>(std::move(encoding)), 0, size});
}

PropertyBag PropertyBag::Decode(const SharedBytes& encoding) {
  // Offsets within the buffer are 32-bit: one past 4 GiB holds no bag.
  if (encoding.end > kMaxStorage) RaiseFormatError(encoding.begin, "a bag larger than 4 GiB");
  PropertyBag bag;
  bag.storage_ = encoding.buffer;
  bag.IndexBag(static_cast<uint32_t>(encoding.begin), static_cast<uint32_t>(encoding.end), 1, true, kMaxNesting);
  return bag;
}

size_t PropertyBag::Extent(Bytes bytes) {
  const auto need = [&](size_t at, size_t n) {
    if (n > bytes.size() - at) RaiseFormatError(at, "the data ends inside a property bag");
  };
  need(0, kBagHeaderSize);
  const uint32_t count = UInt32At(bytes.data() + 8);
  size_t at = kBagHeaderSize;
  // Each entry takes 7 bytes at least, so the loop ends with the bytes.
  for (uint32_t i = 0; i < count; ++i) {
    need(at, 3);
    const size_t nameBytes = size_t{UInt16At(bytes.data() + at + 1)} * 2;
    need(at + 3, nameBytes + 4);
    const size_t size = UInt32At(bytes.data() + at + 3 + nameBytes);
    at += 3 + nameBytes + 4;
    need(at, size);
    at += size;
  }
  return at;
}

void PropertyBag::IndexBag(uint32_t begin, uint32_t end, unsigned nesting, bool deep, unsigned depthBound) {
  if (nesting > kMaxNesting) RaiseFormatError(begin, "bags nested more than 64 deep");
  const uint8_t* p = storage_->data() + begin;
  if (end - begin < kBagHeaderSize) RaiseFormatError(begin, "the data ends inside a bag's header");
  if (std::memcmp(p, kSignature, 4) != 0) RaiseFormatError(begin, "not a property bag");
  if (UInt16At(p + 4) != kVersion) RaiseFormatError(begin + 4, "a bag of another version");
  if (UInt16At(p + 6) != 0) RaiseFormatError(begin + 6, "a bag with flags this version lacks");
  const uint32_t count = UInt32At(p + 8);
  if (count > (end - begin - kBagHeaderSize) / kLeastEntrySize)
    RaiseFormatError(begin + 8, "the data ends before the bag's entries");
  depth_ = deep ? 1 : depthBound;
  places_.reserve(count);
  Rehash(std::bit_ceil(size_t{count} * 2 + 2));

  uint32_t at = begin + kBagHeaderSize;
  Text scratch;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entryAt = at;
    const uint32_t left = end - at;
    const uint8_t* e = storage_->data() + at;
    if (left < kLeastEntrySize) RaiseFormatError(entryAt, "the data ends inside a bag entry");
    const uint8_t kind = e[0];
    if (kind < 1 || kind > 4) RaiseFormatError(entryAt, "unknown bag entry kind " + std::to_string(kind));
    const uint32_t nameUnits = UInt16At(e + 1);
    if (left - kLeastEntrySize < nameUnits * 2) RaiseFormatError(entryAt, "the data ends inside a bag entry's name");
    const uint32_t payloadAt = at + 3 + nameUnits * 2 + 4;
    const uint32_t size = UInt32At(e + 3 + nameUnits * 2);
    if (size > end - payloadAt) RaiseFormatError(entryAt, "the data ends inside a bag entry");
    const Place place{
        entryAt, payloadAt, payloadAt + size, static_cast<uint16_t>(nameUnits), 0, static_cast<BagEntryKind>(kind),
        false};
    if (deep) Check(place, nesting);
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
      if (reader.Remaining() != 0) RaiseFormatError(reader.Offset(), "bytes after a bag entry's value");
      break;
    }
    case BagEntryKind::kObject: {
      if (size < kClassIdSize) RaiseFormatError(place.begin, "the data ends inside a class identifier");
      PropertyBag inner;
      inner.storage_ = storage_;
      inner.IndexBag(place.payload + kClassIdSize, place.end, nesting + 1, true, 0);
      depth_ = std::max(depth_, inner.depth_ + 1);
      break;
    }
    case BagEntryKind::kStream:
      if (size < kClassIdSize) RaiseFormatError(place.begin, "the data ends inside a class identifier");
      break;
    case BagEntryKind::kNothing:
      if (size != 0) RaiseFormatError(place.begin, "an empty object with data");
      break;
  }
}

TextView PropertyBag::NameOf(const Place& place, Text& scratch) const {
  scratch.resize(place.nameUnits);
  if (place.nameUnits != 0) std::memcpy(scratch.data(), storage_->data() + place.begin + 3, place.nameUnits * 2u);
  return scratch;
}

void PropertyBag::Rehash(size_t capacity) {
  std::vector<uint32_t> table(capacity, 0);
  for (size_t i = 0; i < places_.size(); ++i) {
    if (places_[i].replaced) continue;
    size_t at = places_[i].hash & (capacity - 1);
    while (table[at] != 0) at = (at + 1) & (capacity - 1);
    table[at] = static_cast<uint32_t>(i + 1);
  }
  table_.swap(table);
}

int64_t PropertyBag::Probe(TextView name, uint32_t hash, Text& scratch, size_t* free) const {
  const size_t mask = table_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint32_t index = table_[at];
    if (index == 0) {
      if (free != nullptr) *free = at;
      return -1;
    }
    const Place& s = places_[index - 1];
    if (s.hash == hash && SameName(NameOf(s, scratch), name)) {
      if (free != nullptr) *free = at;
      return index - 1;
    }
  }
}

bool PropertyBag::Insert(Place place, bool replace, Text& scratch) {
  Text name(NameOf(place, scratch));
  place.hash = HashName(name, scratch);
  // Everything that can fail comes first.
  if ((places_.size() + 2) * 2 > table_.size()) Rehash(std::max<size_t>(table_.size() * 2, 16));
  if (places_.size() == places_.capacity()) places_.reserve(std::max<size_t>(16, places_.size() * 2));
  size_t at = 0;
  const int64_t existing = Probe(name, place.hash, scratch, &at);
  if (existing >= 0 && !replace) return false;
  places_.push_back(place);
  table_[at] = static_cast<uint32_t>(places_.size());
  if (existing >= 0) {
    places_[static_cast<size_t>(existing)].replaced = true;
  } else {
    ++live_;
  }
  return true;
}

BagEntry PropertyBag::EntryOf(const Place& place) const {
  BagEntry e;
  e.offset = place.begin;
  e.kind = place.kind;
  NameOf(place, e.name);
  const uint8_t* payload = storage_->data() + place.payload;
  size_t size = place.end - place.payload;
  if (place.kind == BagEntryKind::kObject || place.kind == BagEntryKind::kStream) {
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
  if (entry.kind != BagEntryKind::kValue) return value;
  MemorySource source(entry.payload);
  FieldReader reader(source, TextForm::kUtf16);
  VariantBuilder builder(TextForm::kUtf16, nullptr);
  builder.Start(value.Get());
  reader.ReadValue(builder);
  return value;
}

PropertyBag PropertyBag::ReadObject(const BagEntry& entry) const {
  PropertyBag inner;
  if (entry.kind != BagEntryKind::kObject) return inner;
  // The payload lies in this bag's storage, which was checked whole when it was decoded.
  const auto begin = static_cast<uint32_t>(entry.payload.data() - storage_->data());
  inner.storage_ = storage_;
  inner.IndexBag(begin, begin + static_cast<uint32_t>(entry.payload.size()), 1, false, depth_ > 1 ? depth_ - 1 : 1);
  return inner;
}

SharedBytes PropertyBag::Share(const BagEntry& entry) const {
  const auto begin = static_cast<size_t>(entry.payload.data() - storage_->data());
  return SharedBytes{storage_, begin, begin + entry.payload.size()};
}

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
  std::vector<uint8_t> out;
  out.reserve(size);
  const uint16_t version = kVersion, flags = 0;
  const auto count = static_cast<uint32_t>(live_);
  out.insert(out.end(), kSignature, kSignature + 4);
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&version), reinterpret_cast<const uint8_t*>(&version) + 2);
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&flags), reinterpret_cast<const uint8_t*>(&flags) + 2);
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
  for (const Place& s : places_)
    if (!s.replaced) out.insert(out.end(), storage_->data() + s.begin, storage_->data() + s.end);
  return out;
}

void PropertyBag::Own() {
  if (storage_.use_count() == 1) return;
  auto own = std::make_shared<std::vector<uint8_t>>(kBagHeaderSize);
  std::vector<Place> places;
  places.reserve(live_);
  for (const Place& s : places_) {
    if (s.replaced) continue;
    const auto shift = static_cast<uint32_t>(own->size()) - s.begin;
    own->insert(own->end(), storage_->data() + s.begin, storage_->data() + s.end);
    places.push_back(Place{s.begin + shift, s.payload + shift, s.end + shift, s.nameUnits, s.hash, s.kind, false});
  }
  storage_ = std::move(own);
  places_ = std::move(places);
  Rehash(table_.size());
}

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
      const auto k = static_cast<uint8_t>(kind);
      const auto units = static_cast<uint16_t>(name.size());
      const uint32_t placeholder = 0;
      sink.Write(&k, 1);
      sink.Write(&units, 2);
      sink.Write(name.data(), name.size() * 2);
      sink.Write(&placeholder, 4);
      if (classId != nullptr) sink.Write(classId, kClassIdSize);
      if (payload) payload(sink);
    }
    if (storage.size() > kMaxStorage) RaiseNumber(host::kErrOverflow);
    place.begin = static_cast<uint32_t>(mark);
    place.payload = static_cast<uint32_t>(mark + 3 + name.size() * 2 + 4);
    place.end = static_cast<uint32_t>(storage.size());
    place.nameUnits = static_cast<uint16_t>(name.size());
    place.kind = kind;
    const uint32_t size = place.end - place.payload;
    std::memcpy(storage.data() + place.payload - 4, &size, 4);
    Text scratch;
    Insert(place, true, scratch);
  } catch (...) {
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

void PropertyBag::WriteObject(TextView name, const GUID& classId, const PropertyBag& contents) {
  if (contents.depth_ + 1 > kMaxNesting) RaiseNumber(host::kErrOutOfStack);
  const std::vector<uint8_t> bytes = contents.Encode();
  Append(name, BagEntryKind::kObject, &classId, [&](ByteSink& sink) { sink.Write(bytes.data(), bytes.size()); });
  depth_ = std::max(depth_, contents.depth_ + 1);
}

void PropertyBag::WriteStream(TextView name, const GUID& classId, Bytes stream) {
  Append(name, BagEntryKind::kStream, &classId, [&](ByteSink& sink) { sink.Write(stream.data(), stream.size()); });
}

void PropertyBag::WriteNothing(TextView name) { Append(name, BagEntryKind::kNothing, nullptr, nullptr); }

NestingGuard::NestingGuard(Direction direction) {
  if (tlsNesting >= kMaxNesting)
    RaiseNumber(direction == Direction::kWriting ? host::kErrOutOfStack : host::kErrInvalidFileFormat);
  ++tlsNesting;
}

NestingGuard::~NestingGuard() { --tlsNesting; }

}  // namespace kestrow::persist
