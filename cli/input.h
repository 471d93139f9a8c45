// Where a subcommand reads from: a file by its name, or standard input for "-". Input that tells
// no size of its own (standard input, a pipe, a terminal, /dev/stdin) is read whole first, so
// that every count in it can still be checked against the bytes that remain.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file.h"
#include "persist/byte_io.h"

namespace kestrow::cli {

// "-": the name that stands for standard input or standard output.
inline bool IsStandardStream(const std::string& name) noexcept { return name == "-"; }

class Input {
 public:
  // Opens name (UTF-8), or takes in for "-"; a failure to open or read is a Failure naming it.
  Input(const std::string& name, std::istream& in);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  // The name errors and reports give it: the file's, or "standard input".
  const std::string& Name() const noexcept { return name_; }
  persist::ByteSource& Source() noexcept { return *source_; }
  const persist::ByteSource& Source() const noexcept { return *source_; }
  // Everything it holds, read from the start (call instead of Source).
  std::vector<uint8_t> TakeAll();

 private:
  std::string name_;
  std::optional<host::InputFile> file_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<persist::ByteSource> source_;
};

}  // namespace kestrow::cli
