// What the parts of the stand-in's conversions share: the exact decimal number and its
// arithmetic (decimal.cpp), the number read from text (number_parse.cpp), the date texts
// (date_text.cpp), and the limits of the types; variant_convert.cpp converts between the types
// with them.
#pragma once

#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrow_native {

using Int128 = __int128;
using UInt128 = unsigned __int128;

constexpr UInt128 kDecimalMax = (static_cast<UInt128>(1) << 96) - 1;
constexpr int kDecimalMaxScale = 28;
// The DATE range: 1 January 100 to 31 December 9999.
constexpr double kDateMin = -657435.0;
constexpr double kDateMax = 2958466.0;

inline UInt128 Pow10(int n) {
  UInt128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// The spaces that the number and date readers skip, and ASCII letters in lower case.
inline bool IsSpace(OLECHAR c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Where the text that a conversion reads ends: at its length, or at a NUL within it.
inline const OLECHAR* TextEnd(BSTR text) {
  const OLECHAR* end = text + SysStringLen(text);
  for (const OLECHAR* z = text; z < end; ++z)
    if (*z == 0) return z;
  return end;
}

inline OLECHAR Lower(OLECHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<OLECHAR>(c + ('a' - 'A')) : c; }

// ---- Decimal arithmetic (decimal.cpp) ---------------------------------------------------

// An exact decimal number: (negative ? -1 : 1) * magnitude / 10^scale. Magnitudes of DECIMAL
// values stay below 2^96; intermediate ones may use the full 128 bits.
struct Decimal {
  UInt128 magnitude = 0;
  int scale = 0;
  bool negative = false;
};

void TrimZeros(Decimal& d);

bool DecimalFromVariant(const DECIMAL& in, Decimal& out);

HRESULT DecimalToVariant(Decimal d, DECIMAL& out);

std::string DigitsOf(UInt128 v);

// "123.45", "-0.01", "7": the exact value with trailing zeros of the fraction removed.
std::string DecimalText(Decimal d);

double DoubleFromDigits(const std::string& text);

double DecimalToDouble(const Decimal& d);

// The value of a finite double as a decimal: small values rounded to `digits` significant
// digits, values at or above `exactFrom` (which are whole numbers) exactly; magnitudes below
// 1E-28 are zero.
HRESULT DecimalFromDouble(double x, int digits, double exactFrom, Decimal& out);

// x * 10000 rounded to the nearest whole number, halves to even, computed on the exact binary
// value of x.
HRESULT CurrencyFromDouble(double x, LONGLONG& out);

// ---- Reading numbers from text (number_parse.cpp) ---------------------------------------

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

// The text ends at the first zero character, as a C string would. Accepts what the en-US number
// reader accepts: spaces around, a sign before or after, parentheses for a negative number, one
// currency symbol, thousands separators after the first digit, a decimal point, an exponent,
// and "&H" hexadecimal or "&O" octal whole numbers.
HRESULT ParseNumber(BSTR text, ParsedNumber& out);

double ParsedToDouble(const ParsedNumber& n);

// The value of a radix number for a target that is not an integer type: up to 0x7FFFFFFF as
// it is, 0x80000000 as the most negative Long, larger values overflow.
HRESULT RadixToDouble(uint64_t v, double& out);

HRESULT ParsedToDecimal(const ParsedNumber& n, Decimal& out);

// The whole number nearest to the parsed number, halves to even; false when it is beyond
// 128 bits.
bool ParsedToInteger(const ParsedNumber& n, Int128& out);

// ---- Dates (date_text.cpp) --------------------------------------------------------------

// "M/d/yyyy", "h:mm:ss AM" or both: the date part is left out when the day is 0, the time part
// when the value has no fraction. Times are rounded to the second.
HRESULT DateText(double date, std::string& out);

// Reads the en-US date and time forms: "1/31/2000", "1-31-2000", "2000-01-31" (the year must be
// given), "January 31, 2000", "31 Jan 2000", times "18:30", "18.30", "6:30:15 PM", "6 PM", and a
// date followed by a time. Two-digit years 00-29 are
// 2000-2029, 30-99 are 1930-1999.
HRESULT ParseDate(BSTR text, double& out);

}  // namespace kestrow_native
