// kestrow check: everything Load would meet, decoded without creating anything.
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/collection_walk.h"
#include "cli/stored_object.h"
#include "cli/subcommands.h"
#include "cli/text_codec.h"
#include "cli/value_text.h"
#include "core/key_hash.h"
#include "core/settings.h"
#include "host/text.h"
#include "persist/property_bag.h"

namespace kestrow::cli {

namespace {

using persist::FileHeader;

// The problems found, in the order of their offsets (the header's first, then record by
// record): the first one kept, the rest counted.
class Problems {
 public:
  void Add(uint64_t offset, const std::string& reason) {
    // The increment runs on every call, so later problems still count although their text is
    // dropped; FirstOffset and FirstReason mean something only once Count is above 0.
    if (count_++ == 0) {
      offset_ = offset;
      reason_ = reason;
    }
  }
  uint64_t Count() const noexcept { return count_; }
  uint64_t FirstOffset() const noexcept { return offset_; }
  const std::string& FirstReason() const noexcept { return reason_; }

 private:
  uint64_t count_ = 0;
  uint64_t offset_ = 0;
  std::string reason_;
};

// The folded keys seen so far, each with the record that has it: open addressing over one
// arena of code units, so that a million keys cost a few allocations rather than a million.
class KeySet {
 public:
  // The record that has the key already; otherwise 0, the key being added for record.
  int32_t Insert(TextView folded, int32_t record) {
    // Growing before the probe keeps at least half the slots free, which is what ends the loop
    // below: it stops only at a match or a free slot. An empty table grows here too (1 > 0), so
    // mask_ is set before its first use; with 1024 slots the 513th key triggers the next doubling.
    if (keys_.size() + 1 > slots_.size() / 2) Grow();
    const uint64_t hash = core::HashKey(folded);
    const auto tag = static_cast<uint32_t>(hash >> 32);
    // Linear probing from the low bits of the hash, wrapping at the end: with a mask of 1023, slot
    // 1023 is followed by (1023 + 1) & 1023 = 0.
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == 0) {
        // The offset is the arena's size before the append, so the key must be recorded before its
        // units are added; the other way round it would point past them.
        keys_.push_back(Key{hash, arena_.size(), static_cast<uint32_t>(folded.size()), record});
        arena_.append(folded);
        // Taken after the push_back, the size is already the new key's index plus 1, so it can't
        // be the 0 of a free slot.
        s = Slot{tag, static_cast<uint32_t>(keys_.size())};
        return 0;
      }
      // The tag turns away most other keys without a look at keys_ or the arena.
      if (s.tag != tag) continue;
      const Key& k = keys_[s.key - 1];
      // Equal hashes don't settle it; the code units do. A repeated key is not stored again, so a
      // third occurrence is also reported against the first record.
      if (k.hash == hash && TextView(arena_).substr(k.offset, k.length) == folded) return k.record;
    }
  }

 private:
  struct Key {
    uint64_t hash;
    // An offset rather than a pointer, because the arena may move when it grows.
    size_t offset;  // in arena_
    uint32_t length;
    int32_t record;
  };
  struct Slot {
    uint32_t tag;  // the high half of the hash
    uint32_t key;  // index into keys_ plus 1; 0 for a free slot
  };

  void Grow() {
    // The size stays a power of two, as the masking by size - 1 requires.
    const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
    slots_.assign(size, Slot{0, 0});
    mask_ = size - 1;
    // The slots are rebuilt from keys_ with the stored hashes. No text is compared, since the keys
    // in keys_ are already distinct.
    for (size_t k = 0; k < keys_.size(); ++k) {
      size_t i = keys_[k].hash & mask_;
      while (slots_[i].key != 0) i = (i + 1) & mask_;
      slots_[i] = Slot{static_cast<uint32_t>(keys_[k].hash >> 32), static_cast<uint32_t>(k + 1)};
    }
  }

  std::vector<Key> keys_;
  Text arena_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// One class found in the bags: how many times it was listed over all records, and the record,
// counted from 1, where it first appeared.
struct ClassUse {
  GUID classId;
  uint64_t times;
  int32_t firstRecord;
};

// In quotes, with JSON's escapes: a key with a line break in it still makes one line of error.
std::string Quoted(const std::string& utf8) {
  std::string s;
  AppendQuoted(s, utf8);
  return s;
}

// What Load refuses in the header: an EnumDirection other than 0 and 1 fails it at once; a
// size of 0 or less (but -1, which keeps a size) fails it when it loads into an empty
// collection.
void CheckHeader(const FileHeader& h, Problems& problems) {
  if (h.enumDirection != 0 && h.enumDirection != 1)
    problems.Add(persist::kHeaderEnumDirectionAt,
                 "EnumDirection " + std::to_string(h.enumDirection) +
                     " is neither 0 nor 1: Load fails with error 5 before reading any item");
  // Each bad size is a problem of its own, so a header with two of them adds 2 to the count.
  for (const core::SettingField& f : core::kSettingFields) {
    const int32_t value = h.settings.*f.member;
    if (value <= 0 && value != core::kKeepSize)
      problems.Add(f.headerOffset, std::string(f.name) + " " + std::to_string(value) +
                                       " is not a size: Load into an empty collection fails with error 5");
  }
}

// Follows one record at a time: Item sets the number and kind, Field says whether key or value
// comes next, and the scalar and array calls act on that state. Faults in a record go to Problems
// and the walk carries on, so one bad bag doesn't hide the records after it.
class CheckVisitor : public persist::FieldVisitor {
 public:
  CheckVisitor(TextCodec& codec, host::CodePageConverter& converter, const FileHeader& header, Problems& problems)
      : problems_(problems),
        codec_(codec),
        converter_(converter),
        matchCase_(header.matchCase != 0),
        count_(header.count) {}

