// Counted text of a collection file as the command shows and exchanges it: UTF-8 on the outside,
// the file's code page inside, and a test of whether the bytes survive the trip both ways.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/text.h"
#include "persist/fields.h"

namespace kestrow::cli {

class TextCodec {
 public:
  // Raises error 5 for a code page that this build cannot convert.
  explicit TextCodec(uint32_t codePage);

  uint32_t CodePage() const noexcept { return converter_.CodePage(); }
  // The text of the bytes as UTF-8; true when that text converts back to exactly these bytes.
  bool Decode(persist::Bytes bytes, std::string& utf8);
  // UTF-8 text in the code page; true when the bytes decode back to exactly this text.
  bool Encode(std::string_view utf8, std::string& bytes);

 private:
  host::CodePageConverter converter_;
  bool asciiKept_ = false;  // ASCII bytes are the same characters in the code page
  Text text_, back_;
  std::string bytes_;
};

}  // namespace kestrow::cli
