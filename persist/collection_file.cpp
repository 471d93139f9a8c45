#include "persist/collection_file.h"

namespace kestrow::persist {

CollectionWriter::CollectionWriter(ByteSink& sink, uint32_t codePage)
    : converter_(codePage), writer_(sink, TextForm::kCodePage), encoder_(writer_, &converter_) {}

void CollectionWriter::WriteHeader(const FileHeader& header) { writer_.Header(header); }

void CollectionWriter::WriteItem(int32_t kind, TextView tag, std::optional<TextView> key, const VARIANT& value) {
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
  void Elements(const ElementsField& field) { reader.builder_.Elements(field); }
  void TextElement(const TextField& text) { reader.builder_.TextElement(text); }
  void ArrayEnd() { reader.builder_.ArrayEnd(); }
};

CollectionReader::CollectionReader(ByteSource& source, uint32_t codePage)
    : converter_(codePage), reader_(source, TextForm::kCodePage), builder_(TextForm::kCodePage, &converter_) {
  try {
    header_ = reader_.ReadHeader();
  } catch (const FormatError& e) {
    failedAt_ = e.Offset();
    throw;
  }
  if (header_.count < 0) {
    failedAt_ = 26;
    RaiseFormatError(26, "a negative count of items");
  }
}

bool CollectionReader::Next(ItemRecord& item) {
  if (read_ >= header_.count || failedAt_) return false;
  Visitor visitor(*this, item);
  try {
    reader_.ReadRecord(visitor);
  } catch (const FormatError& e) {
    failedAt_ = e.Offset();
    item.value.Clear();
    throw;
  } catch (...) {
    failedAt_ = reader_.Offset();
    item.value.Clear();
    throw;
  }
  ++read_;
  return true;
}

}  // namespace kestrow::persist
