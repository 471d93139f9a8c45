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

// Whether ICU's default locale has the Turkic dotted and dotless i, asked again only when the
// default locale changes.
bool DefaultLocaleIsTurkic() {
  thread_local std::string locale;
  thread_local bool turkic = false;
  const char* current = uloc_getDefault();
  if (locale != current) {
    locale = current;
    turkic = IsTurkic(current);
  }
  return turkic;
}

// One collator per thread, for the locale it was opened with.
struct CollatorCache {
  std::string locale;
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
  const char* locale = uloc_getDefault();
  if (tlsCollator.collator == nullptr || tlsCollator.locale != locale) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(IsPosix(locale) ? "" : locale, &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      c = ucol_open("", &status);
    }
    if (U_FAILURE(status) || c == nullptr) throw std::bad_alloc();
    // Secondary strength: letters and accents count, case (and width) does not.
    ucol_setStrength(c, UCOL_SECONDARY);
    if (tlsCollator.collator != nullptr) ucol_close(tlsCollator.collator);
    tlsCollator.collator = c;
    tlsCollator.locale = locale;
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
  const bool turkic = DefaultLocaleIsTurkic();
  Text out(text);
  // ASCII letters map among themselves (apart from the Turkic i); anything else goes to ICU.
  size_t i = 0;
  for (; i < out.size() && out[i] < 0x80; ++i) {
    const OLECHAR c = out[i];
    if (c >= u'a' && c <= u'z') {
      if (turkic && c == u'i') break;
      out[i] = static_cast<OLECHAR>(c - (u'a' - u'A'));
    }
  }
  if (i == out.size()) return out;
  out.resize(i);
  const UChar* s = AsUChar(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (auto k = static_cast<int32_t>(i); k < n;) {
    UChar32 c;
    U16_NEXT(s, k, n, c);
    // A lone surrogate comes back as itself and is kept.
    const UChar32 upper = (turkic && c == u'i') ? 0x0130 : u_toupper(c);
    if (U_IS_BMP(upper)) {
      out.push_back(static_cast<OLECHAR>(upper));
    } else {
      out.push_back(static_cast<OLECHAR>(U16_LEAD(upper)));
      out.push_back(static_cast<OLECHAR>(U16_TRAIL(upper)));
    }
  }
  return out;
}

size_t UpperCaseInto(TextView text, OLECHAR* out, size_t room) {
  if (text.size() <= room) {
    // The ASCII fast path of UpperCase, straight into out; the locale matters only for an i.
    int turkic = -1;
    size_t i = 0;
    for (; i < text.size() && text[i] < 0x80; ++i) {
      OLECHAR c = text[i];
      if (c >= u'a' && c <= u'z') {
        if (c == u'i') {
          if (turkic < 0) turkic = DefaultLocaleIsTurkic() ? 1 : 0;
          if (turkic == 1) break;
        }
        c = static_cast<OLECHAR>(c - (u'a' - u'A'));
      }
      out[i] = c;
    }
    if (i == text.size()) return i;
  }
  const Text upper = UpperCase(text);
  if (upper.size() <= room) std::copy(upper.begin(), upper.end(), out);
  return upper.size();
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
