/*
 * Converts single field values between the bytes a collection file holds and their JSON forms, in
 * both directions. AppendElementForm and ParseElementForm switch on the same type codes, so a
 * change to one type's form belongs in both. Whole and Float do most of the checking for the
 * parser, and a form that fails ends in one shared message built with Summary. A float whose text
 * function gives nothing is written as a string of bits, which Float reads back through ParseBits.
 */
#include "cli/json_forms.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/value_text.h"
#include "persist/format.h"

namespace kestrow::cli {

namespace {

using Json = nlohmann::json;

using persist::LoadAt;
using persist::StoreAt;

void AppendBits(std::string& out, const uint8_t* data, size_t size) {
  out += "{\"bits\": \"";
  out += BitsText(persist::Bytes(data, size));
  out += "\"}";
}

// A whole number of the JSON form within [lo, hi].
bool Whole(const Json& form, int64_t lo, int64_t hi, int64_t& n) {
  // This branch comes first because is_number_integer is true for unsigned numbers too, and
  // get<int64_t> would turn 2^63 into a negative number. lo needs no test here as long as callers
  // pass a lo of 0 or below, which they do; hi must not be negative.
  if (form.is_number_unsigned()) {
    const auto u = form.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) return false;
    n = static_cast<int64_t>(u);
    return true;
  }
  // A number written with a fraction or an exponent, such as 1.0 or 1e3, is a float to the JSON
  // library and is refused even though its value is whole.
  if (!form.is_number_integer()) return false;
  n = form.get<int64_t>();
  return n >= lo && n <= hi;
}

// A float's bytes from a number or {"bits": ...}.
bool Float(const Json& form, uint8_t* data, size_t size) {
  if (form.is_object()) {
    // The order of the tests matters: operator[] on a const object requires the key to exist, so
    // contains runs first.
    if (form.size() != 1 || !form.contains("bits") || !form["bits"].is_string()) return false;
    const auto bits = ParseBits(form["bits"].get_ref<const std::string&>(), size);
    if (!bits) return false;
    std::memcpy(data, bits->data(), size);
    return true;
  }
  if (!form.is_number()) return false;
  const double d = form.get<double>();
  // Callers pass 8 for Double and Date and 4 for Single; whatever is not 8 takes the Single's path
  // and writes four bytes.
  if (size == 8) {
    StoreAt(data, d);
  } else {
    // A number that rounds beyond a Single's range has no Single: from halfway between the
    // largest Single and the next power of two on. Below that it rounds to the largest, whose
    // shortest text ("3.4028235e+38") is already above it.
    if (std::fabs(d) >= 0x1.ffffffp+127) return false;
    StoreAt(data, static_cast<float>(d));
  }
  return true;
}

}  // namespace

std::string Summary(const Json& j) {
  if (j.is_array()) return "an array of " + std::to_string(j.size());
  if (j.is_object()) return "an object of " + std::to_string(j.size()) + (j.size() == 1 ? " member" : " members");
  std::string s = j.dump();
  // The limit counts bytes: 81 bytes of JSON become the first 77 and three dots, 80 in all.
  return s.size() > 80 ? s.substr(0, 77) + "..." : s;
}

std::string JsonName(const core::SettingField& f) {
  std::string name(f.name);
  // The arithmetic needs a name that is not empty and starts with an ASCII capital: 'H' is 72, and
  // 72 - 65 + 97 gives 104, 'h'.
  name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

// Only 0 and -1 become words. A stored 1 is written as the number 1, so that ParseBoolean gives
// back 1 and not -1.
void AppendBoolean(std::string& out, int16_t b) {
  if (b == 0)
    out += "false";
  else if (b == -1)
    out += "true";
  else
    out += std::to_string(b);
}

bool ParseBoolean(const Json& form, int16_t& b) {
  if (form.is_boolean()) {
    // true becomes -1, all sixteen bits set, which is the one value that AppendBoolean writes as
    // true.
    b = form.get<bool>() ? -1 : 0;
    return true;
  }
  int64_t n;
  if (!Whole(form, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), n)) return false;
  b = static_cast<int16_t>(n);
  return true;
}