  void Item(uint64_t, int32_t kind) {
    // Numbers start at 1, which leaves 0 free for KeySet::Insert to mean that the key is new.
    ++record_;
    kind_ = kind;
  }
  // A record counts once it has decoded whole, as show lists it.
  void ItemEnd(uint64_t) {
    // The range test also guards the index into kinds_, as the kind comes from the file and may be
    // any int32_t.
    if (kind_ >= 0 && kind_ <= 2) {
      ++kinds_[kind_];
    } else if (otherKinds_++ == 0) {
      firstOtherKind_ = record_;
      otherKind_ = kind_;
    }
  }
  void Field(persist::Slot slot) {
    inKey_ = slot == persist::Slot::kKey;
    depth_ = 0;
  }
  void Scalar(const persist::ScalarField& field) {
    if (inKey_) {
      // Only string keys enter the duplicate check; a key of another type passes without comment.
      if (field.type == persist::kTypeString) Key(field);
      return;
    }
    // Depth 0 is the value itself; scalars deeper down are elements of an array, which ArrayBegin
    // has judged already.
    if (kind_ == persist::kKindObject && field.depth == 0) NotABag(field.offset, field.type);
  }
  void ArrayBegin(const persist::ArrayField& field) {
    // The depth goes up before either return, so that each ArrayEnd has its match. Only the
    // outermost array of an object record can be a bag.
    if (depth_++ != 0 || kind_ != persist::kKindObject) return;
    if (field.type != (persist::kTypeArray | persist::kTypeByte)) return NotABag(field.offset, field.type);
    collecting_ = true;
    bagOffset_ = field.offset;
    bag_.clear();
  }
  void Elements(const persist::ElementsField& field) {
    // Appended rather than assigned, so that elements delivered in several pieces still make one
    // bag.
    if (collecting_) bag_.insert(bag_.end(), field.data.begin(), field.data.end());
  }
  void ArrayEnd() {
    // The decrement comes first in the condition so that it happens for every array, collected or
    // not; the bag is examined only when its outermost array closes.
    if (--depth_ == 0 && collecting_) {
      collecting_ = false;
      Bag();
    }
  }

  std::vector<ClassUse> classes;
  uint64_t kinds_[3] = {0, 0, 0};
  uint64_t otherKinds_ = 0;
  int32_t firstOtherKind_ = 0, otherKind_ = 0;

 private:
  void Key(const persist::ScalarField& field) {
    converter_.Decode(std::string_view(reinterpret_cast<const char*>(field.data.data()), field.data.size()), key_);
    // The key is folded only if the header's matchCase is 0. Then "apple" in record 1 and "APPLE"
    // in record 3 meet as one key and Insert returns 1; with matchCase set both are kept and it
    // returns 0 each time.
    const int32_t firstRecord = matchCase_ ? keys_.Insert(key_, record_) : keys_.Insert(host::UpperCase(key_), record_);
    if (firstRecord == 0) return;
    std::string shown;
    // The message shows the key as stored, not its folded form.
    codec_.Decode(field.data, shown);
    const std::string first = std::to_string(firstRecord);
    Add(field.offset, "the key " + Quoted(shown) + " of record " + first +
                          " again: Load drops this record (or, not ignoring duplicates, gives its value to record " +
                          first + ")");
  }

  void Add(uint64_t offset, const std::string& reason) {
    problems_.Add(offset, "record " + std::to_string(record_) + " of " + std::to_string(count_) + ": " + reason);
  }

  void NotABag(uint64_t offset, uint16_t type) {
    Add(offset,
        "an object's value (type " + std::to_string(type) + ") is no Byte array: Load cannot read the object from it");
  }

