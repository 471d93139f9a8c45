/*
 * Reads a collection file's header on construction and gathers the bytes after its records,
 * turning format and host errors into a Failure that names the file and an offset.
 */
#include "cli/collection_walk.h"

namespace kestrow::cli {

CollectionWalk::CollectionWalk(const std::string& path, std::istream& in)
    : input_(path, in), reader_(input_.Source(), persist::TextForm::kCodePage) {
  try {
    header_ = reader_.ReadHeader();
  } catch (const persist::FormatError& e) {
    FailAt(Name(), e.Offset(), e.Reason());
  } catch (const host::Error& e) {
    FailAt(Name(), 0, ToUtf8(e.Description()));
  }
  // Records loops while its index is below the count, so a negative count would otherwise pass as
  // an empty file.
  if (header_.count < 0) FailAt(Name(), 26, "a negative count of items (" + std::to_string(header_.count) + ")");
}

std::vector<uint8_t> CollectionWalk::Trailing() {
  std::vector<uint8_t> bytes;
  try {
    while (input_.Source().Remaining() > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(input_.Source().Remaining(), 64 * 1024));
      const uint8_t* p = input_.Source().Take(n);
      if (p == nullptr) break;
      bytes.insert(bytes.end(), p, p + n);
    }
  } catch (const host::Error& e) {
    FailAt(Name(), input_.Source().Offset(), ToUtf8(e.Description()));
  }
  return bytes;
}

// record counts from 0 and the message from 1: record 0 of 3 reads "record 1 of 3".
void CollectionWalk::Stop(uint64_t offset, const std::string& reason, int32_t record) {
  FailAt(Name(), offset,
         "record " + std::to_string(record + 1) + " of " + std::to_string(header_.count) + ": " + reason);
}

}  // namespace kestrow::cli
