/*
 * Moves item records between VARIANTs and the bytes of a collection file, each way by a short path
 * or a general one. WriteItem first tries WriteSimple, which fills one reserved stretch of the
 * sink, then falls back to the field writer and the encoder. Next first tries NextSimple, which
 * decodes a record lying whole in the source's buffer, then falls back to the field reader, whose
 * Visitor passes the value on to the builder. A short path that declines has not advanced the sink
 * or the source, so the general path starts at the record's first byte.
 */
#include "persist/collection_file.h"

#include <cstring>

#include "host/bstr.h"

namespace kestrow::persist {

// encoder_ is handed the other two members, so they have to be declared, and thereby built, before
// it.
CollectionWriter::CollectionWriter(ByteSink& sink, uint32_t codePage)
    : converter_(codePage), writer_(sink, TextForm::kCodePage), encoder_(writer_, &converter_) {}

void CollectionWriter::WriteHeader(const FileHeader& header) { writer_.Header(header); }

namespace {

uint8_t* PutUInt16(uint8_t* p, uint16_t n) {
  StoreAt(p, n);
  return p + 2;
}

// Counted text narrowed as ASCII; any holds every code unit or-ed together.
uint8_t* PutAscii(uint8_t* p, TextView text, OLECHAR& any) {
  // The cast loses nothing: WriteSimple has already turned away text longer than 65,535 units.
  p = PutUInt16(p, static_cast<uint16_t>(text.size()));
  for (OLECHAR c : text) {
    // One test after the loop stands for a test of each unit, since a unit of 0x80 or more leaves
    // a high bit set: 0x41 | 0xE9 is 0xE9.
    any |= c;
    *p++ = static_cast<uint8_t>(c);
  }
  return p;
}

}  // namespace

// Most records: ASCII text in a code page that keeps it, and a value that is a number or text;
// the record goes into the sink in one piece. False, with nothing written, for any other.
bool CollectionWriter::WriteSimple(int32_t kind, TextView tag, std::optional<TextView> key, const VARIANT& value) {
  const auto type = static_cast<uint16_t>(value.vt);
  TextView text;
  size_t valueSize = 0;
  if (type == VT_BSTR) {
    text = host::Bstr::View(value.bstrVal);
    // Units are compared with a limit in bytes; for ASCII the two are the same, and other text is
    // refused at the end.
    if (text.size() > kMaxCountedText) return false;
    valueSize = 2 + text.size();
  } else if (type != VT_EMPTY && type != VT_NULL) {
    // Arrays, objects and unknown types have size 0 and go to the general path, which encodes them
    // or raises the error.
    valueSize = FixedSize(type);
    if (valueSize == 0) return false;
  }
  if (tag.size() > kMaxCountedText || (key && key->size() > kMaxCountedText)) return false;
  ByteSink& sink = writer_.Sink();
  // Kind, counted tag, key type with its counted text, value type and data. No tag, the key "ab"
  // and a Long make 4 + 2 + 0 + 2 + 4 + 2 + 4 = 18 bytes.
  const size_t size = 4 + 2 + tag.size() + 2 + (key ? 2 + key->size() : 0) + 2 + valueSize;
  uint8_t* const start = sink.Reserve(size);
  uint8_t* p = start;
  OLECHAR any = 0;
  StoreAt(p, kind);
  p = PutAscii(p + 4, tag, any);
  if (key) {
    p = PutAscii(PutUInt16(p, kTypeString), *key, any);
  } else {
    p = PutUInt16(p, kTypeNull);
  }
  p = PutUInt16(p, type);
  if (type == VT_BSTR) {
    p = PutAscii(p, text, any);
  } else if (type == VT_BOOL) {
    // Whatever nonzero value boolVal holds, the file gets the one form of True, 0xFFFF.
    p = PutUInt16(p, value.boolVal != 0 ? 0xFFFF : 0);
  } else if (type == VT_DECIMAL) {
    // A DECIMAL's first two bytes overlay the VARIANT's vt; the 14 after them are the scale, sign
    // and integer that the format stores.
    std::memcpy(p, reinterpret_cast<const uint8_t*>(&value.decVal) + 2, kDecimalSize);
    p += kDecimalSize;
  } else {
    // The union's numeric members share one address, so lVal's serves for each fixed-size type,
    // and valueSize settles how many bytes count. Empty and Null copy none.
    std::memcpy(p, &value.lVal, valueSize);
    p += valueSize;
  }
  // Text outside ASCII: the bytes put in the room are left unwritten.
  if (any >= 0x80) return false;
  sink.Advance(static_cast<size_t>(p - start));
  return true;
}

void CollectionWriter::WriteItem(int32_t kind, TextView tag, std::optional<TextView> key, const VARIANT& value) {
  // KeepsAscii has to hold first, because the short path stores each unit as its own byte without
  // asking the converter.
  if (converter_.KeepsAscii() && WriteSimple(kind, tag, key, value)) return;
  writer_.Long(kind);
  encoder_.CountedText(tag);
  if (key) {
    writer_.UInt16(kTypeString);
    encoder_.CountedText(*key);
  } else {
    writer_.UInt16(kTypeNull);
  }
  encoder_.Value(value);
}

// Tag and key into the record's text, the value through the builder.
struct CollectionReader::Visitor : FieldVisitor {
  CollectionReader& reader;
  ItemRecord& item;
  // Set by Field before each of the record's two value fields; it decides whether a scalar goes to
  // the item's key or to the builder.
  bool inKey = false;

  Visitor(CollectionReader& r, ItemRecord& i) : reader(r), item(i) {}

