// Conversions between VARIANT types, as oleaut32 performs them.
//
// The locale argument is ignored: the stand-in always applies the en-US conventions (decimal
// point ".", thousands separator ",", currency symbol "$", dates as M/d/yyyy, times as
// h:mm:ss AM/PM, "True"/"False"). The Windows build uses the system's own conversions.
#include <oleauto.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "host/calendar.h"
#include "native_internal.h"

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

constexpr UInt128 kDecimalMax = (static_cast<UInt128>(1) << 96) - 1;
constexpr int kDecimalMaxScale = 28;
// The DATE range: 1 January 100 to 31 December 9999.
constexpr double kDateMin = -657435.0;
constexpr double kDateMax = 2958466.0;
// Objects may return objects from their default member.
constexpr int kMaxDefaultMemberDepth = 16;

UInt128 Pow10(int n) {
  UInt128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// ---- Numbers ---------------------------------------------------------------------------------

// An exact decimal number: (negative ? -1 : 1) * magnitude / 10^scale. Magnitudes of DECIMAL
// values stay below 2^96; intermediate ones may use the full 128 bits.
struct Decimal {
  UInt128 magnitude = 0;
  int scale = 0;
  bool negative = false;
};

// Removes one digit of scale, rounding half away from zero (half to even when toEven is set).
void DropDigit(Decimal& d, bool toEven) {
  const UInt128 q = d.magnitude / 10;
  const unsigned r = static_cast<unsigned>(d.magnitude % 10);
  d.magnitude = q;
  --d.scale;
  if (r > 5 || (r == 5 && (!toEven || (q & 1) != 0))) ++d.magnitude;
}

void TrimZeros(Decimal& d) {
  while (d.scale > 0 && d.magnitude % 10 == 0) {
    d.magnitude /= 10;
    --d.scale;
  }
}

bool DecimalFromVariant(const DECIMAL& in, Decimal& out) {
  if (in.scale > kDecimalMaxScale || (in.sign & ~DECIMAL_NEG) != 0) return false;
  out.magnitude = (static_cast<UInt128>(in.Hi32) << 64) | in.Lo64;
  out.scale = in.scale;
  out.negative = in.sign != 0 && out.magnitude != 0;
  return true;
}

HRESULT DecimalToVariant(Decimal d, DECIMAL& out) {
  while (d.scale > kDecimalMaxScale || (d.magnitude > kDecimalMax && d.scale > 0)) DropDigit(d, true);
  if (d.magnitude > kDecimalMax) return DISP_E_OVERFLOW;
  out = DECIMAL{};
  out.scale = static_cast<BYTE>(d.scale);
  out.sign = d.negative && d.magnitude != 0 ? DECIMAL_NEG : 0;
  out.Hi32 = static_cast<ULONG>(d.magnitude >> 64);
  out.Lo64 = static_cast<ULONGLONG>(d.magnitude);
  return S_OK;
}

std::string DigitsOf(UInt128 v) {
  char buf[48];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  std::string s;
  while (n > 0) s += buf[--n];
  return s;
}

// "123.45", "-0.01", "7": the exact value with trailing zeros of the fraction removed.
std::string DecimalText(Decimal d) {
  TrimZeros(d);
  std::string digits = DigitsOf(d.magnitude);
  if (d.scale > 0) {
    if (static_cast<int>(digits.size()) <= d.scale) digits.insert(0, d.scale - digits.size() + 1, '0');
    digits.insert(digits.size() - d.scale, 1, '.');
  }
  if (d.negative && d.magnitude != 0) digits.insert(0, 1, '-');
  return digits;
}

double DoubleFromDigits(const std::string& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; tell overflow from underflow by the exponent's sign.
    const size_t e = text.find('e');
    const bool tiny = e != std::string::npos && text[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (!text.empty() && text[0] == '-') value = -value;
  }
  return value;
}

double DecimalToDouble(const Decimal& d) {
  return DoubleFromDigits((d.negative ? "-" : "") + DigitsOf(d.magnitude) + "e-" + std::to_string(d.scale));
}

// The value of a finite double as a decimal: small values rounded to `digits` significant
// digits, values at or above `exactFrom` (which are whole numbers) exactly; magnitudes below
// 1E-28 are zero.
HRESULT DecimalFromDouble(double x, int digits, double exactFrom, Decimal& out) {
  if (std::isnan(x) || std::isinf(x)) return std::isnan(x) ? DISP_E_BADVARTYPE : DISP_E_OVERFLOW;
  out = Decimal{};
  const double a = std::fabs(x);
  if (a < 1e-28) return S_OK;
  if (a >= 79228162514264337593543950336.0) return DISP_E_OVERFLOW;
  out.negative = x < 0;
  if (a >= exactFrom) {
    int exponent = 0;
    const double mantissa = std::frexp(a, &exponent);
    const auto bits = static_cast<uint64_t>(std::ldexp(mantissa, 53));
    const int shift = exponent - 53;
    out.magnitude = shift >= 0 ? static_cast<UInt128>(bits) << shift : static_cast<UInt128>(bits >> -shift);
    return S_OK;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, a);
  // buf is d.ddddde[+-]xx
  const char* e = std::strchr(buf, 'e');
  const int exp10 = std::atoi(e + 1);
  UInt128 m = 0;
  for (const char* p = buf; p < e; ++p)
    if (*p >= '0' && *p <= '9') m = m * 10 + static_cast<unsigned>(*p - '0');
  int scale = digits - 1 - exp10;
  while (scale < 0) {
    m *= 10;
    ++scale;
  }
  out.magnitude = m;
  out.scale = scale;
  while (out.scale > kDecimalMaxScale) DropDigit(out, false);
  TrimZeros(out);
  if (out.magnitude == 0) out = Decimal{};
  return S_OK;
}

// x * 10000 rounded to the nearest whole number, halves to even, computed on the exact binary
// value of x.
HRESULT CurrencyFromDouble(double x, LONGLONG& out) {
  if (std::isnan(x) || std::fabs(x) >= 922337203685477.6) return DISP_E_OVERFLOW;
  if (x == 0) {
    out = 0;
    return S_OK;
  }
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(x), &exponent);
  const auto bits = static_cast<uint64_t>(std::ldexp(mantissa, 53));
  const int shift = exponent - 53;
  UInt128 product = static_cast<UInt128>(bits) * 10000;
  UInt128 q = 0;
  if (shift >= 0) {
    q = product << shift;
  } else if (-shift >= 120) {
    q = 0;  // far below half a unit
  } else {
    const int s = -shift;
    q = product >> s;
    const UInt128 rest = product & ((static_cast<UInt128>(1) << s) - 1);
    const UInt128 half = static_cast<UInt128>(1) << (s - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  const UInt128 limit = x < 0 ? static_cast<UInt128>(1) << 63 : (static_cast<UInt128>(1) << 63) - 1;
  if (q > limit) return DISP_E_OVERFLOW;
  out = x < 0 ? static_cast<LONGLONG>(-static_cast<Int128>(q)) : static_cast<LONGLONG>(q);
  return S_OK;
}

// ---- Reading numbers from text -------------------------------------------------------------

bool IsSpace(OLECHAR c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

OLECHAR Lower(OLECHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<OLECHAR>(c + ('a' - 'A')) : c; }

// A number read from text: either "&H"/"&O" digits (radix value) or decimal digits with a
// power-of-ten exponent (value = digits * 10^exponent).
struct ParsedNumber {
  bool radix = false;
  uint64_t radixValue = 0;
  bool negative = false;
  std::string digits;    // significant digits, no leading zeros; empty for zero
  bool inexact = false;  // nonzero digits were dropped after the kept ones
  int64_t exponent = 0;
};

constexpr size_t kMaxKeptDigits = 800;

// The text ends at the first zero character, as a C string would. Accepts what the en-US number
// reader accepts: spaces around, a sign before or after, parentheses for a negative number, one
// currency symbol, thousands separators after the first digit, a decimal point, an exponent,
// and "&H" hexadecimal or "&O" octal whole numbers.
HRESULT ParseNumber(BSTR text, ParsedNumber& out) {
  out = ParsedNumber{};
  if (text == nullptr) return DISP_E_TYPEMISMATCH;
  const OLECHAR* p = text;
  const OLECHAR* end = text + SysStringLen(text);
  for (const OLECHAR* z = p; z < end; ++z)
    if (*z == 0) {
      end = z;
      break;
    }
  auto skipSpaces = [&] {
    while (p < end && IsSpace(*p)) ++p;
  };
  bool minus = false;
  bool plus = false;
  bool currency = false;
  bool paren = false;
  for (;;) {
    skipSpaces();
    if (p == end) break;
    if (*p == '-' && !minus) {
      minus = true;
    } else if (*p == '+' && !plus) {
      plus = true;
    } else if (*p == '$' && !currency) {
      currency = true;
    } else if (*p == '(' && !paren) {
      paren = true;
    } else {
      break;
    }
    ++p;
  }
  // A sign before "&H" is accepted and ignored.
  if (!currency && !paren && end - p >= 2 && p[0] == '&' && (Lower(p[1]) == 'h' || Lower(p[1]) == 'o')) {
    const unsigned base = Lower(p[1]) == 'h' ? 16 : 8;
    p += 2;
    bool any = false;
    bool overflow = false;
    for (; p < end; ++p) {
      unsigned digit;
      const OLECHAR c = Lower(*p);
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (base == 16 && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        break;
      }
      if (digit >= base) return DISP_E_TYPEMISMATCH;
      if (out.radixValue > (std::numeric_limits<uint64_t>::max() - digit) / base) overflow = true;
      out.radixValue = out.radixValue * base + digit;
      any = true;
    }
    if (!any) return DISP_E_TYPEMISMATCH;
    // A trailing sign is allowed and ignored, as are spaces.
    while (p < end && (IsSpace(*p) || *p == '-' || *p == '+')) ++p;
    if (p != end) return DISP_E_TYPEMISMATCH;
    if (overflow) out.radixValue = std::numeric_limits<uint64_t>::max();
    out.radix = true;
    out.inexact = overflow;
    return S_OK;
  }

  bool sign = minus || plus;
  out.negative = minus;

  bool anyDigit = false;
  bool point = false;
  int64_t pointShift = 0;  // digits kept after the point
  size_t droppedIntegerDigits = 0;
  auto addDigit = [&](OLECHAR c) {
    anyDigit = true;
    if (out.digits.empty() && c == '0') {
      if (point) ++pointShift;
      return;
    }
    if (out.digits.size() < kMaxKeptDigits) {
      out.digits += static_cast<char>(c);
      if (point) ++pointShift;
    } else {
      if (c != '0') out.inexact = true;
      if (!point) ++droppedIntegerDigits;
    }
  };
  for (; p < end; ++p) {
    const OLECHAR c = *p;
    if (c >= '0' && c <= '9') {
      addDigit(c);
    } else if (c == ',' && anyDigit) {
      continue;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return DISP_E_TYPEMISMATCH;
  int64_t exponent = 0;
  if (p < end && Lower(*p) == 'e') {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '-' || *p == '+')) negativeExponent = *p++ == '-';
    bool anyExponentDigit = false;
    for (; p < end; ++p) {
      if (*p >= '0' && *p <= '9') {
        anyExponentDigit = true;
        if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
      } else if (*p != ',') {
        break;
      }
    }
    if (!anyExponentDigit) return DISP_E_TYPEMISMATCH;
    if (negativeExponent) exponent = -exponent;
  }
  bool closed = false;
  for (; p < end; ++p) {
    const OLECHAR c = *p;
    if (IsSpace(c) || c == '$') continue;
    if ((c == '-' || c == '+') && !paren) {
      if (sign) {
        // Further signs are ignored when they follow a trailing sign directly ("12--").
        if (p > text && (p[-1] == '-' || p[-1] == '+')) continue;
        return DISP_E_TYPEMISMATCH;
      }
      sign = true;
      out.negative = c == '-';
      continue;
    }
    if (c == ')' && paren && !closed) {
      closed = true;
      continue;
    }
    return DISP_E_TYPEMISMATCH;
  }
  if (paren != closed) return DISP_E_TYPEMISMATCH;
  if (paren) out.negative = true;
  while (!out.digits.empty() && out.digits.back() == '0') {
    out.digits.pop_back();
    --pointShift;
  }
  out.exponent = exponent - pointShift + static_cast<int64_t>(droppedIntegerDigits);
  if (out.digits.empty()) out.negative = false;
  return S_OK;
}

double ParsedToDouble(const ParsedNumber& n) {
  if (n.digits.empty()) return 0.0;
  std::string text = n.negative ? "-" : "";
  text += n.digits;
  if (n.inexact) text += '1';
  const int64_t e = n.exponent - (n.inexact ? 1 : 0);
  text += 'e';
  text += std::to_string(e);
  return DoubleFromDigits(text);
}

// The value of a radix number for a target that is not an integer type: up to 0x7FFFFFFF as
// it is, 0x80000000 as the most negative Long, larger values overflow.
HRESULT RadixToDouble(uint64_t v, double& out) {
  if (v <= 0x7FFFFFFFu) {
    out = static_cast<double>(v);
    return S_OK;
  }
  if (v == 0x80000000u) {
    out = -2147483648.0;
    return S_OK;
  }
  return DISP_E_OVERFLOW;
}

HRESULT ParsedToDecimal(const ParsedNumber& n, Decimal& out) {
  out = Decimal{};
  if (n.radix) {
    if (n.radixValue > 0x7FFFFFFFFFFFFFFFull) return DISP_E_OVERFLOW;
    out.magnitude = n.radixValue;
    return S_OK;
  }
  if (n.digits.empty()) return S_OK;
  const int64_t integerDigits = static_cast<int64_t>(n.digits.size()) + n.exponent;
  if (integerDigits > 29) return DISP_E_OVERFLOW;
  // Keep at most 30 digits and as many fraction digits as a scale of 28 needs (plus one for the
  // rounding).
  int64_t keep = static_cast<int64_t>(n.digits.size());
  keep = std::min<int64_t>(keep, integerDigits + kDecimalMaxScale + 1);
  keep = std::min<int64_t>(keep, 30);
  if (keep <= 0) return S_OK;
  for (int64_t i = 0; i < keep; ++i) out.magnitude = out.magnitude * 10 + static_cast<unsigned>(n.digits[i] - '0');
  int64_t exponent = n.exponent + static_cast<int64_t>(n.digits.size()) - keep;
  while (exponent > 0) {
    out.magnitude *= 10;
    --exponent;
  }
  out.scale = static_cast<int>(-exponent);
  out.negative = n.negative;
  // Dropped digits below the kept ones decide a tie towards the larger magnitude.
  bool sticky = static_cast<size_t>(keep) < n.digits.size() || n.inexact;
  while (out.scale > kDecimalMaxScale || (out.magnitude > kDecimalMax && out.scale > 0)) {
    const unsigned r = static_cast<unsigned>(out.magnitude % 10);
    out.magnitude /= 10;
    --out.scale;
    if (r > 5 || (r == 5 && (sticky || (out.magnitude & 1) != 0))) ++out.magnitude;
    sticky = sticky || r != 0;
  }
  if (out.magnitude > kDecimalMax) return DISP_E_OVERFLOW;
  TrimZeros(out);
  if (out.magnitude == 0) out = Decimal{};
  return S_OK;
}

// The whole number nearest to the parsed number, halves to even; false when it is beyond
// 128 bits.
bool ParsedToInteger(const ParsedNumber& n, Int128& out) {
  out = 0;
  if (n.digits.empty()) return true;
  const int64_t integerDigits = static_cast<int64_t>(n.digits.size()) + n.exponent;
  if (integerDigits > 38) return false;
  UInt128 v = 0;
  for (int64_t i = 0; i < integerDigits; ++i)
    v = v * 10 + (i < static_cast<int64_t>(n.digits.size()) ? static_cast<unsigned>(n.digits[i] - '0') : 0u);
  // Rounding from the first dropped digit and whatever follows it.
  if (integerDigits >= 0 && integerDigits < static_cast<int64_t>(n.digits.size())) {
    const char first = n.digits[integerDigits];
    const bool more = static_cast<size_t>(integerDigits) + 1 < n.digits.size() || n.inexact;
    if (first > '5' || (first == '5' && (more || (v & 1) != 0))) ++v;
  }
  out = n.negative ? -static_cast<Int128>(v) : static_cast<Int128>(v);
  return true;
}

// ---- Dates ---------------------------------------------------------------------------------

// "M/d/yyyy", "h:mm:ss AM" or both: the date part is left out when the day is 0, the time part
// when the value has no fraction. Times are rounded to the second.
HRESULT DateText(double date, std::string& out) {
  const bool nan = std::isnan(date);
  if (!nan && !(date > kDateMin && date < kDateMax)) return E_INVALIDARG;
  const double whole = nan ? 0.0 : std::trunc(date);
  const double fraction = nan ? 0.0 : std::fabs(date - whole);
  auto seconds = static_cast<int64_t>(std::floor(fraction * 86400.0 + 0.5));
  int64_t day = static_cast<int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  const bool showDate = nan || whole != 0;
  const bool showTime = nan || fraction != 0 || whole == 0;
  out.clear();
  char buf[64];
  if (showDate) {
    const kestrow::host::CivilDate civil = kestrow::host::CivilFromDateDay(day);
    std::snprintf(buf, sizeof buf, "%u/%u/%lld", civil.month, civil.day, static_cast<long long>(civil.year));
    out += buf;
  }
  if (showTime) {
    const int h = static_cast<int>(seconds / 3600);
    const int mi = static_cast<int>(seconds / 60 % 60);
    const int s = static_cast<int>(seconds % 60);
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, mi, s, h < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return S_OK;
}

// Reads the en-US date and time forms: "1/31/2000", "1-31-2000", "2000-01-31" (the year must be
// given), "January 31, 2000", "31 Jan 2000", times "18:30", "18.30", "6:30:15 PM", "6 PM", and a
// date followed by a time. Two-digit years 00-29 are
// 2000-2029, 30-99 are 1930-1999.
HRESULT ParseDate(BSTR text, double& out) {
  if (text == nullptr) return DISP_E_TYPEMISMATCH;
  static const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};
  struct Token {
    enum Kind { Number, Month, Am, Pm, Slash, Dash, Colon, Comma } kind;
    int64_t value;
    int digits;
  };
  Token tokens[32];
  int count = 0;
  const OLECHAR* p = text;
  const OLECHAR* end = text + SysStringLen(text);
  for (const OLECHAR* z = p; z < end; ++z)
    if (*z == 0) {
      end = z;
      break;
    }
  while (p < end) {
    const OLECHAR c = *p;
    if (IsSpace(c)) {
      ++p;
      continue;
    }
    if (count == 32) return DISP_E_TYPEMISMATCH;
    Token& t = tokens[count++];
    t.value = 0;
    t.digits = 0;
    if (c >= '0' && c <= '9') {
      t.kind = Token::Number;
      while (p < end && *p >= '0' && *p <= '9') {
        if (t.value < 1000000) t.value = t.value * 10 + (*p - '0');
        ++t.digits;
        ++p;
      }
    } else if ((Lower(c) >= 'a' && Lower(c) <= 'z')) {
      std::string word;
      while (p < end && Lower(*p) >= 'a' && Lower(*p) <= 'z' && word.size() < 16)
        word += static_cast<char>(Lower(*p++));
      if (p < end && Lower(*p) >= 'a' && Lower(*p) <= 'z') return DISP_E_TYPEMISMATCH;
      if (p < end && *p == '.') ++p;
      if (word == "am" || word == "a") {
        t.kind = Token::Am;
      } else if (word == "pm" || word == "p") {
        t.kind = Token::Pm;
      } else {
        int month = 0;
        for (int i = 0; i < 12 && month == 0; ++i) {
          const std::string name = kMonths[i];
          if (word == name || (word.size() >= 3 && name.compare(0, word.size(), word) == 0)) month = i + 1;
        }
        if (month == 0) return DISP_E_TYPEMISMATCH;
        t.kind = Token::Month;
        t.value = month;
      }
    } else if (c == '/') {
      t.kind = Token::Slash;
      ++p;
    } else if (c == '-') {
      t.kind = Token::Dash;
      ++p;
    } else if (c == ':' || c == '.') {
      // "1.5" reads as 1:05, as the en-US time reader takes a point for a time separator.
      t.kind = Token::Colon;
      ++p;
    } else if (c == ',') {
      t.kind = Token::Comma;
      ++p;
    } else {
      return DISP_E_TYPEMISMATCH;
    }
  }
  if (count == 0) return DISP_E_TYPEMISMATCH;

  int i = 0;
  auto is = [&](int at, Token::Kind k) { return at < count && tokens[at].kind == k; };
  auto fullYear = [](const Token& t) {
    if (t.digits <= 2) return t.value < 30 ? t.value + 2000 : t.value + 1900;
    return t.value;
  };
  bool haveDate = false;
  int64_t year = 0, month = 0, day = 0;
  // Date part.
  if (is(0, Token::Number) && (is(1, Token::Slash) || is(1, Token::Dash)) && is(2, Token::Number)) {
    const Token::Kind sep = tokens[1].kind;
    if (!(is(3, sep) && is(4, Token::Number))) return DISP_E_TYPEMISMATCH;
    if (tokens[0].digits >= 3) {
      year = tokens[0].value;
      month = tokens[2].value;
      day = tokens[4].value;
    } else {
      month = tokens[0].value;
      day = tokens[2].value;
      year = fullYear(tokens[4]);
    }
    i = 5;
    haveDate = true;
  } else if (is(0, Token::Month) && is(1, Token::Number)) {
    month = tokens[0].value;
    day = tokens[1].value;
    i = 2;
    if (is(i, Token::Comma)) ++i;
    if (!is(i, Token::Number)) return DISP_E_TYPEMISMATCH;
    year = fullYear(tokens[i++]);
    haveDate = true;
  } else if (is(0, Token::Number) && is(1, Token::Month) && is(2, Token::Number)) {
    day = tokens[0].value;
    month = tokens[1].value;
    year = fullYear(tokens[2]);
    i = 3;
    haveDate = true;
  }
  if (haveDate && is(i, Token::Comma)) ++i;
  // Time part.
  bool haveTime = false;
  int64_t hour = 0, minute = 0, second = 0;
  if (is(i, Token::Number) && (is(i + 1, Token::Colon) || is(i + 1, Token::Am) || is(i + 1, Token::Pm))) {
    hour = tokens[i++].value;
    if (is(i, Token::Colon)) {
      ++i;
      if (!is(i, Token::Number)) return DISP_E_TYPEMISMATCH;
      minute = tokens[i++].value;
      if (is(i, Token::Colon)) {
        ++i;
        if (!is(i, Token::Number)) return DISP_E_TYPEMISMATCH;
        second = tokens[i++].value;
      }
    }
    if (is(i, Token::Am) || is(i, Token::Pm)) {
      if (hour < 1 || hour > 12) return DISP_E_TYPEMISMATCH;
      hour = hour % 12 + (tokens[i].kind == Token::Pm ? 12 : 0);
      ++i;
    }
    if (hour > 23 || minute > 59 || second > 59) return DISP_E_TYPEMISMATCH;
    haveTime = true;
  }
  if (i != count || (!haveDate && !haveTime)) return DISP_E_TYPEMISMATCH;
  double result = 0;
  if (haveDate) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return DISP_E_TYPEMISMATCH;
    if (day > kestrow::host::DaysInMonth(year, static_cast<unsigned>(month))) return DISP_E_TYPEMISMATCH;
    result =
        static_cast<double>(kestrow::host::DateDay(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
  }
  const double fraction = static_cast<double>(hour * 3600 + minute * 60 + second) / 86400.0;
  out = result < 0 ? result - fraction : result + fraction;
  return S_OK;
}

// ---- The conversion ------------------------------------------------------------------------

// A scalar source value, read once.
struct Source {
  enum Kind { Integer, Real, Single, Currency, Dec, Date, Bool, String } kind;
  Int128 integer = 0;
  int integerBytes = 0;  // width of the source integer type
  double real = 0;
  LONGLONG currency = 0;
  Decimal dec;
  BSTR string = nullptr;
};

bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

int IntegerBytes(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
      return 2;
    case VT_I8:
    case VT_UI8:
      return 8;
    default:
      return 4;
  }
}

bool IsSignedType(VARTYPE vt) { return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_INT || vt == VT_I8; }

// Stores the low bits of value in an integer VARIANT of type vt.
void StoreBits(VARIANT& out, VARTYPE vt, uint64_t bits) {
  out.vt = vt;
  switch (IntegerBytes(vt)) {
    case 1:
      out.bVal = static_cast<BYTE>(bits);
      break;
    case 2:
      out.uiVal = static_cast<USHORT>(bits);
      break;
    case 4:
      out.ulVal = static_cast<ULONG>(bits);
      break;
    default:
      out.ullVal = bits;
      break;
  }
}

HRESULT StoreInteger(VARIANT& out, VARTYPE vt, Int128 value) {
  const int bits = IntegerBytes(vt) * 8;
  Int128 low, high;
  if (IsSignedType(vt)) {
    low = -(static_cast<Int128>(1) << (bits - 1));
    high = (static_cast<Int128>(1) << (bits - 1)) - 1;
  } else {
    low = 0;
    high = (static_cast<Int128>(1) << bits) - 1;
  }
  if (value < low || value > high) return DISP_E_OVERFLOW;
  StoreBits(out, vt, static_cast<uint64_t>(value));
  return S_OK;
}

double SourceToDouble(const Source& s, HRESULT& hr) {
  hr = S_OK;
  switch (s.kind) {
    case Source::Integer:
    case Source::Bool:
      return static_cast<double>(s.integer);
    case Source::Real:
    case Source::Single:
    case Source::Date:
      return s.real;
    case Source::Currency:
      return static_cast<double>(s.currency) / 10000.0;
    case Source::Dec:
      return DecimalToDouble(s.dec);
    case Source::String: {
      ParsedNumber n;
      hr = ParseNumber(s.string, n);
      if (FAILED(hr)) return 0;
      double d = 0;
      if (n.radix) {
        hr = RadixToDouble(n.radixValue, d);
        return d;
      }
      d = ParsedToDouble(n);
      if (std::isinf(d)) hr = DISP_E_OVERFLOW;
      return d;
    }
  }
  return 0;
}

HRESULT ToInteger(const Source& s, VARTYPE vt, VARIANT& out) {
  switch (s.kind) {
    case Source::Integer:
      // Integer types of the same width convert bit for bit.
      if (s.integerBytes == IntegerBytes(vt)) {
        StoreBits(out, vt, static_cast<uint64_t>(s.integer));
        return S_OK;
      }
      return StoreInteger(out, vt, s.integer);
    case Source::Bool:
      StoreBits(out, vt, static_cast<uint64_t>(static_cast<int64_t>(s.integer)));
      return S_OK;
    case Source::Real:
    case Source::Single:
    case Source::Date: {
      if (!std::isfinite(s.real) || std::fabs(s.real) >= 1.8446744073709552e19 * 2) return DISP_E_OVERFLOW;
      return StoreInteger(out, vt, static_cast<Int128>(std::nearbyint(s.real)));
    }
    case Source::Currency: {
      Int128 q = s.currency / 10000;
      const Int128 r = s.currency % 10000;
      const Int128 ar = r < 0 ? -r : r;
      if (ar > 5000 || (ar == 5000 && (q & 1) != 0)) q += r < 0 ? -1 : 1;
      return StoreInteger(out, vt, q);
    }
    case Source::Dec: {
      Decimal d = s.dec;
      while (d.scale > 0) {
        // Round once on all dropped digits: halves to even.
        const UInt128 div = Pow10(d.scale);
        UInt128 q = d.magnitude / div;
        const UInt128 r = d.magnitude % div;
        const UInt128 half = div / 2;
        if (r > half || (r == half && (q & 1) != 0)) ++q;
        d.magnitude = q;
        d.scale = 0;
      }
      return StoreInteger(out, vt, d.negative ? -static_cast<Int128>(d.magnitude) : static_cast<Int128>(d.magnitude));
    }
    case Source::String: {
      ParsedNumber n;
      const HRESULT hr = ParseNumber(s.string, n);
      if (FAILED(hr)) return hr;
      if (n.radix) {
        // "&HFFFF" is -1 as an Integer: radix numbers fill the target's bits.
        const int bytes = IntegerBytes(vt);
        const uint64_t limit = bytes == 8 ? 0x7FFFFFFFFFFFFFFFull : (1ull << (bytes * 8)) - 1;
        if (n.inexact || n.radixValue > limit) return DISP_E_OVERFLOW;
        StoreBits(out, vt, n.radixValue);
        return S_OK;
      }
      Int128 v = 0;
      if (!ParsedToInteger(n, v)) return DISP_E_OVERFLOW;
      return StoreInteger(out, vt, v);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToCurrency(const Source& s, CY& out) {
  switch (s.kind) {
    case Source::Integer:
    case Source::Bool: {
      const Int128 v = s.integer * 10000;
      if (v < std::numeric_limits<LONGLONG>::min() || v > std::numeric_limits<LONGLONG>::max()) return DISP_E_OVERFLOW;
      out.int64 = static_cast<LONGLONG>(v);
      return S_OK;
    }
    case Source::Currency:
      out.int64 = s.currency;
      return S_OK;
    default: {
      // Reals, Decimals and text all go through a double, as oleaut32 does.
      HRESULT hr;
      const double d = SourceToDouble(s, hr);
      if (FAILED(hr)) return hr;
      return CurrencyFromDouble(d, out.int64);
    }
  }
}

HRESULT ToDecimal(const Source& s, DECIMAL& out) {
  Decimal d;
  switch (s.kind) {
    case Source::Integer:
    case Source::Bool:
      d.negative = s.integer < 0;
      d.magnitude = static_cast<UInt128>(s.integer < 0 ? -s.integer : s.integer);
      break;
    case Source::Real:
    case Source::Date: {
      const HRESULT hr = DecimalFromDouble(s.real, 16, 1e16, d);
      if (FAILED(hr)) return hr;
      break;
    }
    case Source::Single: {
      const HRESULT hr = DecimalFromDouble(s.real, 8, 1e8, d);
      if (FAILED(hr)) return hr;
      break;
    }
    case Source::Currency:
      d.negative = s.currency < 0;
      d.magnitude = static_cast<UInt128>(s.currency < 0 ? -static_cast<Int128>(s.currency) : s.currency);
      d.scale = 4;
      break;
    case Source::Dec:
      d = s.dec;
      break;
    case Source::String: {
      ParsedNumber n;
      HRESULT hr = ParseNumber(s.string, n);
      if (FAILED(hr)) return hr;
      hr = ParsedToDecimal(n, d);
      if (FAILED(hr)) return hr;
      break;
    }
  }
  return DecimalToVariant(d, out);
}

HRESULT ToBool(const Source& s, VARIANT_BOOL& out) {
  switch (s.kind) {
    case Source::Integer:
    case Source::Bool:
      out = s.integer != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case Source::Real:
    case Source::Single:
    case Source::Date:
      out = s.real != 0 ? VARIANT_TRUE : VARIANT_FALSE;  // NaN is True
      return S_OK;
    case Source::Currency:
      out = s.currency != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case Source::Dec:
      out = s.dec.magnitude != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case Source::String: {
      // "True" and "False" in any case, also as the literals "#TRUE#" and "#FALSE#".
      std::string word;
      const UINT length = SysStringLen(s.string);
      for (UINT k = 0; k < length && k < 8; ++k)
        word += static_cast<char>(Lower(s.string[k]) < 128 ? Lower(s.string[k]) : '?');
      if (length < 8) {
        if (word == "true" || word == "#true#") {
          out = VARIANT_TRUE;
          return S_OK;
        }
        if (word == "false" || word == "#false#") {
          out = VARIANT_FALSE;
          return S_OK;
        }
      }
      HRESULT hr;
      const double d = SourceToDouble(s, hr);
      if (FAILED(hr)) return hr;
      out = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToDate(const Source& s, DATE& out) {
  double d = 0;
  if (s.kind == Source::String) {
    const HRESULT hr = ParseDate(s.string, d);
    if (FAILED(hr)) return hr;
  } else {
    HRESULT hr;
    d = SourceToDouble(s, hr);
    if (FAILED(hr)) return hr;
  }
  if (!std::isnan(d) && !(d > kDateMin && d < kDateMax)) return DISP_E_OVERFLOW;
  out = d;
  return S_OK;
}

std::string RealText(double d, int digits) {
  if (std::isnan(d)) return std::signbit(d) ? "-NAN(IND)" : "NAN";
  if (d == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  return buf;
}

HRESULT ToText(const Source& s, USHORT flags, BSTR& out) {
  std::string text;
  switch (s.kind) {
    case Source::Integer:
      text =
          s.integer < 0 ? "-" + DigitsOf(static_cast<UInt128>(-s.integer)) : DigitsOf(static_cast<UInt128>(s.integer));
      break;
    case Source::Bool:
      if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0)
        text = s.integer != 0 ? "True" : "False";
      else
        text = s.integer < 0 ? "-" + DigitsOf(static_cast<UInt128>(-s.integer))
                             : DigitsOf(static_cast<UInt128>(s.integer));
      break;
    case Source::Real:
      text = RealText(s.real, 15);
      break;
    case Source::Single:
      text = RealText(s.real, 7);
      break;
    case Source::Currency: {
      Decimal d;
      d.negative = s.currency < 0;
      d.magnitude = static_cast<UInt128>(s.currency < 0 ? -static_cast<Int128>(s.currency) : s.currency);
      d.scale = 4;
      text = DecimalText(d);
      break;
    }
    case Source::Dec:
      text = DecimalText(s.dec);
      break;
    case Source::Date: {
      const HRESULT hr = DateText(s.real, text);
      if (FAILED(hr)) return hr;
      break;
    }
    case Source::String:
      out = SysAllocStringLen(s.string, SysStringLen(s.string));
      return out == nullptr && s.string != nullptr ? E_OUTOFMEMORY : S_OK;
  }
  std::basic_string<OLECHAR> wide(text.begin(), text.end());
  out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return out == nullptr ? E_OUTOFMEMORY : S_OK;
}

bool ReadSource(const VARIANT& v, Source& s) {
  const VARTYPE vt = v.vt;
  if (IsIntegerType(vt)) {
    s.kind = Source::Integer;
    s.integerBytes = IntegerBytes(vt);
    switch (vt) {
      case VT_I1:
        s.integer = v.cVal;
        break;
      case VT_UI1:
        s.integer = v.bVal;
        break;
      case VT_I2:
        s.integer = v.iVal;
        break;
      case VT_UI2:
        s.integer = v.uiVal;
        break;
      case VT_I4:
      case VT_INT:
        s.integer = v.lVal;
        break;
      case VT_UI4:
      case VT_UINT:
        s.integer = v.ulVal;
        break;
      case VT_I8:
        s.integer = v.llVal;
        break;
      default:
        s.integer = v.ullVal;
        break;
    }
    return true;
  }
  switch (vt) {
    case VT_R4:
      s.kind = Source::Single;
      s.real = v.fltVal;
      return true;
    case VT_R8:
      s.kind = Source::Real;
      s.real = v.dblVal;
      return true;
    case VT_DATE:
      s.kind = Source::Date;
      s.real = v.date;
      return true;
    case VT_CY:
      s.kind = Source::Currency;
      s.currency = v.cyVal.int64;
      return true;
    case VT_DECIMAL:
      s.kind = Source::Dec;
      return DecimalFromVariant(v.decVal, s.dec);
    case VT_BOOL:
      s.kind = Source::Bool;
      s.integer = v.boolVal;
      return true;
    case VT_BSTR:
      s.kind = Source::String;
      s.string = v.bstrVal;
      return true;
    default:
      return false;
  }
}

// The status for a type code that a conversion cannot produce or read: DISP_E_BADVARTYPE for
// codes that are not VARIANT types at all, DISP_E_TYPEMISMATCH for the others.
bool IsKnownTarget(VARTYPE vt) {
  if ((vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) != 0) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UINT) || base == VT_RECORD;
}

HRESULT Convert(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth);

// Reads an object's default member and converts what it returns.
HRESULT ConvertObject(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  if (src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (src.pdispVal == nullptr) return DISP_E_BADVARTYPE;
  if ((flags & VARIANT_NOVALUEPROP) != 0 || depth >= kMaxDefaultMemberDepth) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  EXCEPINFO info{};
  UINT argError = 0;
  const HRESULT hr =
      src.pdispVal->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, &info, &argError);
  if (FAILED(hr)) {
    if (hr == DISP_E_EXCEPTION) {
      SysFreeString(info.bstrSource);
      SysFreeString(info.bstrDescription);
      SysFreeString(info.bstrHelpFile);
    }
    VariantClear(&value);
    return DISP_E_TYPEMISMATCH;
  }
  const HRESULT converted = Convert(out, value, lcid, flags, vt, depth + 1);
  VariantClear(&value);
  return converted;
}

// A one-dimensional array of bytes as the string of exactly those bytes: two to a code unit, an
// odd last byte kept as the string's odd byte count. The bounds do not matter; an array of no
// dimensions or of several is refused.
HRESULT BytesToText(VARIANT& out, const SAFEARRAY* psa) {
  if (psa == nullptr || psa->cDims != 1) return E_INVALIDARG;
  const uint64_t bytes = uint64_t{psa->rgsabound[0].cElements} * psa->cbElements;
  if (bytes > std::numeric_limits<UINT>::max()) return E_OUTOFMEMORY;
  if (bytes > 0 && psa->pvData == nullptr) return E_INVALIDARG;
  BSTR text = SysAllocStringByteLen(static_cast<LPCSTR>(psa->pvData), static_cast<UINT>(bytes));
  if (text == nullptr) return E_OUTOFMEMORY;
  out.vt = VT_BSTR;
  out.bstrVal = text;
  return S_OK;
}

// Converts src into out, which is Empty and not src. On failure out stays Empty.
HRESULT Convert(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  if (!IsKnownTarget(vt)) return DISP_E_BADVARTYPE;
  const VARTYPE sbase = src.vt & VT_TYPEMASK;
  if ((src.vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) == 0 && (sbase == VT_VARIANT || sbase == VT_RECORD) &&
      (src.vt & VT_BYREF) == 0)
    return DISP_E_TYPEMISMATCH;
  if (!kestrow_native::IsValidVariantType(src.vt)) return DISP_E_BADVARTYPE;
  if ((src.vt & VT_BYREF) != 0 && (vt & VT_BYREF) != 0) return DISP_E_TYPEMISMATCH;
  if (src.vt == vt) return VariantCopy(&out, &src);
  if (vt == VT_BSTR && src.vt == (VT_ARRAY | VT_UI1)) return BytesToText(out, src.parray);
  if (vt == VT_BSTR && src.vt == (VT_BYREF | VT_ARRAY | VT_UI1))
    return src.pparray == nullptr ? DISP_E_TYPEMISMATCH : BytesToText(out, *src.pparray);
  if ((vt & (VT_ARRAY | VT_BYREF)) != 0 || (src.vt & VT_ARRAY) != 0) return DISP_E_TYPEMISMATCH;
  if ((src.vt & VT_BYREF) != 0) {
    if (src.byref == nullptr) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = VariantCopyInd(&value, &src);
    if (SUCCEEDED(hr))
      hr = (value.vt & VT_BYREF) != 0 ? DISP_E_TYPEMISMATCH : Convert(out, value, lcid, flags, vt, depth);
    VariantClear(&value);
    return hr;
  }

  // Empty and Null targets take any value but Null to Empty; the value is dropped.
  if (vt == VT_EMPTY || vt == VT_NULL) {
    if (src.vt == VT_NULL && vt == VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out.vt = vt;
    return S_OK;
  }
  switch (src.vt) {
    case VT_NULL:
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (src.punkVal == nullptr) {
          out.vt = vt;
          out.punkVal = nullptr;
          return S_OK;
        }
        void* object = nullptr;
        const HRESULT hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object);
        if (FAILED(hr)) return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
        out.vt = vt;
        out.punkVal = static_cast<IUnknown*>(object);
        return S_OK;
      }
      return ConvertObject(out, src, lcid, flags, vt, depth);
    case VT_EMPTY: {
      // Empty is zero, or the empty string.
      VARIANT zero;
      VariantInit(&zero);
      zero.vt = VT_I2;
      if (vt == VT_BSTR) {
        out.bstrVal = SysAllocStringLen(nullptr, 0);
        if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
        out.vt = VT_BSTR;
        return S_OK;
      }
      return Convert(out, zero, lcid, flags, vt, depth);
    }
    default:
      break;
  }

  Source s;
  if (!ReadSource(src, s)) return src.vt == VT_DECIMAL ? E_INVALIDARG : DISP_E_TYPEMISMATCH;
  HRESULT hr = DISP_E_TYPEMISMATCH;
  VARIANT result;
  VariantInit(&result);
  if (IsIntegerType(vt)) {
    hr = ToInteger(s, vt, result);
  } else {
    switch (vt) {
      case VT_R8: {
        double d = SourceToDouble(s, hr);
        if (SUCCEEDED(hr) && std::isinf(d)) hr = DISP_E_OVERFLOW;
        if (SUCCEEDED(hr)) {
          result.vt = VT_R8;
          result.dblVal = d == 0 && s.kind == Source::String ? 0.0 : d;
        }
        break;
      }
      case VT_R4: {
        const double d = SourceToDouble(s, hr);
        if (SUCCEEDED(hr) && !std::isnan(d) && std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
        if (SUCCEEDED(hr)) {
          result.vt = VT_R4;
          result.fltVal = static_cast<float>(d);
        }
        break;
      }
      case VT_CY:
        hr = ToCurrency(s, result.cyVal);
        if (SUCCEEDED(hr)) result.vt = VT_CY;
        break;
      case VT_DECIMAL:
        hr = ToDecimal(s, result.decVal);
        if (SUCCEEDED(hr)) result.vt = VT_DECIMAL;
        break;
      case VT_BOOL:
        hr = ToBool(s, result.boolVal);
        if (SUCCEEDED(hr)) result.vt = VT_BOOL;
        break;
      case VT_DATE:
        hr = ToDate(s, result.date);
        if (SUCCEEDED(hr)) result.vt = VT_DATE;
        break;
      case VT_BSTR:
        hr = ToText(s, flags, result.bstrVal);
        if (SUCCEEDED(hr)) result.vt = VT_BSTR;
        break;
      default:
        hr = DISP_E_TYPEMISMATCH;
        break;
    }
  }
  if (SUCCEEDED(hr)) out = result;
  return hr;
}

}  // namespace

STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  // Convert into a temporary: the destination may be the source, and is left as it was on failure.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  try {
    hr = Convert(result, *pvarSrc, lcid, wFlags, vt, 0);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
