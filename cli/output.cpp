/*
 * Collects a result in a string and hands it on in large pieces, to a replacement file or to a
 * stream. Callers append to Buffer, call Drain from time to time and must finish with Commit,
 * which writes the rest. Offsets count from the start of the result: the first written_ bytes have
 * been handed on, and the buffer follows them.
 */
#include "cli/output.h"

#include <algorithm>

#include "cli/failure.h"
#include "host/error.h"

namespace kestrow::cli {

namespace {
constexpr size_t kDrainSize = 1 << 20;
}

Output::Output(const std::string& path, bool force, std::ostream& out) : path_(path), out_(out) {
  if (path.empty()) return;
  try {
    file_ = std::make_unique<host::ReplacementFile>(FromUtf8(path), force);
  } catch (const host::Error& e) {
    Fail(path, ToUtf8(e.Description()) + (e.Number() == host::kErrFileExists ? " (--force replaces it)" : ""));
  }
}

Output::~Output() = default;

void Output::WriteAll() {
  try {
    file_->Write(buffer_.data(), buffer_.size());
  } catch (const host::Error& e) {
    Fail(path_, ToUtf8(e.Description()));
  }
  written_ += buffer_.size();
  buffer_.clear();
}

void Output::Patch(uint64_t offset, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  // A patch can straddle the border: with written_ 100, offset 96 and n 8, four bytes go to the
  // file and four replace the start of the buffer. This branch needs a file, so without one only
  // bytes still in the buffer can be patched.
  if (offset < written_) {
    const size_t there = static_cast<size_t>(std::min<uint64_t>(n, written_ - offset));
    try {
      file_->WriteAt(offset, p, there);
    } catch (const host::Error& e) {
      Fail(path_, ToUtf8(e.Description()));
    }
    offset += there;
    p += there;
    n -= there;
  }
  if (n != 0) buffer_.replace(static_cast<size_t>(offset - written_), n, p, n);
}

void Output::Drain() {
  if (buffer_.size() < kDrainSize) return;
  if (file_) {
    WriteAll();
  } else {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    written_ += buffer_.size();
    buffer_.clear();
  }
}

void Output::Commit() {
  if (!file_) {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    out_.flush();
    buffer_.clear();
    return;
  }
  WriteAll();
  try {
    file_->Commit();
  } catch (const host::Error& e) {
    Fail(path_, ToUtf8(e.Description()));
  }
}

}  // namespace kestrow::cli
