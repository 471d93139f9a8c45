// Text arguments and errors of the C++ interface.
#include <cstring>

#include "cpp/internal.h"

namespace kestrow {

Error::Error(int32_t number, std::string source, const std::string& description)
    : std::runtime_error(description), number_(number), source_(std::move(source)) {}

Error::~Error() = default;

// The high half is dropped when it is kErrorNumberBits or 0x800A0000, so 0x800A000D gives 13;
// other numbers come back whole.
int32_t Error::code() const noexcept {
  const auto bits = static_cast<uint32_t>(number_);
  if ((bits & 0xFFFF0000u) == kErrorNumberBits || (bits & 0xFFFF0000u) == 0x800A0000u)
    return static_cast<int32_t>(bits & 0xFFFFu);
  return number_;
}

namespace cpp {

void Rethrow(const host::Error& e, const OLECHAR* defaultSource) {
  const TextView source = e.Source().empty() ? TextView(defaultSource) : TextView(e.Source());
  throw Error(e.Number(), ToUtf8(source), ToUtf8(e.Description()));
}

std::string Utf8(TextView text) { return ToUtf8(text); }

// Takes what the constructor's ASCII pass did not finish: UTF-16, text with a byte of 0x80 or
// above, and UTF-8 longer than kRoom bytes.
void BorrowedText::Copy(TextArg text) {
  // At most one code unit for each byte of UTF-8.
  const size_t most = text.is_utf16() ? text.utf16().size() : text.utf8().size();
  // Place keeps the length in bytes in 32 bits, so units * 2 must stay within that.
  if (most > 0x3FFFFFF0u) throw std::bad_alloc();
  OLECHAR* block = room_;
  if (most > kRoom) {
    // Room beyond the text holds the length (two units) and the closing zero.
    heap_.reset(new OLECHAR[most + 4]);
    block = heap_.get();
  }
  OLECHAR* out = block + 2;
  size_t units = 0;
  if (text.is_utf16()) {
    units = text.utf16().size();
    if (units != 0) std::memcpy(out, text.utf16().data(), units * sizeof(OLECHAR));
  } else {
    units = FromUtf8Into(text.utf8(), out);
  }
  bstr_ = Place(block, units);
}

}  // namespace cpp
}  // namespace kestrow
