// The property bag: named values, and objects stored with their class identifier and either a
// bag of their own or the bytes of a stream. Its encoding (FORMAT.md) has a signature and a
// version and is decoded as untrusted input: every length is checked before it is used,
// nesting is bounded, and a bag that decodes is whole, so reading from it later cannot fail on
// its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/platform.h"
#include "host/variant.h"
#include "persist/fields.h"

namespace kestrow::persist {

enum class BagEntryKind : uint8_t {
  kValue = 1,    // a value
  kObject = 2,   // an object that wrote itself into a bag of its own
  kStream = 3,   // an object that wrote itself into a stream
  kNothing = 4,  // an empty object reference
};

// Bytes [begin, end) of a buffer that several holders share and that lives as long as any of
// them: a bag's encoding and the bags and streams that lie in it, read in place. No holder
// changes a buffer that another one holds; it copies what it keeps first.
struct SharedBytes {
  std::shared_ptr<std::vector<uint8_t>> buffer;
  size_t begin = 0;
  size_t end = 0;

  Bytes View() const noexcept { return Bytes(buffer->data() + begin, end - begin); }
};

// One entry of a bag, as read; payload points into the bag and is valid while the bag is
// neither changed nor gone.
struct BagEntry {
  uint64_t offset = 0;  // of the entry within the outermost bag's encoding
  BagEntryKind kind = BagEntryKind::kValue;
  Text name;
  GUID classId{};  // kObject and kStream
  Bytes payload;   // kValue: the value field; kObject: the bag's encoding; kStream: the stream's bytes
};

class PropertyBag {
 public:
  // A new, empty bag.
  PropertyBag();
  // A bag from its encoding, which is copied. Raises FormatError (321) for anything that is
  // not a whole bag: a wrong signature or version, a length past the end, an unknown entry or
  // type code, a name twice, bytes left over, bags nested more than 64 deep.
  static PropertyBag Decode(Bytes encoding);
  // The same, taking the bytes as they are.
  static PropertyBag Decode(std::vector<uint8_t>&& encoding);
  // The same, reading them in place: the bag shares their buffer and copies nothing.
  static PropertyBag Decode(const SharedBytes& encoding);
  // The length of the bag whose encoding begins the bytes (a stream holds one and then
  // whatever follows it), as BagFramer finds it: 321 when the bytes end first.
  static size_t Extent(Bytes bytes);
  // The whole bag as bytes.
  std::vector<uint8_t> Encode() const;

  size_t Count() const noexcept { return live_; }
  // Bags in one another, this one included: 1 for a bag without object bags.
  unsigned Depth() const noexcept { return depth_; }

  // Writing: a name that is there already (compared without regard to the case of ASCII
  // letters) gets the new entry. A write that fails leaves the bag as it was. Raises 6 for a
  // name longer than 65,535 code units or a bag past 4 GiB.
  // The value as ValueEncoder writes it (13 for objects, 28 for arrays nested too deep).
  void WriteValue(TextView name, const VARIANT& value);
  // A value from its value field as a bag holds it (text in UTF-16), taken as it is: what
  // ReadValue of the entry would give back. Raises FormatError (321) for bytes that are not one
  // whole value field.
  void WriteValueField(TextView name, Bytes field);
  // 28 when contents would nest bags more than 64 deep.
  void WriteObject(TextView name, const GUID& classId, const PropertyBag& contents);
  void WriteStream(TextView name, const GUID& classId, Bytes stream);
  void WriteNothing(TextView name);

  // Reading. The entry of that name, if any.
  std::optional<BagEntry> Find(TextView name) const;
  // The value of a kValue entry; an Empty one for any other kind.
  host::Variant ReadValue(const BagEntry& entry) const;
  // The bag of a kObject entry; an empty one for any other kind.
  PropertyBag ReadObject(const BagEntry& entry) const;
  // The payload of an entry of this bag, kObject and kStream without their class identifier,
  // in the bag's own buffer: it stays as it is whatever becomes of the bag.
  SharedBytes Share(const BagEntry& entry) const;

