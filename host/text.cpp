/*
 * Keeps one process-wide ANSI code page and builds the portable text operations on top of the
 * platform-specific CodePageConverter. The page is settled on first use, from the environment or
 * the system, and SetAnsiCodePage replaces it atomically for later readers. ToCodePage and
 * FromCodePage set up a converter for each call, so repeated conversions are cheaper through one
 * kept converter.
 */
#include "host/text.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "host/error.h"

namespace kestrow::host {

namespace {

// KESTROW_CODEPAGE when it names a code page this build converts, else the system's.
uint32_t InitialAnsiCodePage() noexcept {
  if (const char* env = std::getenv("KESTROW_CODEPAGE")) {
    uint32_t n = 0;
    const char* end = env + std::strlen(env);
    const auto [p, ec] = std::from_chars(env, end, n);
    // The whole value must be a number: "1252x" stops before the end and falls back to the
    // system's page, as do an empty or overflowing value and 0.
    if (ec == std::errc() && p == end && n != 0 && IsSupportedCodePage(n)) return n;
  }
  return SystemAnsiCodePage();
}

std::atomic<uint32_t>& CurrentAnsiCodePage() noexcept {
  static std::atomic<uint32_t> codePage{InitialAnsiCodePage()};
  return codePage;
}

}  // namespace

Text ReplaceAll(TextView text, TextView find, TextView replacement) {
  // An empty find would match at the same place forever, since from would never advance.
  if (find.empty()) return Text(text);
  Text out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(find); at != TextView::npos; at = text.find(find, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    // Searching resumes after the match in the source, so replacements are not rescanned: "aaa"
    // with "aa" replaced by "b" gives "ba".
    from = at + find.size();
  }
  out.append(text.substr(from));
  return out;
}

uint32_t AnsiCodePage() noexcept { return CurrentAnsiCodePage().load(); }

void SetAnsiCodePage(uint32_t codePage) {
  if (codePage == 0 || !IsSupportedCodePage(codePage))
    Raise(kErrInvalidCall, TextView(), StandardDescription(kErrInvalidCall));
  CurrentAnsiCodePage().store(codePage);
}

std::string ToCodePage(TextView text, uint32_t codePage) {
  CodePageConverter converter(codePage);
  std::string out;
  converter.Encode(text, out);
  return out;
}

Text FromCodePage(std::string_view bytes, uint32_t codePage) {
  CodePageConverter converter(codePage);
  Text out;
  converter.Decode(bytes, out);
  return out;
}

// Whether the 128 ASCII characters convert to the bytes of the same values, both ways.
bool CodePageConverter::CheckAscii() {
  Text ascii;
  std::string bytes;
  for (int c = 0; c < 0x80; ++c) {
    ascii.push_back(static_cast<OLECHAR>(c));
    bytes.push_back(static_cast<char>(c));
  }
  std::string encoded;
  Text decoded;
  // Calls the full conversions directly, because Encode and Decode depend on the flag this result
  // sets.
  EncodeOther(ascii, encoded);
  DecodeOther(bytes, decoded);
  return encoded == bytes && decoded == ascii;
}

}  // namespace kestrow::host
