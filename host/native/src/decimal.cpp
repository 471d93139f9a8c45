// The exact decimal numbers of the stand-in's conversions: DECIMAL values and back, rounding,
// their text, and the decimal and currency values of a double.
#include "convert_internal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace kestrow_native {

namespace {

// Removes one digit of scale, rounding half away from zero (half to even when toEven is set).
void DropDigit(Decimal& d, bool toEven) {
  const UInt128 q = d.magnitude / 10;
  const unsigned r = static_cast<unsigned>(d.magnitude % 10);
  d.magnitude = q;
  --d.scale;
  // With 2.5 the quotient is 2 and the remainder 5: to even it stays 2, otherwise it becomes 3.
  // 3.5 becomes 4 either way.
  if (r > 5 || (r == 5 && (!toEven || (q & 1) != 0))) ++d.magnitude;
}

}  // namespace

// Stops at scale 0, so the zeros of a whole number such as 100 stay. A zero of any scale ends at
// scale 0.
void TrimZeros(Decimal& d) {
  while (d.scale > 0 && d.magnitude % 10 == 0) {
    d.magnitude /= 10;
    --d.scale;
  }
}

bool DecimalFromVariant(const DECIMAL& in, Decimal& out) {
  // Refuses a scale above 28 or any sign bit other than DECIMAL_NEG, leaving out untouched.
  if (in.scale > kDecimalMaxScale || (in.sign & ~DECIMAL_NEG) != 0) return false;
  out.magnitude = (static_cast<UInt128>(in.Hi32) << 64) | in.Lo64;
  out.scale = in.scale;
  // A negative zero is read as plain zero.
  out.negative = in.sign != 0 && out.magnitude != 0;
  return true;
}

// Gives up fraction digits, rounding to even, until scale and magnitude both fit. 2^96 at scale 1
// ends in 6 as its last digit, so it loses that digit, rounds up and fits at scale 0. A whole
// number that is too large has no digit to give up and overflows, with out left as it was.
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
  // 128 bits need at most 39 decimal digits. They come out lowest first and are reversed below;
  // the do loop makes zero come out as "0".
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

std::string DecimalText(Decimal d) {
  TrimZeros(d);
  std::string digits = DigitsOf(d.magnitude);
  if (d.scale > 0) {
    // Pads so that a digit stands before the point: magnitude 1 at scale 2 becomes "001", then
    // "0.01".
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
  // Going through text, 123 at scale 2 as "123e-2", rounds to a double once; converting the
  // magnitude and then dividing could round twice.
  return DoubleFromDigits((d.negative ? "-" : "") + DigitsOf(d.magnitude) + "e-" + std::to_string(d.scale));
}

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
    // The mantissa lies in [0.5, 1), so scaling by 2^53 gives a whole number without loss, and a
    // equals bits * 2^shift.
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
  // For 0.1 with 15 digits, m is 10^14 and exp10 is -1, so the scale is 15 and trimming leaves 1
  // at scale 1. For 1E20 the scale is -6, which the loop turns into six more zeros on m.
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
  // Multiplying before the shift keeps the fraction bits for the rounding. The product stays below
  // 2^67, well within 128 bits.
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
    // 0.03125 * 10000 is exactly 312.5 and gives 312; 0.09375 * 10000 is 937.5 and gives 938.
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  // The negative side reaches one unit further, to -2^63. The negation below is done in 128 bits
  // because 2^63 itself does not fit a LONGLONG.
  const UInt128 limit = x < 0 ? static_cast<UInt128>(1) << 63 : (static_cast<UInt128>(1) << 63) - 1;
  if (q > limit) return DISP_E_OVERFLOW;
  out = x < 0 ? static_cast<LONGLONG>(-static_cast<Int128>(q)) : static_cast<LONGLONG>(q);
  return S_OK;
}

}  // namespace kestrow_native
