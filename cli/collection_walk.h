// A collection file read field by field for the subcommands: its header, then every record
// through a visitor of persist::FieldReader, then whatever bytes follow the records. Anything
// that the collection reader refuses stops the walk with a Failure that names the file, the
// offset where decoding stopped and the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/input.h"
#include "host/error.h"
#include "persist/byte_io.h"
#include "persist/fields.h"

namespace kestrow::cli {

class CollectionWalk {
 public:
  // Opens the file (a UTF-8 path, or "-" for in) and reads its header.
  CollectionWalk(const std::string& path, std::istream& in);

  const std::string& Name() const noexcept { return input_.Name(); }
  uint64_t Size() const noexcept { return input_.Source().Size(); }
  const persist::FileHeader& Header() const noexcept { return header_; }

  // Every record, in file order.
  template <class V>
  void Records(V& visitor);
  // The record (from 1) in which Records stopped, or 0 while it has not.
  int32_t StoppedIn() const noexcept { return stoppedIn_; }
  // The bytes after the last record, which nothing reads.
  std::vector<uint8_t> Trailing();

 private:
  template <class V>
  struct FieldCheck;

  [[noreturn]] void Stop(uint64_t offset, const std::string& reason, int32_t record);

  Input input_;
  persist::FieldReader reader_;
  persist::FileHeader header_;
  int32_t stoppedIn_ = 0;
};

// Forwards every field, refusing what the field reader leaves to its users: a key that is
// neither String nor Null, and a Decimal whose scale or sign does not fit its type.
template <class V>
struct CollectionWalk::FieldCheck {
  V& v;
  bool inKey = false;
  void Item(uint64_t offset, int32_t kind) { v.Item(offset, kind); }
  void Tag(const persist::TextField& tag) { v.Tag(tag); }
  void Field(persist::Slot slot) {
    inKey = slot == persist::Slot::kKey;
    v.Field(slot);
  }
  void Scalar(const persist::ScalarField& field) {
    if (inKey && field.type != persist::kTypeString && field.type != persist::kTypeNull) BadKey(field.offset);
    if (field.type == persist::kTypeDecimal && !persist::IsValidDecimal(field.data.data()))
      persist::RaiseFormatError(field.offset, "a Decimal out of range");
    v.Scalar(field);
  }
  void ArrayBegin(const persist::ArrayField& field) {
    if (inKey) BadKey(field.offset);
    v.ArrayBegin(field);
  }
  void Elements(const persist::ElementsField& field) {
    if (field.elementType == persist::kTypeDecimal)
      for (uint64_t i = 0; i < field.count; ++i)
        if (!persist::IsValidDecimal(field.data.data() + i * persist::kDecimalSize))
          persist::RaiseFormatError(field.offset + i * persist::kDecimalSize, "a Decimal out of range");
    v.Elements(field);
  }
  void TextElement(const persist::TextField& text) { v.TextElement(text); }
  void ArrayEnd() { v.ArrayEnd(); }
  void ItemEnd(uint64_t offset) { v.ItemEnd(offset); }
  [[noreturn]] static void BadKey(uint64_t offset) {
    persist::RaiseFormatError(offset, "a key that is neither String nor Null");
  }
};

template <class V>
void CollectionWalk::Records(V& visitor) {
  FieldCheck<V> checked{visitor};
  int32_t i = 0;
  try {
    for (; i < header_.count; ++i) reader_.ReadRecord(checked);
  } catch (const persist::FormatError& e) {
    stoppedIn_ = i + 1;
    Stop(e.Offset(), e.Reason(), i);
  } catch (const host::Error& e) {
    stoppedIn_ = i + 1;
    Stop(reader_.Offset(), ToUtf8(e.Description()), i);
  }
}

}  // namespace kestrow::cli
