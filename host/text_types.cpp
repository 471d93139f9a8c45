/*
 * Converts text between UTF-8 and UTF-16 in both directions; malformed input is not an error but
 * turns into U+FFFD. Decoding is one pass into a buffer the caller has sized, and the allocating
 * form sizes it by the byte count and trims it afterwards. Encoding first joins surrogate pairs
 * into code points, then writes one to four bytes for each.
 */
#include "host/text_types.h"

namespace kestrow {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Takes c as valid: ToUtf8 has replaced lone surrogates before it calls.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
}  // namespace

size_t FromUtf8Into(std::string_view s, OLECHAR* out) noexcept {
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
    // The smallest code point that needs this length. A lower result is an overlong form: C0 80
    // decodes to 0, below 0x80, and is replaced.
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
      // j stays on the byte that breaks the sequence, so E2 82 41 gives one U+FFFD and then "A".
      if (j >= size || (bytes[j] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (bytes[j] & 0x3F);
    }
    i = j;  // a broken sequence: go on after what was read of it
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out[n++] = kReplacement;
    } else if (c < 0x10000) {
      out[n++] = static_cast<OLECHAR>(c);
    } else {
      // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D, the lower ten 0x200 give DE00.
      c -= 0x10000;
      out[n++] = static_cast<OLECHAR>(0xD800 + (c >> 10));
      out[n++] = static_cast<OLECHAR>(0xDC00 + (c & 0x3FF));
    }
  }
  return n;
}

Text FromUtf8(std::string_view s) {
  Text out(s.size(), OLECHAR(0));  // at most one code unit for each byte
  out.resize(FromUtf8Into(s, out.data()));
  return out;
}

std::string ToUtf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate without a low one
    // after it falls to the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace kestrow
