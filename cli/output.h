// Where a subcommand writes its result: a file that takes its target's place only once it is
// complete, so that a subcommand that fails half-way leaves no file behind; or standard output,
// which gets the result in pieces as it is made (a reader at the other end of a pipe sees a
// failure as output cut short, and the exit status).
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "host/file.h"

namespace kestrow::cli {

class Output {
 public:
  // path: a UTF-8 file name, or "" for out. An existing file is replaced only when force is set.
  Output(const std::string& path, bool force, std::ostream& out);
  ~Output();

  std::string& Buffer() noexcept { return buffer_; }
  bool ToFile() const noexcept { return file_ != nullptr; }
  // Writes n bytes again at offset, in what was handed on or in the buffer.
  void Patch(uint64_t offset, const void* data, size_t n);
  // Hands the buffer on once it has grown large.
  void Drain();
  // Writes what remains and puts the file in its target's place.
  void Commit();

 private:
  void WriteAll();

  std::string path_;
  std::ostream& out_;
  std::unique_ptr<host::ReplacementFile> file_;
  std::string buffer_;
  uint64_t written_ = 0;  // bytes handed on before the buffer
};

}  // namespace kestrow::cli
