// Numbers read from text as the en-US number reader reads them, and their value in each type.
#include "convert_internal.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace kestrow_native {

// Turns text into a ParsedNumber and that into a double, a decimal or a whole number. ParseNumber
// reads from left to right: signs, currency and parenthesis, then either a radix number or digits
// with an exponent, then what may trail them. It stores digits without zeros at either end and
// moves the power of ten into the exponent, and the conversions rely on that form. A radix number
// leaves the digits empty, so a caller must look at the radix flag before it calls ParsedToDouble
// or ParsedToInteger, which would give 0 for it.
constexpr size_t kMaxKeptDigits = 800;

HRESULT ParseNumber(BSTR text, ParsedNumber& out) {
  out = ParsedNumber{};
  if (text == nullptr) return DISP_E_TYPEMISMATCH;
  const OLECHAR* p = text;
  const OLECHAR* end = TextEnd(text);
  auto skipSpaces = [&] {
    while (p < end && IsSpace(*p)) ++p;
  };
  bool minus = false;
  bool plus = false;
  bool currency = false;
  bool paren = false;
  // Each mark is taken once, in any order and with spaces between. A second "-" ends the loop and
  // then fails for want of a digit.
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
      // Only 8 and 9 in an octal number get here; letters beyond the base have already ended the
      // loop.
      if (digit >= base) return DISP_E_TYPEMISMATCH;
      // Tests before multiplying, since the product would wrap. Reading goes on after an overflow
      // so that malformed text is still reported as a type mismatch; the value is set to the
      // maximum afterwards.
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
      // A zero in front is not stored but still counts after the point: "0.05" keeps "5" with a
      // shift of 2, which is 5 * 10^-2.
      if (point) ++pointShift;
      return;
    }
    if (out.digits.size() < kMaxKeptDigits) {
      out.digits += static_cast<char>(c);
      if (point) ++pointShift;
    } else {
      if (c != '0') out.inexact = true;
      // Each whole-number digit that is not kept makes the value ten times larger, which the
      // exponent has to make up for.
      if (!point) ++droppedIntegerDigits;
    }
  };
  for (; p < end; ++p) {
    const OLECHAR c = *p;
    if (c >= '0' && c <= '9') {
      addDigit(c);
    } else if (c == ',' && anyDigit) {
      // Group sizes are not checked, so "1,2,3" reads as 123.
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
        // Stops growing at nine digits, which keeps the exponent sums below far from the limits of
        // int64_t.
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
    // Inside parentheses a trailing sign is refused, though one in front is accepted.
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
  // "1200" becomes "12" with a shift of -2, so the exponent is 2. ParsedToInteger needs this form
  // to recognise an exact half.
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
  // How many digits stand before the point: "12345" with exponent -2 has 3. It is zero or negative
  // for values below 0.1. The largest DECIMAL has 29 digits, so more than that cannot fit.
  const int64_t integerDigits = static_cast<int64_t>(n.digits.size()) + n.exponent;
  if (integerDigits > 29) return DISP_E_OVERFLOW;
  // Keep at most 30 digits and as many fraction digits as a scale of 28 needs (plus one for the
  // rounding).
  int64_t keep = static_cast<int64_t>(n.digits.size());
  // For 6E-29 this keeps one digit, at scale 29, which then rounds up to 1E-28. For 6E-30 nothing
  // is kept and the result is zero.
  keep = std::min<int64_t>(keep, integerDigits + kDecimalMaxScale + 1);
  keep = std::min<int64_t>(keep, 30);
  if (keep <= 0) return S_OK;
  for (int64_t i = 0; i < keep; ++i) out.magnitude = out.magnitude * 10 + static_cast<unsigned>(n.digits[i] - '0');
  int64_t exponent = n.exponent + static_cast<int64_t>(n.digits.size()) - keep;
  // Cannot overflow, because the kept digits and the added zeros together make up integerDigits,
  // at most 29.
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
  // With no fraction digit left to drop, a whole number above 2^96 - 1 does not fit.
  if (out.magnitude > kDecimalMax) return DISP_E_OVERFLOW;
  TrimZeros(out);
  // A value such as -1E-29 rounds to zero here and must lose its sign too.
  if (out.magnitude == 0) out = Decimal{};
  return S_OK;
}

bool ParsedToInteger(const ParsedNumber& n, Int128& out) {
  out = 0;
  if (n.digits.empty()) return true;
  const int64_t integerDigits = static_cast<int64_t>(n.digits.size()) + n.exponent;
  // Any number of 38 digits is below 2^127 and fits Int128 with either sign; some of 39 digits do
  // not.
  if (integerDigits > 38) return false;
  UInt128 v = 0;
  // Runs past the stored digits when the exponent is positive, adding zeros: "12" with exponent 2
  // gives 1200. It does not run at all for values below 1.
  for (int64_t i = 0; i < integerDigits; ++i)
    v = v * 10 + (i < static_cast<int64_t>(n.digits.size()) ? static_cast<unsigned>(n.digits[i] - '0') : 0u);
  // Rounding from the first dropped digit and whatever follows it.
  if (integerDigits >= 0 && integerDigits < static_cast<int64_t>(n.digits.size())) {
    const char first = n.digits[integerDigits];
    // The digits have no trailing zeros, so another digit after the first dropped one means the
    // rest is above half. 2.5 gives 2, 3.5 gives 4 and 2.51 gives 3.
    const bool more = static_cast<size_t>(integerDigits) + 1 < n.digits.size() || n.inexact;
    if (first > '5' || (first == '5' && (more || (v & 1) != 0))) ++v;
  }
  out = n.negative ? -static_cast<Int128>(v) : static_cast<Int128>(v);
  return true;
}

}  // namespace kestrow_native
