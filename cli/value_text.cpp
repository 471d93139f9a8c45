/*
 * Converts field values to text and reads them back: numbers, dates, identifiers, raw bytes and
 * wide text. Most of the code comes as a writer and a matching reader that accepts the writer's
 * output. The readers consume the whole text or report failure through an empty optional or false,
 * so trailing characters are refused. Floating-point text goes through to_chars and from_chars,
 * which ignore the locale, and the Single writer calls the double reader to test its own output.
 * Nothing but constant tables is shared, so the functions can be called in any order.
 */
#include "cli/value_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/calendar.h"

namespace kestrow::cli {

bool WideText(Bytes bytes, std::string& utf8) {
  Text text(bytes.size() / 2, u'\0');
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  utf8 = ToUtf8(text);
  // The test is the conversion back: a unit that UTF-8 cannot carry comes back different, so the
  // texts no longer match.
  return FromUtf8(utf8) == text;
}

namespace {

// ASCII digits only, whatever the locale, and usable with a negative char, for which std::isdigit
// is undefined.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Makes number text read as a float: "5" becomes "5.0", "-0" "-0.0".
std::string AsFloat(std::string s) {
  // An exponent already marks a float, so "1e+22" stays as it is. Callers rule out infinities and
  // NaN first, whose names would otherwise get a ".0".
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

template <class F>
std::string ToChars(F value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminator, so the length has to come from the end pointer.
  return std::string(buffer, r.ptr);
}

template <class F>
std::string ToChars(F value, int precision) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  return std::string(buffer, r.ptr);
}

template <class T>
bool SameBits(T a, T b) {
  // Comparing bits tells -0.0 from 0.0, which == treats as equal.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// 0100-01-01 and the day after 9999-12-31, as Automation dates.
constexpr double kFirstDate = -657434.0;
constexpr double kEndDate = 2958466.0;

// Reads exactly n digits at text[pos].
bool Digits(std::string_view text, size_t pos, size_t n, unsigned& out) {
  // Checked before any character is read, so callers may ask past the end of a short text and
  // simply get false.
  if (pos + n > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsDigit(text[pos + i])) return false;
    out = out * 10 + static_cast<unsigned>(text[pos + i] - '0');
  }
  return true;
}

// The digit's value in either case, or -1, which callers detect by testing for a negative result.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

const char* TypeName(uint16_t type) {
  switch (type) {
    case persist::kTypeEmpty:
      return "Empty";
    case persist::kTypeNull:
      return "Null";
    case persist::kTypeInteger:
      return "Integer";
    case persist::kTypeLong:
      return "Long";
    case persist::kTypeSingle:
      return "Single";
    case persist::kTypeDouble:
      return "Double";
    case persist::kTypeCurrency:
      return "Currency";
    case persist::kTypeDate:
      return "Date";
    case persist::kTypeString:
      return "String";
    case persist::kTypeError:
      return "Error";
    case persist::kTypeBoolean:
      return "Boolean";
    case persist::kTypeVariant:
      return "Variant";
    case persist::kTypeDecimal:
      return "Decimal";
    case persist::kTypeByte:
      return "Byte";
    default:
      return "?";
  }
}

void AppendQuoted(std::string& out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the control
    // character test below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHexDigits[u >> 4];
          out += kHexDigits[u & 15];
      }
    } else {
      out += c;
    }
  }
  out += '"';
}

std::optional<std::string> DoubleText(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  return AsFloat(ToChars(d));
}

std::optional<std::string> SingleText(float f) {
  if (!std::isfinite(f)) return std::nullopt;
  // The shortest text of a Single may, read as a double and then rounded to a Single, land on
  // the neighbour; nine digits never do.
  std::string s = ToChars(f);
  // This replays what a reader does, text to double and then to Single, so that the second
  // rounding is tested as well.
  const std::optional<double> back = ParseDouble(s);
  if (!back || !SameBits(static_cast<float>(*back), f)) s = ToChars(f, 9);
  return AsFloat(s);
}

std::optional<double> ParseDouble(std::string_view text) {
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
  // Requiring the end pointer at the end refuses "1.5x"; the error code refuses numbers out of a
  // double's range, such as "1e999".
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return d;
}

