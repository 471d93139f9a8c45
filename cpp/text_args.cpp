// Text arguments and errors of the C++ interface.
#include <cstring>

#include "cpp/internal.h"

namespace kestrow {

Error::Error(int32_t number, std::string source, const std::string& description)
    : std::runtime_error(description), number_(number), source_(std::move(source)) {}

Error::~Error() = default;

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

size_t Utf8ToUtf16(std::string_view s, OLECHAR* out) noexcept {
  constexpr OLECHAR kReplacement = 0xFFFD;
  size_t n = 0;
  size_t i = 0;
  const size_t size = s.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  while (i < size) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      out[n++] = b;
      ++i;
      continue;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      out[n++] = kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= size || (bytes[j] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (bytes[j] & 0x3F);
    }
    i = j;
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out[n++] = kReplacement;
    } else if (c < 0x10000) {
      out[n++] = static_cast<OLECHAR>(c);
    } else {
      c -= 0x10000;
      out[n++] = static_cast<OLECHAR>(0xD800 + (c >> 10));
      out[n++] = static_cast<OLECHAR>(0xDC00 + (c & 0x3FF));
    }
  }
  return n;
}

void BorrowedText::Copy(TextArg text) {
  // At most one code unit for each byte of UTF-8.
  const size_t most = text.is_utf16() ? text.utf16().size() : text.utf8().size();
  if (most > 0x3FFFFFF0u) throw std::bad_alloc();
  OLECHAR* block = room_;
  if (most > kRoom) {
    heap_.reset(new OLECHAR[most + 4]);
    block = heap_.get();
  }
  OLECHAR* out = block + 2;
  size_t units = 0;
  if (text.is_utf16()) {
    units = text.utf16().size();
    if (units != 0) std::memcpy(out, text.utf16().data(), units * sizeof(OLECHAR));
  } else {
    units = Utf8ToUtf16(text.utf8(), out);
  }
  bstr_ = Place(block, units);
}

}  // namespace cpp
}  // namespace kestrow
