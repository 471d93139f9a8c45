/*
 * Opens a collection file, reads its header at construction and collects what follows the records,
 * turning host and format errors into a Failure that names the file; Trailing gives the trailing
 * bytes only once Records has run to its end.
 */
#include "cli/collection_walk.h"

namespace kestrow::cli {

namespace {

// Opening failures (no such file, a folder, access denied) as one line.
host::InputFile Open(const std::string& path) try {
  return host::InputFile(FromUtf8(path));
} catch (const host::Error& e) {
  Fail(path, ToUtf8(e.Description()));
}

}  // namespace

// The members are built in the order they are declared: the source needs the open file, and the
// reader needs the source.
CollectionWalk::CollectionWalk(const std::string& path)
    : name_(path), file_(Open(path)), source_(file_), reader_(source_, persist::TextForm::kCodePage) {
  try {
    header_ = reader_.ReadHeader();
  } catch (const persist::FormatError& e) {
    FailAt(name_, e.Offset(), e.Reason());
  } catch (const host::Error& e) {
    FailAt(name_, 0, ToUtf8(e.Description()));
  }
  if (header_.count < 0) FailAt(name_, 26, "a negative count of items (" + std::to_string(header_.count) + ")");
}

std::vector<uint8_t> CollectionWalk::Trailing() {
  std::vector<uint8_t> bytes;
  try {
    while (source_.Remaining() > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(source_.Remaining(), 64 * 1024));
      const uint8_t* p = source_.Take(n);
      if (p == nullptr) break;
      bytes.insert(bytes.end(), p, p + n);
    }
  } catch (const host::Error& e) {
    FailAt(name_, source_.Offset(), ToUtf8(e.Description()));
  }
  return bytes;
}

// The record comes in counted from 0 and is shown from 1.
void CollectionWalk::Stop(uint64_t offset, const std::string& reason, int32_t record) {
  FailAt(name_, offset,
         "record " + std::to_string(record + 1) + " of " + std::to_string(header_.count) + ": " + reason);
}

}  // namespace kestrow::cli
