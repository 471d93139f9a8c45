// Text services on Linux: ICU for the locale, iconv for code pages.
#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "host/error.h"
#include "host/text.h"

static_assert(std::endian::native == std::endian::little, "UTF-16 text is handed to iconv as UTF-16LE");
static_assert(sizeof(UChar) == sizeof(OLECHAR));

namespace kestrow::host {

namespace {

const UChar* AsUChar(const OLECHAR* p) { return reinterpret_cast<const UChar*>(p); }

bool IsTurkic(const char* locale) {
  char language[8] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(locale, language, sizeof language, &status);
  return U_SUCCESS(status) && (std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0);
}

// ICU keeps one locale object for each name it has been given as the default, for as long as
// it runs, so the name that uloc_getDefault answers stays at one address while the default
// locale stays the same: a new address is a change of locale, and only then is the name read.
bool DefaultLocaleChanged(const char*& seen) {
  const char* current = uloc_getDefault();
  if (current == seen) return false;
  seen = current;
  return true;
}

// Whether ICU's default locale has the Turkic dotted and dotless i, asked again only when the
// default locale changes. Out of line: it is the rare part of the ASCII path.
[[gnu::noinline]] bool DefaultLocaleIsTurkic() {
  thread_local const char* locale = nullptr;
  thread_local bool turkic = false;
  if (DefaultLocaleChanged(locale)) turkic = IsTurkic(locale);
  return turkic;
}

// The upper case of one code point, the small i by the locale's rule, which is looked up the
// first time it is needed (turkic starts at -1).
UChar32 UpperOf(UChar32 c, int& turkic) {
  if (c == u'i') {
    if (turkic < 0) turkic = DefaultLocaleIsTurkic() ? 1 : 0;
    return turkic == 1 ? 0x0130 : u'I';
  }
  // A lone surrogate comes back as itself and is kept.
  return c < 0x80 ? c - (static_cast<UChar32>(static_cast<uint32_t>(c - u'a') < 26u) << 5) : u_toupper(c);
}

// Upper-cases in into out (n code units each, apart) code point by code point, for as far as
// each keeps its length; returns how far that is, n for the whole text.
// Kept out of line, so that the ASCII path stays short.
[[gnu::noinline]] size_t UpperCaseByCodePoint(const OLECHAR* in, size_t n, OLECHAR* out) {
  const UChar* s = AsUChar(in);
  const auto length = static_cast<int32_t>(n);
  int turkic = -1;
  for (int32_t k = 0; k < length;) {
    const int32_t start = k;
    UChar32 c;
    U16_NEXT(s, k, length, c);
    const UChar32 upper = UpperOf(c, turkic);
    if (U16_LENGTH(upper) != k - start) return static_cast<size_t>(start);
    if (U_IS_BMP(upper)) {
      out[start] = static_cast<OLECHAR>(upper);
    } else {
      out[start] = static_cast<OLECHAR>(U16_LEAD(upper));
      out[start + 1] = static_cast<OLECHAR>(U16_TRAIL(upper));
    }
  }
  return n;
}

// Upper-cases in into out as UpperCaseByCodePoint does, with a short path for ASCII text: its
// letters are mapped four code units at a time without a branch, and the locale is asked only
// when there is a small i. Text beyond ASCII goes code point by code point.
size_t UpperCaseSameLength(const OLECHAR* in, size_t n, OLECHAR* out) {
  // Four code units in the 16-bit lanes of a word. In a lane below 0x80 nothing carries out of
  // it: adding 0x80 - 'a' sets its bit 7 when the unit is at least 'a', adding 0x80 - 'z' - 1
  // when it is beyond 'z', and adding 0x7F to the unit xor 'i' leaves bit 7 clear only for an i.
  // Lanes at 0x80 and beyond show in any, and then the text goes the long way from the start.
  constexpr uint64_t kLanes = 0x0001000100010001u;
  constexpr uint64_t kBit7 = 0x80 * kLanes;
  uint64_t any = 0;
  uint64_t smallI = 0;
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    uint64_t x;
    std::memcpy(&x, in + k, sizeof x);
    any |= x;
    const uint64_t lower = (x + (0x80 - u'a') * kLanes) & ~(x + (0x80 - u'z' - 1) * kLanes) & kBit7;
    smallI |= ~((x ^ (u'i' * kLanes)) + 0x7F * kLanes) & kBit7;
    x -= lower >> 2;
    std::memcpy(out + k, &x, sizeof x);
  }
  for (; k < n; ++k) {
    const uint32_t c = in[k];
    any |= c;
    smallI |= static_cast<uint64_t>(c == u'i');
    out[k] = static_cast<OLECHAR>(c - (static_cast<uint32_t>(c - u'a' < 26u) << 5));
  }
  if ((any & (0xFF80 * kLanes)) == 0 && (smallI == 0 || !DefaultLocaleIsTurkic())) return n;
  return UpperCaseByCodePoint(in, n, out);
}

// Appends the upper case of text to out, code point by code point.
void AppendUpperCase(TextView text, Text& out) {
  const UChar* s = AsUChar(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int turkic = -1;
  for (int32_t k = 0; k < n;) {
    UChar32 c;
    U16_NEXT(s, k, n, c);
    const UChar32 upper = UpperOf(c, turkic);
    if (U_IS_BMP(upper)) {
      out.push_back(static_cast<OLECHAR>(upper));
    } else {
      out.push_back(static_cast<OLECHAR>(U16_LEAD(upper)));
      out.push_back(static_cast<OLECHAR>(U16_TRAIL(upper)));
    }
  }
}

// One collator per thread, for the locale it was opened with.
struct CollatorCache {
  const char* locale = nullptr;
  UCollator* collator = nullptr;
  ~CollatorCache() {
    if (collator != nullptr) ucol_close(collator);
  }
};
thread_local CollatorCache tlsCollator;

// The POSIX locale (what ICU makes of LANG=C or C.UTF-8) has a collation that orders by code
// point, upper case before lower case as different letters; text comparison then would not
// ignore case. It gets the root collation instead.
bool IsPosix(const char* locale) {
  char variant[16] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getVariant(locale, variant, sizeof variant, &status);
  return U_SUCCESS(status) && std::strcmp(variant, "POSIX") == 0;
}

UCollator* TextCollator() {
  if (DefaultLocaleChanged(tlsCollator.locale) || tlsCollator.collator == nullptr) {
    const char* locale = tlsCollator.locale;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(IsPosix(locale) ? "" : locale, &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      c = ucol_open("", &status);
    }
    if (U_FAILURE(status) || c == nullptr) {
      tlsCollator.locale = nullptr;  // asked again next time
      throw std::bad_alloc();
    }
    // Secondary strength: letters and accents count, case (and width) does not.
    ucol_setStrength(c, UCOL_SECONDARY);
    if (tlsCollator.collator != nullptr) ucol_close(tlsCollator.collator);
    tlsCollator.collator = c;
  }
  return tlsCollator.collator;
}

std::string IconvName(uint32_t codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 20127:
      return "ASCII";
    case 28591:
    case 28592:
    case 28593:
    case 28594:
    case 28595:
    case 28596:
    case 28597:
    case 28598:
    case 28599:
      return "ISO-8859-" + std::to_string(codePage - 28590);
    case 28605:
      return "ISO-8859-15";
    default:
      return "CP" + std::to_string(codePage);
  }
}

struct Converter {
  iconv_t cd;
  explicit Converter(iconv_t c) : cd(c) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool Valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

Converter Open(const std::string& to, const std::string& from) {
  return Converter(iconv_open(to.c_str(), from.c_str()));
}

void RaiseInvalidCodePage() { Raise(kErrInvalidCall, TextView(), StandardDescription(kErrInvalidCall)); }

}  // namespace

Text UpperCase(TextView text) {
  Text out;
  UpperCaseInto(text, out);
  return out;
}

void UpperCaseInto(TextView text, Text& out) {
  out.resize(text.size());
  const size_t done = UpperCaseSameLength(text.data(), text.size(), out.data());
  if (done == text.size()) return;
  out.resize(done);
  AppendUpperCase(text.substr(done), out);
}

namespace {

// UpperCaseInto for text that does not fit or does not keep its length.
[[gnu::noinline]] size_t UpperCaseIntoByText(TextView text, OLECHAR* out, size_t room) {
  const Text upper = UpperCase(text);
  if (upper.size() <= room) std::copy(upper.begin(), upper.end(), out);
  return upper.size();
}

}  // namespace

size_t UpperCaseInto(TextView text, OLECHAR* out, size_t room) {
  if (text.size() <= room && UpperCaseSameLength(text.data(), text.size(), out) == text.size()) return text.size();
  return UpperCaseIntoByText(text, out, room);
}

int Compare(TextView a, TextView b, CompareMethod method) {
  if (method == CompareMethod::Binary) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const UCollationResult r = ucol_strcoll(TextCollator(), AsUChar(a.data()), static_cast<int32_t>(a.size()),
                                          AsUChar(b.data()), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

size_t SortKey(TextView text, uint8_t* buffer, size_t capacity) {
  if (text.size() > 0x7FFFFFFF) throw std::bad_alloc();
  static const UChar kEmpty[] = {0};
  const UChar* source = text.empty() ? kEmpty : AsUChar(text.data());
  const auto room = static_cast<int32_t>(std::min<size_t>(capacity, 0x7FFFFFFF));
  const int32_t n = ucol_getSortKey(TextCollator(), source, static_cast<int32_t>(text.size()), buffer, room);
  // ICU answers 0 only when it cannot build the key.
  if (n <= 0) throw std::bad_alloc();
  return static_cast<size_t>(n);
}

uint32_t SystemAnsiCodePage() noexcept { return 1252; }

bool IsSupportedCodePage(uint32_t codePage) noexcept {
  try {
    return codePage != 0 && Open("UTF-16LE", IconvName(codePage)).Valid() &&
           Open(IconvName(codePage), "UTF-16LE").Valid();
  } catch (...) {
    return false;
  }
}

// The two iconv descriptors of one code page; UTF-8 goes through our own conversion.
struct CodePageConverter::Platform {
  Converter encoder;
  Converter decoder;
  Platform(const std::string& name) : encoder(Open(name, "UTF-16LE")), decoder(Open("UTF-16LE", name)) {}
};

CodePageConverter::CodePageConverter(uint32_t codePage) : codePage_(codePage) {
  if (codePage == 0) RaiseInvalidCodePage();
  if (codePage != 65001) {
    platform_ = std::make_unique<Platform>(IconvName(codePage));
    if (!platform_->encoder.Valid() || !platform_->decoder.Valid()) RaiseInvalidCodePage();
  }
  asciiKept_ = CheckAscii();
}

CodePageConverter::~CodePageConverter() = default;

void CodePageConverter::EncodeOther(TextView text, std::string& out) {
  out.clear();
  // UTF-8 as Windows writes it: a lone surrogate becomes U+FFFD.
  if (platform_ == nullptr) {
    out = ToUtf8(text);
    return;
  }
  iconv_t cd = platform_->encoder.cd;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.reserve(text.size());
  char buffer[256];
  auto* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  size_t inLeft = text.size() * sizeof(OLECHAR);
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // A character the code page lacks, or a lone surrogate: one '?' for each code unit, as
      // Windows converts (a character beyond the BMP that the code page lacks becomes "??").
      const size_t skip = std::min(sizeof(OLECHAR), inLeft);
      out.push_back('?');
      in += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Flush any shift state of stateful encodings.
  char* o = buffer;
  size_t oLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buffer, static_cast<size_t>(o - buffer));
}

void CodePageConverter::DecodeOther(std::string_view bytes, Text& out) {
  out.clear();
  // UTF-8 as Windows reads it: a sequence cut short is one U+FFFD, not one per byte.
  if (platform_ == nullptr) {
    out = FromUtf8(bytes);
    return;
  }
  iconv_t cd = platform_->decoder.cd;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.reserve(bytes.size());
  OLECHAR buffer[256];
  auto* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* o = reinterpret_cast<char*>(buffer);
    size_t oLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<size_t>(o - reinterpret_cast<char*>(buffer)) / sizeof(OLECHAR));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      const auto b = static_cast<unsigned char>(*in);
      // The five bytes that 1252 leaves undefined read as the C1 controls of the same value,
      // as Windows reads them; any other undecodable byte is a replacement character.
      const bool c1 = codePage_ == 1252 && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D);
      out.push_back(c1 ? static_cast<OLECHAR>(b) : static_cast<OLECHAR>(0xFFFD));
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace kestrow::host