  void Bag() {
    try {
      const persist::PropertyBag bag = persist::PropertyBag::Decode(bag_);
      const std::optional<persist::BagEntry> item = bag.Find(OLESTR("Item"));
      if (!item) {
        Add(bagOffset_, "an object's bag holds no \"Item\": Load fails on it");
        return;
      }
      // A fault here doesn't end the work on this bag: its classes are still counted below. A bag
      // without "Item" or one that fails to decode adds none.
      if (const std::optional<ObjectFault> fault = JudgeObject(bag, *item))
        Add(bagOffset_,
            "the object in its bag (at byte " + std::to_string(fault->offset) + " of the bag): " + fault->reason);
      for (const GUID& id : bag.ClassIds()) {
        // GUID has no ordering of its own, so its bytes serve as the map's key.
        std::array<uint8_t, sizeof(GUID)> bytes;
        std::memcpy(bytes.data(), &id, sizeof id);
        // classes.size() is the index the new entry is about to get, so the push_back must follow
        // at once. The map only finds entries; the report keeps the order of first appearance.
        const auto [it, added] = classIndex_.try_emplace(bytes, classes.size());
        if (added)
          classes.push_back(ClassUse{id, 1, record_});
        else
          ++classes[it->second].times;
      }
    } catch (const persist::FormatError& e) {
      Add(bagOffset_, "an object's bag does not decode (at byte " + std::to_string(e.Offset()) +
                          " of the bag: " + e.Reason() + "): Load fails on it with error 321");
    }
  }

  Problems& problems_;
  TextCodec& codec_;
  host::CodePageConverter& converter_;
  std::map<std::array<uint8_t, sizeof(GUID)>, size_t> classIndex_;
  bool matchCase_;
  int32_t count_;
  int32_t record_ = 0;
  int32_t kind_ = 0;
  bool inKey_ = false;
  unsigned depth_ = 0;
  bool collecting_ = false;
  // Where the bag's array starts in the file. Problems are filed under it, while offsets inside
  // the bag appear only in the reason's text.
  uint64_t bagOffset_ = 0;
  std::vector<uint8_t> bag_;
  Text key_;
  KeySet keys_;
};

// Zero takes the plural: "0 records", "1 record", "2 records".
std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void Check(const CheckOptions& options, std::istream& in, std::ostream& out) {
  CollectionWalk walk(options.file, in);
  const FileHeader& h = walk.Header();
  TextCodec codec(options.codePage);
  host::CodePageConverter converter(options.codePage);
  Problems problems;
  CheckHeader(h, problems);
  CheckVisitor visitor(codec, converter, h, problems);

  // A failure is held back instead of passed on, so that the summary of what was decoded still
  // gets printed.
  std::optional<Failure> stopped;
  try {
    walk.Records(visitor);
  } catch (const Failure& f) {
    stopped = f;
  }

  out << walk.Name() << ": " << Plural(walk.Size(), "byte", "bytes") << ", header and "
      << Plural(static_cast<uint64_t>(h.count), "record", "records") << "\n";
  std::string kinds;
  // Kinds that don't occur are left out: 3 plain values and 1 object give "3 plain values, 1
  // object".
  auto kind = [&](uint64_t n, const char* one, const char* many) {
    if (n != 0) kinds += (kinds.empty() ? "" : ", ") + Plural(n, one, many);
  };
  kind(visitor.kinds_[0], "plain value", "plain values");
  kind(visitor.kinds_[1], "item object's Contents", "item objects' Contents");
  kind(visitor.kinds_[2], "object", "objects");
  kind(visitor.otherKinds_, "record of another kind", "records of other kinds");
  if (!kinds.empty()) out << "  " << kinds << (stopped ? " (before decoding stopped)\n" : "\n");
  if (visitor.classes.empty()) {
    out << "Loading it creates no objects.\n";
  } else {
    out << "Loading it creates objects of these classes (those inside objects' bags included):\n";
    for (const ClassUse& c : visitor.classes)
      out << "  " << ClassText(c.classId) << "  " << Plural(c.times, "object", "objects") << ", first in record "
          << c.firstRecord << "\n";
  }
  if (visitor.kinds_[1] != 0)
    out << "note: " << Plural(visitor.kinds_[1], "record holds", "records hold")
        << " what an item object's Contents returned; Load skips them unless a site (IKestrowSite) rebuilds them\n";
  if (visitor.otherKinds_ != 0)
    out << "note: " << Plural(visitor.otherKinds_, "record has", "records have")
        << " a kind that Save never writes (the first, record " << visitor.firstOtherKind_ << ", kind "
        << visitor.otherKind_ << ")\n";
  // Trailing bytes are looked for only after a complete walk; after a stop, the end of the last
  // record was not reached.
  if (!stopped) {
    const std::vector<uint8_t> trailing = walk.Trailing();
    if (!trailing.empty())
      out << "note: " << Plural(trailing.size(), "byte follows", "bytes follow")
          << " the last record; Load does not read them\n";
  }

  if (stopped) {
    // Decoding stopped: the problems before that point come first.
    if (problems.Count() == 0) {
      out << "Load fails on this file.\n";
      // With nothing found earlier, the decoding failure itself is the error reported.
      throw *stopped;
    }
  }
  if (problems.Count() == 0) {
    out << "No problems: Load reads every record.\n";
    return;
  }
  // The failure that stopped decoding counts as one more: two problems and a stop are announced as
  // "3 problems", and the earliest of the two is the one reported.
  const uint64_t count = problems.Count() + (stopped ? 1 : 0);
  out << Plural(count, "problem", "problems")
      << (count == 1 ? ", on standard error.\n" : "; the first is on standard error.\n");
  FailAt(walk.Name(), problems.FirstOffset(), problems.FirstReason());
}

}  // namespace kestrow::cli
