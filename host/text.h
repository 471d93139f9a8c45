// Text services of the host: locale case mapping and comparison, replacement, code pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/text_types.h"

namespace kestrow::host {

// How two strings compare: by UTF-16 code units, or without regard to case in the current locale.
enum class CompareMethod : int32_t { Binary = 0, Text = 1 };

// Upper-cases text by the current locale, one code point to one (the length is kept).
Text UpperCase(TextView text);
// UpperCase without allocating when the result fits: returns the length of the upper-cased
// text, which has been written to out only when it is at most room code units.
size_t UpperCaseInto(TextView text, OLECHAR* out, size_t room);
// UpperCase into out, which keeps its room from call to call: an allocation only when the text is
// longer than any before. text must not lie in out.
void UpperCaseInto(TextView text, Text& out);

// -1, 0 or +1 as a sorts before, equal to or after b.
int Compare(TextView a, TextView b, CompareMethod method);

// The collation key of text for the Text compare method: comparing the keys of two texts byte by
// byte as unsigned numbers (a key that is the start of the other first) gives what Compare gives
// for the texts. Writes the key into buffer when it has room and returns its length either way.
size_t SortKey(TextView text, uint8_t* buffer, size_t capacity);

// text with every non-overlapping occurrence of find, from the start, replaced; an empty find
// leaves the text unchanged.
Text ReplaceAll(TextView text, TextView find, TextView replacement);

// The ANSI code page used for text in collection files. It starts as the code page that the
// environment variable KESTROW_CODEPAGE names (a code-page number this build converts), or else
// as the system's ANSI code page on Windows and 1252 elsewhere.
uint32_t AnsiCodePage() noexcept;
// Raises error 5 for a code page that this build cannot convert.
void SetAnsiCodePage(uint32_t codePage);
// The system's ANSI code page: GetACP() on Windows, 1252 elsewhere.
uint32_t SystemAnsiCodePage() noexcept;
// Whether this build converts text to and from the code page.
bool IsSupportedCodePage(uint32_t codePage) noexcept;

// Text to and from a code page. Characters the code page lacks become '?'; bytes that do not
// decode become U+FFFD.
std::string ToCodePage(TextView text, uint32_t codePage);
Text FromCodePage(std::string_view bytes, uint32_t codePage);

// Converts text to and from one code page, as ToCodePage and FromCodePage do, keeping what the
// conversion needs between calls; ASCII text takes a short path in code pages that keep ASCII
// as it is. One object serves one thread at a time.
class CodePageConverter {
 public:
  // Raises error 5 for a code page that this build cannot convert.
  explicit CodePageConverter(uint32_t codePage);
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;
  ~CodePageConverter();

  uint32_t CodePage() const noexcept { return codePage_; }
  // Whether ASCII text converts to the bytes of the same values and back.
  bool KeepsAscii() const noexcept { return asciiKept_; }

  // out becomes the converted text.
  void Encode(TextView text, std::string& out) {
    if (asciiKept_) {
      // Narrowed as ASCII while looking for anything else.
      out.resize(text.size());
      OLECHAR any = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        any |= text[i];
        out[i] = static_cast<char>(text[i]);
      }
      if (any < 0x80) return;
    }
    EncodeOther(text, out);
  }
  void Decode(std::string_view bytes, Text& out) {
    if (asciiKept_) {
      out.resize(bytes.size());
      unsigned char any = 0;
      for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        any |= b;
        out[i] = b;
      }
      if (any < 0x80) return;
    }
    DecodeOther(bytes, out);
  }

  static bool IsAscii(TextView text) noexcept {
    OLECHAR any = 0;
    for (OLECHAR c : text) any |= c;
    return any < 0x80;
  }
  static bool IsAscii(std::string_view bytes) noexcept {
    unsigned char any = 0;
    for (char c : bytes) any |= static_cast<unsigned char>(c);
    return any < 0x80;
  }

 private:
  struct Platform;
  void EncodeOther(TextView text, std::string& out);
  void DecodeOther(std::string_view bytes, Text& out);
  bool CheckAscii();

  uint32_t codePage_;
  std::unique_ptr<Platform> platform_;
  bool asciiKept_ = false;
};

}  // namespace kestrow::host
