// The text forms of field values that the command shows and exchanges as JSON: each one reads
// back as exactly the bytes it was made from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform.h"
#include "persist/fields.h"

namespace kestrow::cli {

using persist::Bytes;

// The name of a type code, as Visual Basic calls it: "Long", "String"; "Variant" for 12.
const char* TypeName(uint16_t type);

// UTF-8 text in double quotes with JSON's escapes for '"', '\\' and control characters.
void AppendQuoted(std::string& out, std::string_view utf8);

// Text of a bag (UTF-16LE code units) as UTF-8; true when that reads back as exactly the same
// units (false for a lone surrogate, which UTF-8 cannot hold).
bool WideText(Bytes bytes, std::string& utf8);

// The shortest text that reads back as the same number, always with a '.' or an exponent so
// that it reads as a float (and -0.0 keeps its sign); nothing for an infinity or a NaN.
std::optional<std::string> DoubleText(double d);
// As DoubleText, for a Single: text that reads back as the same Single even through a double.
std::optional<std::string> SingleText(float f);
// A whole number or a float in JSON's grammar, read exactly (correctly rounded).
std::optional<double> ParseDouble(std::string_view text);

// Currency: a count of ten-thousandths as "-12.3400" (always four decimals). Reading accepts up
// to four decimals.
std::string CurrencyText(int64_t tenThousandths);
std::optional<int64_t> ParseCurrency(std::string_view text);

// Decimal, as the file holds it (scale, sign, high 32 bits, low 64 bits): "-1.50" has scale 2,
// "-0" the sign alone. Reading takes at most 28 decimals and 96 bits.
std::string DecimalText(const uint8_t* data);
bool ParseDecimal(std::string_view text, uint8_t* data);

// An Automation date as "2024-01-31 13:45:00" (to the second, years 100 to 9999); nothing outside
// that range. Reading takes "YYYY-MM-DD" with an optional " HH:MM" or " HH:MM:SS".
std::optional<std::string> DateText(double date);
std::optional<double> ParseDate(std::string_view text);

// "{01234567-89AB-CDEF-0123-456789ABCDEF}"; reading also takes lower case and no braces.
std::string GuidText(const GUID& guid);
std::optional<GUID> ParseGuid(std::string_view text);

// Standard base64 with padding; reading refuses anything else.
std::string Base64(Bytes bytes);
std::optional<std::vector<uint8_t>> FromBase64(std::string_view text);

// Upper-case hexadecimal of the bytes as a little-endian number (the bits of a float).
std::string BitsText(Bytes bytes);
// size bytes from such text.
std::optional<std::vector<uint8_t>> ParseBits(std::string_view text, size_t size);

}  // namespace kestrow::cli
