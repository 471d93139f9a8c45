// The fields of collection files and bag values as bytes: a reader that hands each field to a
// visitor with its offset and its exact bytes (type codes, counted text before conversion, array
// bounds), and a writer that takes the same fields back, so that what one decodes the other
// encodes byte for byte. Every count is checked against the bytes that remain before anything
// is taken; bytes that do not decode raise FormatError (321).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "persist/byte_io.h"
#include "persist/format.h"

namespace kestrow::persist {

using Bytes = std::span<const uint8_t>;

// A value field that is not an array. data: the bytes after the type code; for a String, the
// text's bytes without their count.
struct ScalarField {
  uint64_t offset;  // of the type code
  uint16_t type;
  unsigned depth;  // arrays around it
  Bytes data;
};

// An array's type code and dimensions; its elements follow.
struct ArrayField {
  uint64_t offset;  // of the type code
  uint16_t type;    // kTypeArray + element type
  unsigned depth;
  std::span<const ArrayBound> bounds;  // dimension 1 first; valid during the call only
  uint64_t count;                      // elements in all: the product of the counts, 0 without dimensions
};

// A run of elements of a fixed-size type, in storage order.
struct ElementsField {
  uint64_t offset;
  uint16_t elementType;
  Bytes data;
  uint64_t count;
};

// Counted text: a record's tag or a String element; text holds the bytes without the count.
struct TextField {
  uint64_t offset;  // of the count
  Bytes text;
};

// Which value field of an item record follows.
enum class Slot { kKey, kValue };

// What a visitor of the reader answers; derive from it and hide what you need. The Elements of
// a Variant array come as Scalar fields and nested arrays, one depth further in.
struct FieldVisitor {
  void Item(uint64_t /*offset*/, int32_t /*kind*/) {}
  void Tag(const TextField&) {}
  void Field(Slot) {}
  void Scalar(const ScalarField&) {}
  void ArrayBegin(const ArrayField&) {}
  void Elements(const ElementsField&) {}
  void TextElement(const TextField&) {}
  void ArrayEnd() {}
  void ItemEnd(uint64_t /*offset*/) {}
};

class FieldReader {
 public:
  FieldReader(ByteSource& source, TextForm form) : source_(source), form_(form) {}

  // Where the next field begins.
  uint64_t Offset() const noexcept { return source_.Offset(); }
  uint64_t Remaining() const noexcept { return source_.Remaining(); }

  FileHeader ReadHeader();
  // One item record: Item, Tag, Field(kKey) and the key, Field(kValue) and the value, ItemEnd.
  template <class V>
  void ReadRecord(V& v);
  // One value field.
  template <class V>
  void ReadValue(V& v, unsigned depth = 0);

  int32_t ReadLong(const char* what) { return LoadAt<int32_t>(Need(4, Offset(), what)); }
  uint16_t ReadUInt16(const char* what) { return LoadAt<uint16_t>(Need(2, Offset(), what)); }
  // n bytes of what starts at offset.
  const uint8_t* Need(size_t n, uint64_t offset, const char* what) {
    const uint8_t* p = source_.Take(n);
    // Taking nothing may give a null pointer where nothing was buffered yet.
    if (p != nullptr || n == 0) return p;
    RaiseEnded(offset, what);
  }
  // Counted text of the field that starts at offset.
  Bytes ReadText(uint64_t offset) {
    if (form_ == TextForm::kCodePage) {
      const size_t n = ReadUInt16("counted text");
      return Bytes(Need(n, offset, "counted text"), n);
    }
    return ReadWideText(offset);
  }

 private:
  [[noreturn]] static void RaiseEnded(uint64_t offset, const char* what);
  Bytes ReadWideText(uint64_t offset);
  template <class V>
  void ReadArray(V& v, uint64_t offset, uint16_t type, unsigned depth);
  // Reads the dimensions into bounds_ and returns the number of elements.
  uint64_t ReadBounds(uint64_t offset, uint16_t elementType);

