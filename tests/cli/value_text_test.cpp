// Text forms of values: each reads back as the bytes it came from, and malformed text is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "cli/value_text.h"

namespace kestrow::cli {
namespace {

// A finite number must come back with the same bits, not just an equal value. The list takes in
// both zeros, the smallest subnormal 5e-324 and the largest finite double, where a lost digit or
// sign shows first.
TEST(ValueText, FloatsReadBackBitForBit) {
  for (double d : {0.0, -0.0, 1.0, 0.1, -1e-300, 5e-324, 1.7976931348623157e308, 45292.5, 1e21, 123456789.0}) {
    const auto text = DoubleText(d);
    ASSERT_TRUE(text);
    // The text of a whole number such as 1.0 still has to carry a point or an exponent, which
    // keeps it distinct from the text of an integer.
    EXPECT_NE(text->find_first_of(".e"), std::string::npos) << *text;
    const auto back = ParseDouble(*text);
    ASSERT_TRUE(back) << *text;
    // The bytes are compared because == calls 0.0 and -0.0 equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&*back, &d, 8), 0) << *text;
  }
  // Singles go through a double on their way back.
  for (float f : {0.1f, -0.0f, 3.25f, 16777217.0f, 1e-45f, 3.4028235e38f, 0.3f, 2.5e-8f}) {
    const auto text = SingleText(f);
    ASSERT_TRUE(text);
    const auto back = ParseDouble(*text);
    ASSERT_TRUE(back) << *text;
    // This cast rounds a second time after the parse, so the text needs enough digits to land on
    // the same single again. 16777217.0f is already 16777216 before it is written, as a single has
    // no room for the odd value.
    const float g = static_cast<float>(*back);
    EXPECT_EQ(std::memcmp(&g, &f, 4), 0) << *text;
  }
  EXPECT_EQ(DoubleText(-0.0), "-0.0");
  EXPECT_FALSE(DoubleText(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(SingleText(-std::numeric_limits<float>::infinity()));
  // Refused in turn: no text, a leading plus, an exponent without digits, hexadecimal, a trailing
  // space, and a value beyond the range of a double.
  for (const char* bad : {"", "+1", "1e", "0x10", "1 ", "1e400"}) EXPECT_FALSE(ParseDouble(bad)) << bad;
}

// The integer counts ten-thousandths, so 123400 is written 12.3400. The minimum has no positive
// counterpart in int64_t, so a conversion that simply negates it first would overflow.
TEST(ValueText, CurrencyIsExact) {
  const struct {
    int64_t n;
    const char* text;
  } cases[] = {{0, "0.0000"},
               {-5, "-0.0005"},
               {123400, "12.3400"},
               {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
               {std::numeric_limits<int64_t>::max(), "922337203685477.5807"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CurrencyText(c.n), c.text);
    EXPECT_EQ(ParseCurrency(c.text), c.n) << c.text;
  }
  // Missing decimals count as zeros: 12.34 is 12 * 10000 + 3400 = 123400, and -7 is -70000.
  EXPECT_EQ(ParseCurrency("12.34"), 123400);
  EXPECT_EQ(ParseCurrency("-7"), -70000);
  // The range is not symmetric: ...5808 is one step too high when positive but valid when
  // negative, and -...5809 is one step too low. A fifth decimal is refused, not rounded.
  for (const char* bad : {"", "-", "1.", "1.00001", "922337203685477.5808", "-922337203685477.5809", "1e3", " 1"})
    EXPECT_FALSE(ParseCurrency(bad)) << bad;
}

// The value is (hi * 2^64 + lo) / 10^scale. With hi 1, lo 0 and scale 3 that is
// 18446744073709551616 with three decimals, 18446744073709551.616.
TEST(ValueText, DecimalKeepsScaleSignAndAllNinetySixBits) {
  const struct {
    uint8_t scale;
    uint8_t sign;
    uint32_t hi;
    uint64_t lo;
    const char* text;
  } cases[] = {{0, 0, 0, 0, "0"},
               {2, 0, 0, 150, "1.50"},
               {2, 0x80, 0, 0, "-0.00"},
               {28, 0x80, 0, 1, "-0.0000000000000000000000000001"},
               {0, 0, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull, "79228162514264337593543950335"},
               {3, 0, 1, 0, "18446744073709551.616"}};
  for (const auto& c : cases) {
    uint8_t data[14];
    data[0] = c.scale;
    data[1] = c.sign;
    // The 14 bytes are packed as scale, sign, hi at offset 2 and lo at offset 6. Copying avoids
    // unaligned access to the two numbers.
    std::memcpy(data + 2, &c.hi, 4);
    std::memcpy(data + 6, &c.lo, 8);
    EXPECT_EQ(DecimalText(data), c.text);
    uint8_t back[14];
    ASSERT_TRUE(ParseDecimal(c.text, back)) << c.text;
    // Comparing all 14 bytes also holds the parser to the scale and to the sign of a zero: -0.00
    // must give scale 2 and sign 0x80, not a plain 0.
    EXPECT_EQ(std::memcmp(back, data, 14), 0) << c.text;
  }
  uint8_t out[14];
  // The long integer is 2^96, one more than the 96 bits hold, and the long fraction goes beyond
  // the 28 places.
  for (const char* bad :
       {"", "-", "1.", ".1", "79228162514264337593543950336", "0.00000000000000000000000000001", "1e2"})
    EXPECT_FALSE(ParseDecimal(bad, out)) << bad;
}

// The whole part counts days from 1899-12-30 and the fraction is the time of day, counted forward
// even before that day: -1.25 is one day back, then a quarter day on, 06:00. Days 60 and 61 are
// neighbours because 1900 had no 29 February.
TEST(ValueText, DatesAsCalendarText) {
  const struct {
    double date;
    const char* text;
  } cases[] = {{0.0, "1899-12-30 00:00:00"},     {45292.5, "2024-01-01 12:00:00"},   {-1.25, "1899-12-29 06:00:00"},
               {2.0 / 3, "1899-12-30 16:00:00"}, {-657434.0, "0100-01-01 00:00:00"}, {2958465.0, "9999-12-31 00:00:00"},
               {60.0, "1900-02-28 00:00:00"},    {61.0, "1900-03-01 00:00:00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DateText(c.date), c.text);
    const auto back = ParseDate(c.text);
    ASSERT_TRUE(back) << c.text;
    // The text holds whole seconds and 2/3 has no exact double, so a tiny tolerance is allowed;
    // 1e-9 of a day is under a tenth of a millisecond.
    EXPECT_NEAR(*back, c.date, 1e-9) << c.text;
  }
  // A time that rounds up to midnight belongs to the next day.
  EXPECT_EQ(DateText(0.9999999999), "1899-12-31 00:00:00");
  // A date alone means midnight, the seconds may be left out, and a T may stand between date and
  // time.
  EXPECT_EQ(ParseDate("2024-01-01"), 45292.0);
  EXPECT_EQ(ParseDate("2024-01-01T12:00"), 45292.5);
  // This is the day after 9999-12-31, the last date with a text.
  EXPECT_FALSE(DateText(2958466.0));
  EXPECT_FALSE(DateText(std::numeric_limits<double>::infinity()));
  for (const char* bad :
       {"2023-02-29", "0099-12-31", "2024-13-01", "2024-01-01 24:00", "2024-1-1", "2024-01-01 12:00:5"})
    EXPECT_FALSE(ParseDate(bad)) << bad;
}

TEST(ValueText, GuidsBase64AndBits) {
  const GUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GuidText(g), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  for (const char* text : {"{01234567-89AB-CDEF-0123-456789ABCDEF}", "01234567-89ab-cdef-0123-456789abcdef"}) {
    const auto back = ParseGuid(text);
    ASSERT_TRUE(back) << text;
    EXPECT_TRUE(*back == g);
  }
  EXPECT_FALSE(ParseGuid("{01234567-89AB-CDEF-0123-456789ABCDE}"));
  EXPECT_FALSE(ParseGuid("01234567+89AB-CDEF-0123-456789ABCDEF"));

  const uint8_t bytes[] = {0x00, 0xFF, 0x10, 0x80, 0x7F};
  // Lengths 0 to 5 cover the empty input and each remainder of a division by three, so no padding,
  // one sign and two signs all occur.
  for (size_t n = 0; n <= sizeof bytes; ++n) {
    const std::string text = Base64(Bytes(bytes, n));
    const auto back = FromBase64(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, std::vector<uint8_t>(bytes, bytes + n));
  }
  EXPECT_EQ(Base64(Bytes(bytes, 5)), "AP8QgH8=");
  // AP9= has the right shape but is refused for its spare bits: 9 stands for 61, binary 111101,
  // and two bytes leave its last two bits unused, so they must be zero as in AP8=.
  for (const char* bad : {"A", "AP8", "AP8=Q===", "AP9=", "AP8QgH8*", "=AAA"}) EXPECT_FALSE(FromBase64(bad)) << bad;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string bits = BitsText(Bytes(reinterpret_cast<const uint8_t*>(&nan), 8));
  // The digits run from the most significant byte down, the reverse of the little-endian order in
  // memory.
  EXPECT_EQ(bits, "7FF8000000000000");
  const auto back = ParseBits(bits, 8);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::memcmp(back->data(), &nan, 8), 0);
  // Eight bytes need exactly 16 digits, and this text has 15.
  EXPECT_FALSE(ParseBits("7FF800000000000", 8));
}

}  // namespace
}  // namespace kestrow::cli