  // Every entry, in order.
  std::vector<BagEntry> Entries() const;
  // The class identifiers of every object in the bag and in the bags inside it, in order.
  std::vector<GUID> ClassIds() const;

 private:
  // Where an entry lies in storage.
  struct Place {
    uint32_t begin;    // the entry's first byte in storage
    uint32_t payload;  // its payload's
    uint32_t end;      // one past its last
    uint16_t nameUnits;
    uint32_t hash;  // of the name, its ASCII letters folded
    BagEntryKind kind;
    bool replaced;  // a later entry has the name
  };

  // Indexes the bag whose encoding is storage [begin, end). deep: checks every payload, and
  // the bags inside, nesting being this bag's level; otherwise (a bag inside one that was
  // checked) depthBound is its depth at most.
  void IndexBag(uint32_t begin, uint32_t end, unsigned nesting, bool deep, unsigned depthBound);
  void Check(const Place& place, unsigned nesting);
  // Adds the place under its name; false when the name is there and replace is not set.
  bool Insert(Place place, bool replace, Text& scratch);
  // The place of the name or -1; free: where the name is or would go in the table.
  int64_t Probe(TextView name, uint32_t hash, Text& scratch, size_t* free) const;
  TextView NameOf(const Place& place, Text& scratch) const;
  BagEntry EntryOf(const Place& place) const;
  // Takes the bag's own copy of its entries before a change.
  void Own();
  void Append(TextView name, BagEntryKind kind, const GUID* classId, const std::function<void(ByteSink&)>& payload);
  void Rehash(size_t capacity);

  std::shared_ptr<std::vector<uint8_t>> storage_;
  std::vector<Place> places_;
  std::vector<uint32_t> table_;  // open addressing: place index + 1, 0 for none
  size_t live_ = 0;
  unsigned depth_ = 1;
};

// The framing of a bag's encoding (FORMAT.md): the header, and each entry's kind, name and
// payload length, with nothing of what the entries hold. Fed a bag's bytes as they arrive, it
// says how many more the bag needs, so that a reader of a stream takes the bag and nothing after
// it, and makes room for no length that the stream does not back.
class BagFramer {
 public:
  // Walks on over the bag's bytes from its first, as many as have arrived (those of the last
  // call and any more). Returns how many more bytes the bag needs before it can be walked
  // further, 0 once it ends within them. Raises FormatError (321) for bytes that do not begin
  // with a bag's signature, or a bag that would pass 4 GiB.
  size_t More(Bytes arrived);
  // The bytes walked so far: the bag's length once More answers 0.
  size_t Size() const noexcept { return at_; }

 private:
  enum class Step : uint8_t { kHeader, kEntryHead, kNameAndLength, kPayload, kEnd };

  Step step_ = Step::kHeader;
  size_t at_ = 0;         // where the step begins
  uint32_t left_ = 0;     // entries not yet walked
  uint32_t payload_ = 0;  // kNameAndLength: the name's units; kPayload: the payload's length
};

// Bags written or read inside one another on this thread, through objects that persist
// themselves, one level each: the 65th raises 28 (out of stack space) when writing and 321 when
// reading. Each level knows its object by an identity that tells objects apart (any pointer of
// the caller's), and the nesting remembers that a level went past the limit until the next
// outermost one begins.
class NestingLevel {
 public:
  enum class Direction { kWriting, kReading };
  // A level for the object of that identity; nullptr while it is not known yet.
  explicit NestingLevel(Direction direction, const void* identity = nullptr);
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  ~NestingLevel();
  // The level's object, once it is known.
  void Identify(const void* identity) noexcept;

  // The identity of the innermost level's object; nullptr outside every level.
  static const void* Innermost() noexcept;
  // Outside every level, forgets that an earlier nesting went past the limit.
  static void Begin() noexcept;
  // Whether a level went past the limit since the outermost one began.
  static bool Overflowed() noexcept;
  // Fails as going past the limit does, and is remembered as such.
  [[noreturn]] static void Overflow(Direction direction);

 private:
  const void* outer_;
};

}  // namespace kestrow::persist
