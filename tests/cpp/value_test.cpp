// Value: what it holds from each C++ type, its conversions as the host makes them, arrays, and
// its copies.
#include <gtest/gtest.h>

#include <kestrow/kestrow.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestrow {
namespace {

// Gives the code of the Error that f throws, or 0 when f returns normally, so an expected failure
// that does not happen shows up as 0. Other exception types pass through and fail the test.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.code();
  }
  return 0;
}

TEST(ValueTest, HoldsEachCppTypeAsItsAutomationKind) {
  struct Case {
    Value value;
    Type type;
    const char* text;
  };
  // 64-bit integers are held by magnitude: -5 fits 32 bits and becomes a Long, while 1 << 40 does
  // not and becomes a Decimal. Currency takes ten-thousandths, so 123456 reads as 12.3456, and a
  // date counts days, so the .5 is noon.
  const Case cases[] = {
      {Value(), Type::Empty, ""},
      {Value(42), Type::Long, "42"},
      {Value(int64_t{-5}), Type::Long, "-5"},
      {Value(int64_t{1} << 40), Type::Decimal, "1099511627776"},
      {Value(std::numeric_limits<int64_t>::min()), Type::Decimal, "-9223372036854775808"},
      {Value(std::numeric_limits<uint64_t>::max()), Type::Decimal, "18446744073709551615"},
      {Value(2.5), Type::Double, "2.5"},
      {Value(true), Type::Boolean, "True"},
      {Value("café"), Type::String, "café"},
      {Value(u"caf\u00e9"), Type::String, "café"},
      {Value(std::string("s")), Type::String, "s"},
      {Value::integer(-7), Type::Integer, "-7"},
      {Value::single(0.5f), Type::Single, "0.5"},
      {Value::currency(123456), Type::Currency, "12.3456"},
      {Value::byte(200), Type::Byte, "200"},
      {Value::date(45292.5), Type::Date, "1/1/2024 12:00:00 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value.type(), c.type);
    EXPECT_EQ(c.value.as_string(), c.text);
  }
  // Null stays out of the table because as_string() on it throws error 13.
  EXPECT_EQ(Value::null().type(), Type::Null);
  EXPECT_EQ(Value::error(0x800A0007).error_value(), static_cast<int32_t>(0x800A0007));
  EXPECT_EQ(Value::error(5).type_code(), 10);
}

TEST(ValueTest, ConvertsAsTheHostDoes) {
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The currency values 25000 and
  // 35000 below are the same two numbers, scaled by 10000.
  EXPECT_EQ(Value(2.5).as_int(), 2);
  EXPECT_EQ(Value(3.5).as_int(), 4);
  EXPECT_EQ(Value("42").as_int(), 42);
  EXPECT_EQ(Value(true).as_int(), -1);
  EXPECT_EQ(Value().as_int(), 0);
  EXPECT_EQ(Value::currency(25000).as_int64(), 2);
  EXPECT_EQ(Value::currency(35000).as_int64(), 4);
  EXPECT_EQ(Value(int64_t{1} << 40).as_int64(), int64_t{1} << 40);
  EXPECT_EQ(Value(std::numeric_limits<int64_t>::min()).as_int64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Value(1e10).as_int64(), 10000000000);
  EXPECT_EQ(Value("1.5").as_double(), 1.5);
  EXPECT_TRUE(Value("true").as_bool());
  EXPECT_FALSE(Value("0").as_bool());
  // Any nonzero number is true; rounding 0.1 to an integer first would give false.
  EXPECT_TRUE(Value(0.1).as_bool());
  EXPECT_EQ(Value(u"abc").string_view16(), u"abc");
  EXPECT_EQ(Value("x").as_u16string(), u"x");
  EXPECT_TRUE(Value("1e3").is_numeric());
  EXPECT_FALSE(Value("one").is_numeric());

  // Code 13 marks a value of the wrong kind or unreadable text, 6 a number too large for the
  // target.
  EXPECT_EQ(CodeOf([] { Value("one").as_int(); }), 13);
  EXPECT_EQ(CodeOf([] { Value(1e12).as_int(); }), 6);
  EXPECT_EQ(CodeOf([] { Value(std::numeric_limits<uint64_t>::max()).as_int64(); }), 6);
  EXPECT_EQ(CodeOf([] { Value(1e30).as_int64(); }), 6);
  EXPECT_EQ(CodeOf([] { Value::null().as_string(); }), 13);
  // string_view16() needs a value that already holds a string; unlike as_string(), it does not
  // convert a number.
  EXPECT_EQ(CodeOf([] { Value(1).string_view16(); }), 13);
  EXPECT_EQ(CodeOf([] { Value("x").currency_value(); }), 13);
  EXPECT_EQ(CodeOf([] { Value("x").as_bool(); }), 13);
}

TEST(ValueTest, IncrementsNumbersInPlace) {
  // Empty counts as 0, so the first increment yields 1.
  Value v;
  ++v;
  EXPECT_EQ(v, Value(1));
  v += 41;
  EXPECT_EQ(v.as_int(), 42);
  Value d(0.5);
  d.increment(2);
  EXPECT_EQ(d, Value(2.5));
  // A byte at its maximum goes on to 256 instead of wrapping to 0, whereas the Long at its maximum
  // below fails with 6.
  Value b = Value::byte(255);
  ++b;
  EXPECT_EQ(b, Value(256));
  // Increment does not parse text, even though as_int() accepts numeric strings.
  EXPECT_EQ(CodeOf([] {
              Value s("1");
              ++s;
            }),
            13);
  EXPECT_EQ(CodeOf([] {
              Value big(2147483647);
              ++big;
            }),
            6);
}

TEST(ValueTest, ArraysKeepTheirBoundsAndElements) {
  // The second argument is the lower bound, so three elements span 1 to 3. The nested array counts
  // as a single element and adds no dimension.
  const Value a = Value::array({1, "two", Value::array({3.0})}, 1);
  EXPECT_TRUE(a.is_array());
  EXPECT_EQ(a.type(), Type::Array);
  // 0x2000 is the array flag, added to the element type: 12 for variants, 17 for bytes.
  EXPECT_EQ(a.type_code(), 0x2000 + 12);
  EXPECT_EQ(a.dimensions(), 1);
  EXPECT_EQ(a.bounds(), std::make_pair(1, 3));
  EXPECT_EQ(a.element_count(), 3u);
  const std::vector<Value> elements = a.elements();
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[1].as_string(), "two");
  EXPECT_EQ(elements[2].elements().at(0), Value(3.0));

  const Value bytes = Value::bytes(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(bytes.type_code(), 0x2000 + 17);
  EXPECT_EQ(bytes.elements().at(2), Value::byte(3));
  const Value none = Value::array({});
  EXPECT_EQ(none.element_count(), 0u);
  // With no elements the upper bound is one below the lower.
  EXPECT_EQ(none.bounds(), std::make_pair(0, -1));
  // Dimensions count from 1, so asking for the second of a one-dimensional array gives 9.
  EXPECT_EQ(CodeOf([&] { a.bounds(2); }), 9);
  EXPECT_EQ(CodeOf([] { Value(1).dimensions(); }), 13);
}

TEST(ValueTest, CopiesAreIndependentAndCompareByContents) {
  Value a = Value::array({"x", 1});
  Value b = a;
  EXPECT_EQ(a, b);
  b = Value::array({"x", 2});
  EXPECT_NE(a, b);
  Value moved = std::move(b);
  // A moved-from Value is Empty, not merely unspecified.
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(moved.elements().at(1), Value(2));
  // Equality includes the type, so Long 1 differs from Double 1.0, and text compares
  // case-sensitively.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value("a"), Value("A"));
  EXPECT_EQ(Value::null(), Value::null());
  a.swap(moved);
  EXPECT_EQ(a.elements().at(1), Value(2));
}

}  // namespace
}  // namespace kestrow