std::string CurrencyText(int64_t n) {
  // Negated as unsigned, because the lowest int64_t has no positive counterpart and negating it
  // directly would overflow.
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string frac = std::to_string(magnitude % 10000);
  // The remainder needs its leading zeros: for n = 5 it is "5", padded to "0005", giving "0.0005".
  frac.insert(0, 4 - frac.size(), '0');
  return (n < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + frac;
}

std::optional<int64_t> ParseCurrency(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive one, to 2^63.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  auto add = [&](unsigned digit) {
    // The bound is rearranged so that the test itself cannot overflow: it holds just when
    // magnitude * 10 + digit would exceed limit.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
    return true;
  };
  const size_t first = i;
  while (i < text.size() && IsDigit(text[i]))
    if (!add(static_cast<unsigned>(text[i++] - '0'))) return std::nullopt;
  if (i == first) return std::nullopt;
  size_t decimals = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    // The loop stops after four decimals, so a fifth digit is left unread and the end-of-text test
    // refuses it instead of rounding.
    while (i < text.size() && IsDigit(text[i]) && decimals < 4) {
      if (!add(static_cast<unsigned>(text[i++] - '0'))) return std::nullopt;
      ++decimals;
    }
    if (decimals == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // Scales to ten-thousandths: "12.5" has gathered 125 and three zeros make it 125000. Going
  // through add keeps the overflow check.
  for (; decimals < 4; ++decimals)
    if (!add(0)) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Reads 14 bytes at data: scale, sign, four of the high part and eight of the low part.
std::string DecimalText(const uint8_t* data) {
  const unsigned scale = data[0];
  const bool negative = (data[1] & 0x80) != 0;
  const uint64_t lo = persist::LoadAt<uint64_t>(data + 6);
  // The 96-bit integer in 32-bit limbs, most significant first, divided down by ten.
  uint32_t limbs[3] = {persist::LoadAt<uint32_t>(data + 2), static_cast<uint32_t>(lo >> 32), static_cast<uint32_t>(lo)};
  std::string digits;
  // Each pass divides the whole integer by ten and yields its last digit, so digits are put in
  // front. The remainder carried between limbs is below 10, which keeps each quotient within 32
  // bits. Zero yields no digits here.
  while (limbs[0] != 0 || limbs[1] != 0 || limbs[2] != 0) {
    uint64_t rest = 0;
    for (uint32_t& limb : limbs) {
      const uint64_t cur = (rest << 32) | limb;
      limb = static_cast<uint32_t>(cur / 10);
      rest = cur % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rest));
  }
  // Leaves at least one digit before the point: 5 with scale 2 becomes "005", then "0.05". It also
  // turns the empty text of zero into "0".
  if (digits.size() < scale + 1) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0) digits.insert(digits.size() - scale, ".");
  return (negative ? "-" : "") + digits;
}

bool ParseDecimal(std::string_view text, uint8_t* data) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  uint32_t limbs[3] = {0, 0, 0};  // most significant first
  // Multiplies by ten and adds the digit, from the lowest limb up. A carry left after the top limb
  // means the number needs more than 96 bits.
  auto add = [&](unsigned digit) {
    uint64_t carry = digit;
    for (int k = 2; k >= 0; --k) {
      const uint64_t cur = uint64_t{limbs[k]} * 10 + carry;
      limbs[k] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
    return carry == 0;
  };
  const size_t first = i;
  while (i < text.size() && IsDigit(text[i]))
    if (!add(static_cast<unsigned>(text[i++] - '0'))) return false;
  if (i == first) return false;
  unsigned scale = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t fracFirst = i;
    while (i < text.size() && IsDigit(text[i])) {
      if (!add(static_cast<unsigned>(text[i++] - '0'))) return false;
      // Trailing zeros count too: "1.50" is kept as 150 with scale 2, not as 15 with scale 1.
      if (++scale > 28) return false;
    }
    if (i == fracFirst) return false;
  }
  if (i != text.size()) return false;
  // The output is written only from here on, so refused text leaves data untouched.
  data[0] = static_cast<uint8_t>(scale);
  data[1] = negative ? 0x80 : 0;
  const uint64_t lo = (uint64_t{limbs[1]} << 32) | limbs[2];
  persist::StoreAt(data + 2, limbs[0]);
  persist::StoreAt(data + 6, lo);
  return true;
}