  ByteSource& source_;
  TextForm form_;
  std::vector<ArrayBound> bounds_;
};

// Writes fields as given; a FieldReader's visitor, so decoding into it copies bytes exactly.
// Raises 6 for counted text that its count cannot hold and 5 for an array whose elements do
// not match its dimensions.
class FieldWriter : public FieldVisitor {
 public:
  FieldWriter(ByteSink& sink, TextForm form) : sink_(sink), form_(form) {}

  ByteSink& Sink() noexcept { return sink_; }
  TextForm Form() const noexcept { return form_; }

  void Header(const FileHeader& header);
  void Item(uint64_t offset, int32_t kind);
  void Tag(const TextField& tag) { CountedText(tag.text); }
  void Scalar(const ScalarField& field);
  void ArrayBegin(const ArrayField& field);
  void Elements(const ElementsField& field);
  void TextElement(const TextField& text);
  void ArrayEnd();

  void Long(int32_t n);
  void UInt16(uint16_t n);
  // Counted text whose bytes are already in the form of the file.
  void CountedText(Bytes text);

 private:
  struct Frame {
    uint16_t elementType;
    uint64_t expected;
    uint64_t written = 0;
  };
  void CountElements(uint16_t elementType, uint64_t n);

  ByteSink& sink_;
  TextForm form_;
  std::vector<Frame> arrays_;
};

// ---- Reader templates ----

template <class V>
void FieldReader::ReadRecord(V& v) {
  const uint64_t at = Offset();
  v.Item(at, ReadLong("an item record"));
  const uint64_t tagAt = Offset();
  v.Tag(TextField{tagAt, ReadText(tagAt)});
  v.Field(Slot::kKey);
  ReadValue(v, 0);
  v.Field(Slot::kValue);
  ReadValue(v, 0);
  v.ItemEnd(Offset());
}

template <class V>
void FieldReader::ReadValue(V& v, unsigned depth) {
  const uint64_t at = Offset();
  const uint8_t* p = Need(2, at, "a value field");
  const auto type = LoadAt<uint16_t>(p);
  if (type & kTypeArray) return ReadArray(v, at, type, depth);
  if (type == kTypeEmpty || type == kTypeNull) return v.Scalar(ScalarField{at, type, depth, Bytes()});
  if (type == kTypeString) return v.Scalar(ScalarField{at, type, depth, ReadText(at)});
  const size_t size = FixedSize(type);
  if (size == 0) RaiseFormatError(at, "unknown type code " + std::to_string(type));
  v.Scalar(ScalarField{at, type, depth, Bytes(Need(size, at, "a value field"), size)});
}

template <class V>
void FieldReader::ReadArray(V& v, uint64_t at, uint16_t type, unsigned depth) {
  const auto elementType = static_cast<uint16_t>(type & ~kTypeArray);
  if (!IsElementType(elementType)) RaiseFormatError(at, "unknown type code " + std::to_string(type));
  if (depth >= kMaxNesting) RaiseFormatError(at, "arrays nested more than 64 deep");
  const uint64_t count = ReadBounds(at, elementType);
  v.ArrayBegin(ArrayField{at, type, depth, bounds_, count});
  if (const size_t size = FixedSize(elementType)) {
    constexpr size_t kRun = 64 * 1024;
    for (uint64_t left = count; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kRun / size));
      const uint64_t runAt = Offset();
      v.Elements(ElementsField{runAt, elementType, Bytes(Need(n * size, at, "an array"), n * size), n});
      left -= n;
    }
  } else if (elementType == kTypeString) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t textAt = Offset();
      v.TextElement(TextField{textAt, ReadText(textAt)});
    }
  } else {
    for (uint64_t i = 0; i < count; ++i) ReadValue(v, depth + 1);
  }
  v.ArrayEnd();
}

}  // namespace kestrow::persist
