/*
 * Turns headers, counted text, array dimensions and values into bytes and back without converting
 * them. The reader compares each count with the bytes that remain before it takes or allocates
 * anything; its templates in the header call ReadWideText and ReadBounds from here. The writer
 * keeps a stack of open arrays and charges each element to the innermost one, so ArrayBegin,
 * exactly the announced elements and ArrayEnd have to follow one another.
 */
#include "persist/fields.h"

#include <bit>
#include <limits>

// LoadAt and StoreAt copy memory without swapping bytes, so a big-endian machine would reverse
// each number.
static_assert(std::endian::native == std::endian::little, "fields are copied as little-endian values");
// The sizes' Longs lie between MatchCase and Count.
static_assert(kestrow::core::kSettingFields.front().headerOffset == kestrow::persist::kHeaderMatchCaseAt + 2 &&
              kestrow::core::kSettingFields.back().headerOffset + 4 == kestrow::persist::kHeaderCountAt &&
              kestrow::persist::kHeaderCountAt + 4 == kestrow::persist::kHeaderSize);

namespace kestrow::persist {

namespace {

int32_t LongAt(const uint8_t* p) { return LoadAt<int32_t>(p); }
int16_t IntegerAt(const uint8_t* p) { return LoadAt<int16_t>(p); }

}  // namespace

void FieldReader::RaiseEnded(uint64_t offset, const char* what) {
  RaiseFormatError(offset, std::string("the data ends inside ") + what);
}

FileHeader FieldReader::ReadHeader() {
  // All 30 bytes are taken at once, so a short file fails at the header's start and not at some
  // field within it.
  const uint8_t* p = Need(kHeaderSize, Offset(), "the header");
  FileHeader h;
  h.enumDirection = LongAt(p + kHeaderEnumDirectionAt);
  h.matchCase = IntegerAt(p + kHeaderMatchCaseAt);
  // These Longs start at offset 6, which is not a multiple of four, hence the copying through
  // LoadAt.
  for (const core::SettingField& f : core::kSettingFields) h.settings.*f.member = LongAt(p + f.headerOffset);
  h.count = LongAt(p + kHeaderCountAt);
  return h;
}

Bytes FieldReader::ReadWideText(uint64_t at) {
  // Unsigned and widened to 64 bits before doubling: 0x80000000 units come to 4 GiB, neither
  // negative nor wrapped to 0.
  const uint64_t units = static_cast<uint32_t>(ReadLong("counted text"));
  if (units * 2 > Remaining()) RaiseFormatError(at, "the data ends inside counted text");
  const auto n = static_cast<size_t>(units * 2);
  return Bytes(Need(n, at, "counted text"), n);
}

// bounds_ is shared by all nesting levels, and a nested array overwrites it. ReadArray therefore
// hands it out in ArrayBegin only and keeps the returned count for its loops.
uint64_t FieldReader::ReadBounds(uint64_t at, uint16_t elementType) {
  const size_t dimensions = ReadUInt16("an array");
  // Checked before the resize, so that a few bytes cannot ask for 65,535 dimensions.
  if (dimensions * uint64_t{8} > Remaining()) RaiseFormatError(at, "the data ends inside an array's dimensions");
  bounds_.resize(dimensions);
  // The product of the counts, held at "more than the bytes remaining" once it gets there.
  const uint64_t limit = Remaining();
  uint64_t count = dimensions == 0 ? 0 : 1;
  bool empty = dimensions == 0;
  for (ArrayBound& b : bounds_) {
    const uint8_t* p = Need(8, at, "an array's dimensions");
    b.count = static_cast<uint32_t>(LongAt(p));
    b.lowerBound = LongAt(p + 4);
    // The upper bound must be a Long as well.
    if (b.count != 0 && int64_t{b.lowerBound} + b.count - 1 > std::numeric_limits<int32_t>::max())
      RaiseFormatError(at, "an array bound beyond the range of a Long");
    // Noted rather than returned at once, because the remaining dimensions still have to be read
    // and checked.
    if (b.count == 0) empty = true;
    // The division tests for overflow without causing it. With 100 bytes left, counts of 50 and 3
    // give 50 > 33, so count becomes 101 and stays there for further nonzero counts.
    count = (b.count != 0 && count > limit / b.count) ? limit + 1 : count * b.count;
  }
  if (empty) return 0;
  // Each element takes at least this many bytes.
  const size_t fixed = FixedSize(elementType);
  // A String element has at least its count, 4 bytes in UTF-16 and 2 in a code page; a Variant
  // element has at least its 2-byte type code.
  const uint64_t least = fixed != 0 ? fixed : (elementType == kTypeString && form_ == TextForm::kUtf16 ? 4 : 2);
  // With 10 bytes left, Longs allow 10 / 4 = 2 elements, and a count of 3 is refused before any is
  // read.
  if (count > Remaining() / least) RaiseFormatError(at, "the data ends inside an array's elements");
  return count;
}

void FieldWriter::Long(int32_t n) { sink_.Write(&n, 4); }

void FieldWriter::UInt16(uint16_t n) { sink_.Write(&n, 2); }

void FieldWriter::Header(const FileHeader& h) {
  uint8_t b[kHeaderSize];
  StoreAt(b + kHeaderEnumDirectionAt, h.enumDirection);
  StoreAt(b + kHeaderMatchCaseAt, h.matchCase);
  for (const core::SettingField& f : core::kSettingFields) StoreAt(b + f.headerOffset, h.settings.*f.member);
  StoreAt(b + kHeaderCountAt, h.count);
  sink_.Write(b, sizeof b);
}

// The offset is ignored, as the sink's own position decides where the record goes. A record cannot
// begin inside an open array.
void FieldWriter::Item(uint64_t, int32_t kind) {
  if (!arrays_.empty()) RaiseNumber(host::kErrInvalidCall);
  Long(kind);
}

void FieldWriter::CountedText(Bytes text) {
  if (form_ == TextForm::kCodePage) {
    if (text.size() > kMaxCountedText) RaiseNumber(host::kErrOverflow);
    UInt16(static_cast<uint16_t>(text.size()));
  } else {
    // The text comes as bytes and is counted in units: 6 bytes are written with a count of 3, and
    // an odd number of bytes is refused.
    if (text.size() % 2 != 0 || text.size() / 2 > std::numeric_limits<uint32_t>::max()) RaiseNumber(host::kErrOverflow);
    Long(static_cast<int32_t>(static_cast<uint32_t>(text.size() / 2)));
  }
  sink_.Write(text.data(), text.size());
}

void FieldWriter::CountElements(uint16_t elementType, uint64_t n) {
  if (arrays_.empty()) return;
  Frame& f = arrays_.back();
  // written stays at or below expected, so the subtraction cannot wrap, where adding n to written
  // could. With 4 of 6 elements written, 2 more pass and 3 raise.
  if (f.elementType != elementType || n > f.expected - f.written) RaiseNumber(host::kErrInvalidCall);
  f.written += n;
}

void FieldWriter::Scalar(const ScalarField& field) {
  // A String may have whatever length it has; other types must bring exactly their fixed size,
  // which is 0 for Empty and Null.
  const size_t size = field.type == kTypeString ? field.data.size() : FixedSize(field.type);
  if (!IsValueType(field.type) || (field.type & kTypeArray) || field.data.size() != size)
    RaiseNumber(host::kErrInvalidCall);
  CountElements(kTypeVariant, 1);
  UInt16(field.type);
  if (field.type == kTypeString)
    CountedText(field.data);
  else
    sink_.Write(field.data.data(), field.data.size());
}

void FieldWriter::ArrayBegin(const ArrayField& field) {
  const auto elementType = static_cast<uint16_t>(field.type & ~kTypeArray);
  if (!(field.type & kTypeArray) || !IsElementType(elementType) || field.bounds.size() > 0xFFFF)
    RaiseNumber(host::kErrInvalidCall);
  // No elements at all when a dimension has none, however large the others.
  uint64_t count = field.bounds.empty() ? 0 : 1;
  for (const ArrayBound& b : field.bounds)
    if (b.count == 0) count = 0;
  for (const ArrayBound& b : field.bounds) {
    // When some dimension is empty, count is already 0 and the division by b.count is skipped.
    if (count != 0 && count > std::numeric_limits<uint64_t>::max() / b.count) RaiseNumber(host::kErrOverflow);
    count *= b.count;
  }
  if (arrays_.size() >= kMaxNesting) RaiseNumber(host::kErrOutOfStack);
  // A nested array is one element of the array around it, so it is counted before its own frame
  // goes on the stack.
  CountElements(kTypeVariant, 1);
  arrays_.push_back(Frame{elementType, count});
  UInt16(field.type);
  UInt16(static_cast<uint16_t>(field.bounds.size()));
  for (const ArrayBound& b : field.bounds) {
    Long(static_cast<int32_t>(b.count));
    Long(b.lowerBound);
  }
}

void FieldWriter::Elements(const ElementsField& field) {
  const size_t size = FixedSize(field.elementType);
  if (size == 0 || field.data.size() != field.count * size) RaiseNumber(host::kErrInvalidCall);
  // A large array may come in several runs, as the reader hands it out; each adds to the same
  // frame.
  CountElements(field.elementType, field.count);
  sink_.Write(field.data.data(), field.data.size());
}

void FieldWriter::TextElement(const TextField& text) {
  CountElements(kTypeString, 1);
  CountedText(text.text);
}

void FieldWriter::ArrayEnd() {
  // Catches arrays left short; too many elements were refused in CountElements.
  if (arrays_.empty() || arrays_.back().written != arrays_.back().expected) RaiseNumber(host::kErrInvalidCall);
  arrays_.pop_back();
}

}  // namespace kestrow::persist