std::optional<std::string> DateText(double date) {
  if (!std::isfinite(date) || date < kFirstDate || date >= kEndDate) return std::nullopt;
  // The whole part counts days from the epoch; the fraction, whatever the sign, is the time.
  const double whole = std::trunc(date);
  int64_t day = static_cast<int64_t>(whole);
  int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  // Rounding can reach midnight: a fraction of 0.999999 gives 86400 seconds, which is 00:00:00 of
  // the next day. Adding a day is right for negative dates too, as their time also runs forwards.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  const host::CivilDate civil = host::CivilFromDateDay(day);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(civil.year),
                civil.month, civil.day, static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
                static_cast<unsigned>(seconds % 60));
  return std::string(buffer);
}

std::optional<double> ParseDate(std::string_view text) {
  unsigned y, m, d, hh = 0, mm = 0, ss = 0;
  // The length is tested before text[4] and text[7] are read, so the order of these conditions
  // matters.
  if (!Digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, m) || text[7] != '-' ||
      !Digits(text, 8, 2, d))
    return std::nullopt;
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || !Digits(text, 11, 2, hh) || text.size() < 16 || text[13] != ':' ||
        !Digits(text, 14, 2, mm))
      return std::nullopt;
    // Length 16 ends at the minutes and 19 at the seconds; other lengths are refused.
    if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !Digits(text, 17, 2, ss))) return std::nullopt;
  }
  // The month is checked before DaysInMonth is asked about it.
  if (y < 100 || m < 1 || m > 12 || d < 1 || d > host::DaysInMonth(y, m) || hh > 23 || mm > 59 || ss > 59)
    return std::nullopt;
  const int64_t day = host::DateDay(y, m, d);
  const double time = (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
  // Before the epoch the time still counts forwards from the start of the day.
  return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

std::string GuidText(const GUID& g) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

std::optional<GUID> ParseGuid(std::string_view text) {
  // Braces are removed only as a pair; a single one fails the length test.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  uint8_t bytes[16];
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i++] != '-') return std::nullopt;
      continue;
    }
    // The groups between the dashes have even lengths, so a pair never straddles a dash or the
    // end, and the 32 digits fill bytes exactly.
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  GUID g;
  // The first three fields are numbers written highest digit first, so shifts build them
  // independently of the host's byte order; the last eight bytes are kept in text order.
  g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64(Bytes bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kBase64[n >> 18];
    out += kBase64[n >> 12 & 63];
    out += kBase64[n >> 6 & 63];
    out += kBase64[n & 63];
  }
  if (const size_t left = bytes.size() - i) {
    // Missing bytes count as zero bits: the single byte 0x4D gives "TQ==".
    const uint32_t n = uint32_t{bytes[i]} << 16 | (left == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out += kBase64[n >> 18];
    out += kBase64[n >> 12 & 63];
    out += left == 2 ? kBase64[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<uint8_t>> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  static const auto table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kBase64[i])] = static_cast<int8_t>(i);
    return t;
  }();
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only as the last one or two characters of the text; elsewhere '='
      // finds -1 in the table.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      v[k] = table[static_cast<uint8_t>(c)];
      // The pad test refuses a character after padding, as in "TQ=A".
      if (v[k] < 0 || pad != 0) return std::nullopt;
    }
    // "TQ==" gives 0x4D0000 and "TR==" 0x4D1000. Both would yield the byte 0x4D, so the second is
    // refused to keep one text for each value.
    const uint32_t n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    // Padding must leave no bits behind.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return out;
}

std::string BitsText(Bytes bytes) {
  std::string s;
  // Starts from the last byte, the most significant: 00 00 C0 7F reads "7FC00000". Decrementing
  // inside the test lets the unsigned index end at zero.
  for (size_t i = bytes.size(); i-- > 0;) {
    s += kHexDigits[bytes[i] >> 4];
    s += kHexDigits[bytes[i] & 15];
  }
  return s;
}

std::optional<std::vector<uint8_t>> ParseBits(std::string_view text, size_t size) {
  if (text.size() != size * 2) return std::nullopt;
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Fills from the end, undoing the reversal in BitsText.
    out[size - 1 - i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace kestrow::cli