void AppendElementForm(std::string& out, uint16_t type, const uint8_t* data) {
  switch (type) {
    case persist::kTypeInteger:
      out += std::to_string(LoadAt<int16_t>(data));
      break;
    case persist::kTypeLong:
      out += std::to_string(LoadAt<int32_t>(data));
      break;
    case persist::kTypeByte:
      out += std::to_string(data[0]);
      break;
    case persist::kTypeError:
      // Read as unsigned, so four bytes of 0xFF are written as 4294967295. ParseElementForm takes
      // that number or -1 back to the same bytes.
      out += std::to_string(LoadAt<uint32_t>(data));
      break;
    case persist::kTypeBoolean:
      AppendBoolean(out, LoadAt<int16_t>(data));
      break;
    case persist::kTypeSingle:
      if (const auto text = SingleText(LoadAt<float>(data)))
        out += *text;
      else
        AppendBits(out, data, 4);
      break;
    case persist::kTypeDouble:
    case persist::kTypeDate:
      if (const auto text = DoubleText(LoadAt<double>(data)))
        out += *text;
      else
        AppendBits(out, data, 8);
      break;
    case persist::kTypeCurrency:
      AppendQuoted(out, CurrencyText(LoadAt<int64_t>(data)));
      break;
    case persist::kTypeDecimal:
      AppendQuoted(out, DecimalText(data));
      break;
    // Other types append nothing, which would leave a gap in the JSON text, so callers have to
    // handle them before they get here.
    default:
      break;
  }
}

bool ParseElementForm(const Json& form, uint16_t type, uint8_t* data, std::string& why) {
  int64_t n = 0;
  // A case that succeeds returns from inside the switch; a break means that the form did not fit
  // and leads to the shared message below.
  switch (type) {
    case persist::kTypeInteger:
      if (!Whole(form, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), n)) break;
      StoreAt(data, static_cast<int16_t>(n));
      return true;
    case persist::kTypeLong:
      if (!Whole(form, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), n)) break;
      StoreAt(data, static_cast<int32_t>(n));
      return true;
    case persist::kTypeByte:
      if (!Whole(form, 0, 255, n)) break;
      data[0] = static_cast<uint8_t>(n);
      return true;
    case persist::kTypeError:
      // The code as an unsigned number, or as the signed number of the same bits.
      if (!Whole(form, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), n)) break;
      StoreAt(data, static_cast<uint32_t>(n));
      return true;
    case persist::kTypeBoolean: {
      int16_t b;
      if (!ParseBoolean(form, b)) break;
      StoreAt(data, b);
      return true;
    }
    case persist::kTypeSingle:
      if (!Float(form, data, 4)) break;
      return true;
    case persist::kTypeDouble:
    case persist::kTypeDate:
      if (!Float(form, data, 8)) break;
      return true;
    case persist::kTypeCurrency: {
      std::optional<int64_t> c;
      if (form.is_string()) c = ParseCurrency(form.get_ref<const std::string&>());
      if (!c) {
        // A whole number of units reads exactly too.
        if (!Whole(form, std::numeric_limits<int64_t>::min() / 10000, std::numeric_limits<int64_t>::max() / 10000, n))
          break;
        // The bounds divided by 10000 keep this product within 64 bits: the largest n is
        // 922337203685477, which gives 9223372036854770000. A plain 3 is stored as 30000.
        c = n * 10000;
      }
      StoreAt(data, *c);
      return true;
    }
    case persist::kTypeDecimal:
      // Unlike Currency, a Decimal has no number form: 1 without quotes is refused.
      if (!form.is_string() || !ParseDecimal(form.get_ref<const std::string&>(), data)) break;
      return true;
    default:
      why = "no value of type " + std::to_string(type) + " reads from JSON";
      return false;
  }
  why = std::string("not a value of type ") + TypeName(type) + ": " + Summary(form);
  return false;
}

}  // namespace kestrow::cli
