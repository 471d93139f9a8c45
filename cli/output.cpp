#include "cli/output.h"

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
  buffer_.clear();
}

void Output::Drain() {
  if (buffer_.size() < kDrainSize) return;
  if (file_) {
    WriteAll();
  } else {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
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
