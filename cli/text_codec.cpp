/*
 * Converts between UTF-8 and a code page and checks each result by converting it back. The
 * constructor tries all 128 ASCII characters; if they map to themselves, plain ASCII input is
 * copied without conversion. Calls share the scratch members, so one codec must not serve two
 * threads at once.
 */
#include "cli/text_codec.h"

namespace kestrow::cli {

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

TextCodec::TextCodec(uint32_t codePage) : converter_(codePage) {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  converter_.Decode(ascii, text_);
  converter_.Encode(text_, bytes_);
  asciiKept_ = bytes_ == ascii && text_ == FromUtf8(ascii);
}

bool TextCodec::Decode(persist::Bytes bytes, std::string& utf8) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (asciiKept_ && IsAscii(raw)) {
    utf8.assign(raw);
    return true;
  }
  converter_.Decode(raw, text_);
  utf8 = ToUtf8(text_);
  converter_.Encode(text_, bytes_);
  // utf8 is already filled here, so a caller that merely displays text can ignore the result.
  if (bytes_ != raw) return false;
  back_ = FromUtf8(utf8);
  return back_ == text_;
}

bool TextCodec::Encode(std::string_view utf8, std::string& bytes) {
  if (asciiKept_ && IsAscii(utf8)) {
    bytes.assign(utf8);
    return true;
  }
  text_ = FromUtf8(utf8);
  converter_.Encode(text_, bytes);
  converter_.Decode(bytes, back_);
  return back_ == text_ && ToUtf8(text_) == utf8;
}

}  // namespace kestrow::cli