  void Item(uint64_t offset, int32_t kind) {
    item.offset = offset;
    item.kind = kind;
  }
  void Tag(const TextField& tag) { reader.builder_.DecodeText(tag.text, item.tag); }
  void Field(Slot slot) {
    inKey = slot == Slot::kKey;
    if (!inKey) reader.builder_.Start(item.value.Get());
  }
  void Scalar(const ScalarField& field) {
    if (!inKey) return reader.builder_.Scalar(field);
    if (field.type == kTypeString) {
      item.hasKey = true;
      reader.builder_.DecodeText(field.data, item.key);
    } else if (field.type == kTypeNull) {
      item.hasKey = false;
      item.key.clear();
    } else {
      RaiseFormatError(field.offset, "a key that is neither String nor Null");
    }
  }
  void ArrayBegin(const ArrayField& field) {
    if (inKey) RaiseFormatError(field.offset, "a key that is neither String nor Null");
    reader.builder_.ArrayBegin(field);
  }
  // No test of inKey is needed: a key that is an array has already raised in ArrayBegin.
  void Elements(const ElementsField& field) { reader.builder_.Elements(field); }
  void TextElement(const TextField& text) { reader.builder_.TextElement(text); }
  void ArrayEnd() { reader.builder_.ArrayEnd(); }
};

CollectionReader::CollectionReader(ByteSource& source, uint32_t codePage, bool shortPath)
    : converter_(codePage),
      source_(source),
      shortPath_(shortPath),
      reader_(source, TextForm::kCodePage),
      builder_(TextForm::kCodePage, &converter_) {
  try {
    header_ = reader_.ReadHeader();
  } catch (const FormatError& e) {
    failedAt_ = e.Offset();
    throw;
  }
  // Without this check Next would take a negative count for an empty file, as read_ >= count would
  // hold at once.
  if (header_.count < 0) {
    failedAt_ = 26;
    RaiseFormatError(26, "a negative count of items");
  }
}

// A record whose key is String or Null and whose value is neither an array nor a Decimal, when
// the source holds all of it: decoded where it lies. Anything else (the record goes on past
// what is buffered, or does not decode) takes the field reader's path.
bool CollectionReader::NextSimple(ItemRecord& item) {
  const std::span<const uint8_t> buffered = source_.Buffered();
  const uint8_t* const start = buffered.data();
  const uint8_t* const end = start + buffered.size();
  const uint8_t* p = start;
  const auto u16 = [](const uint8_t* at) { return size_t{LoadAt<uint16_t>(at)}; };
  if (end - p < 6) return false;
  const size_t tagSize = u16(p + 4);
  const uint8_t* const tag = p + 6;
  // Lengths are compared with the bytes left before a pointer moves, so no pointer passes the end.
  // The 2 covers the key's type code, which is read next without a check of its own.
  if (static_cast<size_t>(end - tag) < tagSize + 2) return false;
  p = tag + tagSize;
  const size_t keyType = u16(p);
  // Stays null for a Null key. An empty String key still gets a pointer, and so hasKey is true for
  // it.
  const uint8_t* key = nullptr;
  size_t keySize = 0;
  p += 2;
  if (keyType == kTypeString) {
    if (end - p < 2) return false;
    keySize = u16(p);
    key = p + 2;
    if (static_cast<size_t>(end - key) < keySize) return false;
    p = key + keySize;
  } else if (keyType != kTypeNull) {
    return false;
  }
  if (end - p < 2) return false;
  const auto type = static_cast<uint16_t>(u16(p));
  p += 2;
  const uint8_t* data = p;
  size_t dataSize = 0;
  if (type == kTypeString) {
    if (end - p < 2) return false;
    dataSize = u16(p);
    data = p + 2;
  } else if (type != kTypeEmpty && type != kTypeNull) {
    dataSize = FixedSize(type);
    // Decimals are left to the field reader, as their scale or sign can be out of range and the
    // scalar built below carries no real offset for an error.
    if (dataSize == 0 || type == kTypeDecimal) return false;
  }
  if (static_cast<size_t>(end - data) < dataSize) return false;
  p = data + dataSize;

  // Every length has been checked by now; up to this point item is unchanged, so returning false
  // left nothing to undo.
  item.offset = source_.Offset();
  item.kind = LoadAt<int32_t>(start);
  if (tagSize == 0)
    item.tag.clear();  // most records: no tag to decode
  else
    builder_.DecodeText(Bytes(tag, tagSize), item.tag);
  item.hasKey = key != nullptr;
  if (key != nullptr)
    builder_.DecodeText(Bytes(key, keySize), item.key);
  else
    item.key.clear();
  builder_.Start(item.value.Get());
  builder_.Scalar(ScalarField{0, type, 0, Bytes(data, dataSize)});
  // Tag, key and data point into the source's buffer, so the source moves on only after they are
  // decoded.
  source_.Skip(static_cast<size_t>(p - start));
  return true;
}

// Once a record has failed, further calls return false: where the next record begins is not known.
bool CollectionReader::Next(ItemRecord& item) {
  if (read_ >= header_.count || failedAt_) return false;
  if (shortPath_ && NextSimple(item)) {
    ++read_;
    return true;
  }
  Visitor visitor(*this, item);
  try {
    reader_.ReadRecord(visitor);
  } catch (const FormatError& e) {
    failedAt_ = e.Offset();
    // The builder may have filled the value in part, so it is emptied. Tag and key can still hold
    // what was read.
    item.value.Clear();
    throw;
  } catch (...) {
    // Other exceptions carry no offset, so the reader's position stands in for it.
    failedAt_ = reader_.Offset();
    item.value.Clear();
    throw;
  }
  ++read_;
  return true;
}

}  // namespace kestrow::persist
