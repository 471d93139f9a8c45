#include "cli/input.h"

#include <algorithm>
#include <iterator>

#include "cli/failure.h"
#include "host/error.h"
#include "host/text.h"

namespace kestrow::cli {

namespace {

constexpr size_t kPiece = 256 * 1024;

std::vector<uint8_t> ReadToEnd(std::istream& in, const std::string& name) {
  std::vector<uint8_t> bytes;
  std::vector<char> piece(kPiece);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto n = static_cast<size_t>(in.gcount());
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (in.bad()) Fail(name, "cannot be read");
  return bytes;
}

std::vector<uint8_t> ReadToEnd(host::InputFile& file) {
  std::vector<uint8_t> bytes;
  size_t used = 0;
  for (;;) {
    if (bytes.size() - used < kPiece) bytes.resize(std::max(bytes.size() * 2, used + kPiece));
    const size_t n = file.Read(bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    used += n;
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

Input::Input(const std::string& name, std::istream& in) : name_(IsStandardStream(name) ? "standard input" : name) {
  if (IsStandardStream(name)) {
    bytes_ = ReadToEnd(in, name_);
  } else {
    try {
      file_.emplace(FromUtf8(name));
      // A size of 0 is also what a pipe or a device reports: read on to its end.
      if (file_->Size() == 0) bytes_ = ReadToEnd(*file_);
    } catch (const host::Error& e) {
      Fail(name_, ToUtf8(e.Description()));
    }
  }
  if (file_ && file_->Size() != 0)
    source_ = std::make_unique<persist::FileSource>(*file_);
  else
    source_ = std::make_unique<persist::MemorySource>(bytes_);
}

Input::~Input() = default;

std::vector<uint8_t> Input::TakeAll() {
  if (!file_ || file_->Size() == 0) return std::move(bytes_);
  try {
    return ReadToEnd(*file_);
  } catch (const host::Error& e) {
    Fail(name_, ToUtf8(e.Description()));
  }
}

}  // namespace kestrow::cli
