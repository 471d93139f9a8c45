// The collection file: a 30-byte header, then the header's count of item records, each with
// its kind, tag, key and value. Text is converted through a code page (host::AnsiCodePage()
// unless another is given).
//
// Writing a file in the target's place:
//   host::ReplacementFile file(path, overwrite);
//   persist::FileSink sink(file);
//   persist::CollectionWriter writer(sink);
//   writer.WriteHeader(header);
//   for (...) writer.WriteItem(kind, tag, key, value);
//   sink.Commit();
// Whatever fails before Commit, the file goes with the ReplacementFile and the target stays.
//
// Reading one:
//   host::InputFile file(path);
//   persist::FileSource source(file);
//   persist::CollectionReader reader(source);
//   persist::ItemRecord item;
//   while (reader.Next(item)) ...
#pragma once

#include <cstdint>
#include <optional>

#include "host/text.h"
#include "host/variant.h"
#include "persist/byte_io.h"
#include "persist/fields.h"
#include "persist/format.h"
#include "persist/values.h"

namespace kestrow::persist {

class CollectionWriter {
 public:
  explicit CollectionWriter(ByteSink& sink, uint32_t codePage = host::AnsiCodePage());

  void WriteHeader(const FileHeader& header);
  // One item record; key is String when given, Null when not. The value is written as it is:
  // objects raise 13 (type mismatch), as do arrays of objects and types the format lacks;
  // text longer than 65,535 bytes after conversion raises 6 (overflow), arrays nested more than
  // 64 deep 28 (out of stack space). A record that fails may be partly written.
  void WriteItem(int32_t kind, TextView tag, std::optional<TextView> key, const VARIANT& value);

 private:
  bool WriteSimple(int32_t kind, TextView tag, std::optional<TextView> key, const VARIANT& value);

  host::CodePageConverter converter_;
  FieldWriter writer_;
  ValueEncoder encoder_;
};

// One item record as read. Reused from record to record, so that its buffers are too.
struct ItemRecord {
  uint64_t offset = 0;  // where the record begins
  int32_t kind = 0;     // as read: kinds other than 0, 1 and 2 are the caller's to judge
  Text tag;
  bool hasKey = false;  // the key field is a String; it is Null otherwise
  Text key;
  host::Variant value;
};

class CollectionReader {
 public:
  // Reads the header. The source must outlive the reader. Records of the usual shapes take a
  // short path unless shortPath is false (for tests: both paths read the same).
  explicit CollectionReader(ByteSource& source, uint32_t codePage = host::AnsiCodePage(), bool shortPath = true);

  const FileHeader& Header() const noexcept { return header_; }
  // The next item record into item; false once the header's count has been read. Raises
  // FormatError (321) for a record that ends early, an unknown type code, or a key field that
  // is neither String nor Null.
  bool Next(ItemRecord& item);
  // Records read so far.
  int32_t RecordsRead() const noexcept { return read_; }
  // Where decoding stands: the end of the last record read, or where the failing field began.
  uint64_t Offset() const noexcept { return failedAt_ ? *failedAt_ : reader_.Offset(); }
  // The bytes after the records (nothing reads them).
  uint64_t Remaining() const noexcept { return reader_.Remaining(); }

 private:
  struct Visitor;
  bool NextSimple(ItemRecord& item);

  host::CodePageConverter converter_;
  ByteSource& source_;
  bool shortPath_;
  FieldReader reader_;
  VariantBuilder builder_;
  FileHeader header_;
  int32_t read_ = 0;
  std::optional<uint64_t> failedAt_;
};

}  // namespace kestrow::persist
