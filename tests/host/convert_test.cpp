// The host's conversions (host/convert.h) and the VariantChangeTypeEx beneath them. On Windows
// the cases run against the system's oleaut32 (Wine's under the test runner), which is the
// reference for the Linux stand-in; where the two cannot agree a case names both results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "host/convert.h"
#include "host/error.h"
#include "host/variant.h"
#include "tests/support/test_com_object.h"

namespace kestrow::host {
namespace {

#ifdef _WIN32
// Selects the expected result where the two platforms differ: a Windows build keeps the first
// argument, other builds the second. The argument not chosen disappears before compilation, so
// both are written out at each use even though only one is ever compared.
#define WINE_OR_NATIVE(wine, native) wine
#else
#define WINE_OR_NATIVE(wine, native) native
#endif

// ---- Values -------------------------------------------------------------------------------

Text T(std::u16string_view s) { return Text(s.begin(), s.end()); }

// Builds a Variant of a type that has no factory of its own here. The fill callback writes only
// the payload, because the type tag is set after it returns. Make clears nothing itself, so
// whatever the callback allocates, such as a SAFEARRAY, passes to the Variant along with the raw
// value.
template <class Fill>
Variant Make(VARTYPE vt, Fill fill) {
  VARIANT v;
  VariantInit(&v);
  fill(v);
  v.vt = vt;
  return Variant::Adopt(v);
}

// Empty, Null, LongArray, NullByteArray and the other builders that kCases names directly, without
// V, must stay callable with no arguments. Even a defaulted parameter would stop them converting
// to Case's std::function<Variant()>.
Variant Empty() { return Variant(); }
Variant Null() { return Variant::Null(); }
Variant ErrorValue(SCODE code) {
  return Make(VT_ERROR, [&](VARIANT& v) { v.scode = code; });
}
Variant I2(SHORT n) { return Variant::Integer(n); }
Variant I4(LONG n) { return Variant::Long(n); }
Variant I8(LONGLONG n) {
  return Make(VT_I8, [&](VARIANT& v) { v.llVal = n; });
}
Variant UI8(ULONGLONG n) {
  return Make(VT_UI8, [&](VARIANT& v) { v.ullVal = n; });
}
Variant UI4(ULONG n) {
  return Make(VT_UI4, [&](VARIANT& v) { v.ulVal = n; });
}
Variant UI1(BYTE n) {
  return Make(VT_UI1, [&](VARIANT& v) { v.bVal = n; });
}
Variant I1(CHAR n) {
  return Make(VT_I1, [&](VARIANT& v) { v.cVal = n; });
}
Variant R4(float f) {
  return Make(VT_R4, [&](VARIANT& v) { v.fltVal = f; });
}
Variant R8(double d) { return Variant::Double(d); }
// The day number goes in unchecked, so cases can hand the conversion an infinite date or one past
// the last valid day, such as 2958466.
Variant Date(double d) {
  return Make(VT_DATE, [&](VARIANT& v) { v.date = d; });
}
// Currency from its scaled integer: Cy(15000) is 1.5.
Variant Cy(LONGLONG scaled) {
  // Writes the scaled integer straight into the value. Going through a double first would round
  // the largest amounts, such as 922337203685477.5807, which needs 19 digits.
  return Make(VT_CY, [&](VARIANT& v) { v.cyVal.int64 = scaled; });
}
// The value is the 96-bit magnitude hi * 2^64 + lo divided by ten to the power of scale:
// Dec(12345, 2) is 123.45, and all 96 bits set with scale 0 is 79228162514264337593543950335. The
// scale is stored unchecked, so a case can go past the type's limit of 28, as Dec(5, 29) does to
// get INVALIDARG.
Variant Dec(ULONGLONG lo, BYTE scale, bool negative = false, ULONG hi = 0) {
  VARIANT v;
  VariantInit(&v);
  v.decVal.Lo64 = lo;
  v.decVal.Hi32 = hi;
  v.decVal.scale = scale;
  v.decVal.sign = negative ? DECIMAL_NEG : 0;
  // A DECIMAL fills the whole VARIANT and its reserved first word shares storage with vt, so the
  // tag is written after the decimal's own fields.
  v.vt = VT_DECIMAL;
  return Variant::Adopt(v);
}
Variant Bool(bool b) { return Variant::Boolean(b); }
Variant Str(std::u16string_view s) { return Variant::String(T(s)); }
Variant LongArray() {
  return Make(VT_ARRAY | VT_I4, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_I4, 0, 2); });
}
// A Byte array of the bytes, with its lower bound.
Variant ByteArray(std::initializer_list<BYTE> bytes, LONG lowerBound = 0) {
  return Make(VT_ARRAY | VT_UI1, [&](VARIANT& v) {
    // The lower bound changes only how elements are numbered. The data still begins at pvData, so
    // the copy below needs no offset and a bound of 1 must give the same text as 0.
    v.parray = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(bytes.size()));
    // Copies straight into the array's storage, which works because a vector has one dimension and
    // contiguous elements. An empty list copies nothing and leaves a valid array of length zero,
    // which is not the same as the null array below.
    std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(v.parray->pvData));
  });
}
// A Byte array of no dimensions (the null array) and one of two.
Variant NullByteArray() {
  return Make(VT_ARRAY | VT_UI1, [](VARIANT& v) { v.parray = nullptr; });
}
Variant ByteMatrix() {
  return Make(VT_ARRAY | VT_UI1, [](VARIANT& v) {
    // Each bound is an element count followed by a lower bound, so this is a 2 by 2 array indexed
    // from 0 in both dimensions.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    v.parray = SafeArrayCreate(VT_UI1, 2, bounds);
  });
}
Variant SignedByteArray() {
  return Make(VT_ARRAY | VT_I1, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_I1, 0, 2); });
}
// References: the referenced values live as long as the test program.
Variant RefI4(LONG n) {
  // The slots are reused in turn, so a reference keeps its value only until sixteen more calls
  // have been made; the seventeenth call overwrites the first slot. That is enough for a case,
  // which builds its value, converts it and drops it before the next one runs.
  static LONG slots[16];
  static int used = 0;
  LONG* slot = &slots[used++ % 16];
  *slot = n;
  return Make(VT_BYREF | VT_I4, [&](VARIANT& v) { v.plVal = slot; });
}
Variant RefVariant(Variant inner) {
  // The outer value points at the VARIANT inside a slot, not at the argument, which is gone once
  // the function returns. The slots are static so that this address stays valid, and they are
  // reused after sixteen calls.
  static Variant slots[16];
  static int used = 0;
  Variant* slot = &slots[used++ % 16];
  *slot = std::move(inner);
  return Make(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { v.pvarVal = slot->Get(); });
}
Variant RefByteArray(Variant array) {
  static Variant slots[4];
  static int used = 0;
  Variant* slot = &slots[used++ % 4];
  *slot = std::move(array);
  // Points at the array pointer held in the slot, so the slot goes on owning the array.
  // VariantClear frees nothing behind a VT_BYREF value, so dropping the reference does not destroy
  // the array.
  return Make(VT_BYREF | VT_ARRAY | VT_UI1, [&](VARIANT& v) { v.pparray = &slot->Get()->parray; });
}
Variant NullRefI4() {
  return Make(VT_BYREF | VT_I4, [](VARIANT& v) { v.plVal = nullptr; });
}
Variant BadType() {
  // The tag is one the conversion must reject with BADVARTYPE. The payload is zeroed so that
  // nothing uninitialised travels with it.
  return Make(99, [](VARIANT& v) { v.llVal = 0; });
}

// Builds very long inputs without long literals. Repeat(u"0.", u'0', 100000, u"1") is a fraction
// with 100000 zeros before its only nonzero digit, which must read as 0, while a 1 followed by
// 100000 zeros must overflow.
std::u16string Repeat(std::u16string_view head, char16_t c, size_t n, std::u16string_view tail) {
  std::u16string s(head);
  s.append(n, c);
  s += tail;
  return s;
}

// An object whose default member (dispatch identifier 0) returns a value, or that has none.
class TestObject final : public kestrow::testing::TestComObject<TestObject> {
 public:
  // Passing another object's Variant as the value makes a chain. WithDefault(WithDefault(I2(7)))
  // must be followed through both default members to give 7.
  explicit TestObject(Variant value, bool hasDefault = true) : value_(std::move(value)), hasDefault_(hasDefault) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    // An object without a default gives the same answer as an unknown member. ValueToText turns
    // that into error 438, while the platform conversion reports TYPEMISMATCH.
    if (id != DISPID_VALUE || !hasDefault_) return DISP_E_MEMBERNOTFOUND;
    // Accepts a call that includes the property-get flag, even combined with others, and passes no
    // arguments. A conversion that invoked the default member in another way would fail here and
    // not get a value.
    if ((flags & DISPATCH_PROPERTYGET) == 0 || params == nullptr || params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (result == nullptr) return S_OK;
    // The caller receives its own copy, so the result stays usable after the object has been
    // released. A string or array in value_ is duplicated, and an object gains a reference.
    return VariantCopy(result, value_.Get());
  }

 private:
  // Being private, it stops outside code from placing a TestObject on the stack or deleting one
  // through its own type; the reference count decides its lifetime.
  ~TestObject() override = default;

  Variant value_;
  bool hasDefault_;
};

// Holds the only reference to a new object.
Variant Hold(TestObject* object) {
  // The Variant must take its reference before the creation reference is released. In the other
  // order the count would reach zero first and the Variant would be given a dead object.
  Variant v = Variant::Object(object);
  object->Release();
  return v;
}
Variant WithDefault(Variant value) { return Hold(new TestObject(std::move(value))); }
Variant WithoutDefault() { return Hold(new TestObject(Variant(), false)); }
Variant AsUnknown(Variant object) {
  // Detach takes the raw value out so that only its tag changes, and Adopt puts it back under an
  // owner. The pointer needs no conversion, since IDispatch derives from IUnknown and both
  // pointers share the union's storage; the reference count stays as it was.
  VARIANT v = object.Detach();
  v.vt = VT_UNKNOWN;
  return Variant::Adopt(v);
}
// An object value holding a null pointer, which is distinct from Empty and Null. The host reports
// error 91 for it, and the platform conversion to text gives BADVARTYPE.
Variant NullObject() { return Variant::Object(nullptr); }

// ---- Results as text ----------------------------------------------------------------------

std::string Escaped(TextView text) {
  std::string s;
  for (const OLECHAR c : text) {
    if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      s += buf;
    }
  }
  return s;
}

// Without a precision, to_chars writes the fewest digits that read back as the same value of type
// F. Neighbouring doubles therefore never look alike, and the single 0.1f shows as 0.1 because F
// is float there; widening it to double first would show the extra digits.
template <class F>
std::string Shortest(F value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminating zero, so the end pointer it returns sets the length.
  return std::string(buf, r.ptr);
}

std::string StatusName(HRESULT hr) {
  switch (hr) {
    case DISP_E_TYPEMISMATCH:
      return "TYPEMISMATCH";
    case DISP_E_OVERFLOW:
      return "OVERFLOW";
    case DISP_E_BADVARTYPE:
      return "BADVARTYPE";
    case E_INVALIDARG:
      return "INVALIDARG";
    default: {
      char buf[16];
      // A status without a name here still yields distinct text, so a failed comparison shows
      // exactly which code came back.
      std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
      return buf;
    }
  }
}

std::string DecimalText(const DECIMAL& d) {
  // The 96-bit magnitude as three 32-bit words, divided by ten digit by digit.
  uint32_t words[3] = {d.Hi32, static_cast<uint32_t>(d.Lo64 >> 32), static_cast<uint32_t>(d.Lo64)};
  // The digits come out lowest first and are inserted at the front. The loop tests its condition
  // at the end so that a magnitude of zero still produces one digit.
  std::string digits;
  do {
    uint64_t rest = 0;
    // Long division from the highest word down. The remainder, at most 9, becomes the upper half
    // of the next dividend, so each quotient fits in 32 bits. After the last word, rest is the
    // next decimal digit of the whole number.
    for (uint32_t& w : words) {
      const uint64_t part = (rest << 32) | w;
      w = static_cast<uint32_t>(part / 10);
      rest = part % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rest));
  } while ((words[0] | words[1] | words[2]) != 0);
  // Pads until at least one digit stands before the point. For Cy(-5) the digits are "5" with
  // scale 4, so four zeros go in front to make "00005"; the point then lands after the first zero
  // and the result is -0.0005.
  if (digits.size() <= d.scale) digits.insert(0, d.scale - digits.size() + 1, '0');
  // Zeros after the point are kept, so the text reveals the stored scale. The decimal read from
  // "1.50" must show as 1.5, which means the conversion has to return scale 1; scale 2 would show
  // as 1.50.
  if (d.scale > 0) digits.insert(digits.size() - d.scale, 1, '.');
  return (d.sign & DECIMAL_NEG ? "-" : "") + digits;
}

// Formats the raw payload by hand and not through VariantChangeTypeEx, so the conversion under
// test is not used to display its own results.
std::string Render(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_NULL:
      return "NULL";
    case VT_I1:
      // The char is promoted to int, so this gives a number such as -5 and not a character.
      return std::to_string(v.cVal);
    case VT_UI1:
      return std::to_string(v.bVal);
    case VT_I2:
      return std::to_string(v.iVal);
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_I8:
      return std::to_string(v.llVal);
    case VT_R4:
      return Shortest(v.fltVal);
    case VT_R8:
    case VT_DATE:
      // A date is stored as a double in the same union storage, so it shows as its day number:
      // 1/1/2000 6:00 PM is 36526.75.
      return Shortest(v.dblVal);
    case VT_BOOL:
      // Shows the stored number, so True must be exactly -1. A conversion that stored 1 would fail
      // its case although 1 also counts as true.
      return std::to_string(v.boolVal);
    case VT_CY: {
      const LONGLONG n = v.cyVal.int64;
      DECIMAL d{};
      // Negates in unsigned arithmetic because the smallest LONGLONG has no positive counterpart
      // and negating it as signed would overflow.
      d.Lo64 = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
      // The scale is fixed, so a currency result shows four decimals: a stored 312 is 0.0312.
      d.scale = 4;
      d.sign = n < 0 ? DECIMAL_NEG : 0;
      return DecimalText(d);
    }
    case VT_DECIMAL:
      return DecimalText(v.decVal);
    case VT_BSTR: {
      // A string of odd byte length shows its last byte after its code units.
      std::string text = Escaped(Bstr::View(v.bstrVal));
      const UINT bytes = SysStringByteLen(v.bstrVal);
      // An odd byte array keeps its last byte in the string although it completes no code unit.
      // Bytes 43 00 44 give a length of 3, one code unit "C" and the last byte at index 2, so the
      // text is "C+byte 44". A null string has byte length 0 and never reaches the read.
      if (bytes % 2 != 0) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "+byte %02X", reinterpret_cast<const BYTE*>(v.bstrVal)[bytes - 1]);
        text += buf;
      }
      return text;
    }
    case VT_ERROR:
      return "ERROR";
    default:
      return "vt " + std::to_string(v.vt);
  }
}

// The outcome of one operation: its result or the error it raised.
std::string HostError(const Error& e) { return "error " + std::to_string(e.Number()); }

std::string ChangeTo(const Variant& value, VARTYPE vt, USHORT flags) {
  VARIANT out;
  VariantInit(&out);
  // The destination is separate from the source, so the case's value is not overwritten. Mutable
  // only satisfies the API, whose source parameter is not const.
  const HRESULT hr = VariantChangeTypeEx(&out, Mutable(value.Get()), LOCALE_USER_DEFAULT, flags, vt);
  // Returns without clearing, relying on a failed conversion to leave out empty as VariantInit set
  // it.
  if (FAILED(hr)) return StatusName(hr);
  // Success with the wrong tag must not pass just because the payload happens to print the same.
  // The text is made before VariantClear, which frees any string the result holds.
  const std::string text = out.vt == vt ? Render(out) : "wrong type " + std::to_string(out.vt);
  VariantClear(&out);
  return text;
}

// CaseName indexes its kOps table with these values, so a change to the order or number of
// enumerators must be made there too.
enum class Op { Text, Numeric, Long, Double, Change };

struct Case {
  const char* what;
  // A function and not a stored value, so no arrays or objects are created while the static table
  // is initialised. Copying a Case, as the test framework does, copies only the function and never
  // shares a live Variant.
  std::function<Variant()> value;
  Op op;
  // The outcome as text. Host operations report failure as "error" and a number, such as "error
  // 6", while Op::Change reports a status name, such as "OVERFLOW".
  std::string expected;
  VARTYPE vt = VT_EMPTY;  // for Op::Change
  USHORT flags = 0;
};

std::string Outcome(const Case& c) {
  // Built outside the try block, so an Error thrown while making the input escapes and fails the
  // test instead of being taken for the operation's result. The value lives until the function
  // returns, which covers the conversion that reads it.
  const Variant value = c.value();
  try {
    switch (c.op) {
      case Op::Text:
        return Escaped(ValueToText(*value));
      case Op::Numeric:
        return IsNumeric(*value) ? "true" : "false";
      case Op::Long:
        return std::to_string(ToLong(*value));
      case Op::Double:
        return Shortest(ToDouble(*value));
      case Op::Change:
        return ChangeTo(value, c.vt, c.flags);
    }
  } catch (const Error& e) {
    return HostError(e);
  }
  // Reached only if op holds none of the enumerators. The text matches no expected result, so such
  // a case fails.
  return "?";
}

// The underscore keeps this apart from Text, the string type that T returns.
Case Text_(const char* what, std::function<Variant()> v, std::string expected) {
  return {what, std::move(v), Op::Text, std::move(expected)};
}
// Turns the flag into the same words Outcome produces, so that results of different operations can
// be compared as strings.
Case Numeric(const char* what, std::function<Variant()> v, bool expected) {
  return {what, std::move(v), Op::Numeric, expected ? "true" : "false"};
}
Case Long(const char* what, std::function<Variant()> v, std::string expected) {
  return {what, std::move(v), Op::Long, std::move(expected)};
}
Case Double(const char* what, std::function<Variant()> v, std::string expected) {
  return {what, std::move(v), Op::Double, std::move(expected)};
}
Case Change(const char* what, std::function<Variant()> v, VARTYPE vt, std::string expected, USHORT flags = 0) {
  return {what, std::move(v), Op::Change, std::move(expected), vt, flags};
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A value for a case, made afresh for each run.
#define V(...) [] { return __VA_ARGS__; }

// V is variadic because the commas inside the braces of ByteArray({0x41, 0x00}) would otherwise
// split it into several arguments. Its lambda captures nothing, so an entry may use only constants
// and names at namespace scope. The index of each entry becomes part of its test name, so
// inserting a case renames the ones after it.
const Case kCases[] = {
    // ---- ValueToText: numbers in the en-US form ----
    Text_("empty", Empty, ""),
    Text_("long", V(I4(-2147483647 - 1)), "-2147483648"),
    Text_("byte", V(UI1(255)), "255"),
    Text_("signed byte", V(I1(-5)), "-5"),
    Text_("unsigned long", V(UI4(4000000000u)), "4000000000"),
    Text_("64-bit", V(I8(std::numeric_limits<LONGLONG>::min())), "-9223372036854775808"),
    Text_("unsigned 64-bit", V(UI8(std::numeric_limits<ULONGLONG>::max())), "18446744073709551615"),
    Text_("double", V(R8(1.5)), "1.5"),
    Text_("double, 15 digits", V(R8(1.0 / 3)), "0.333333333333333"),
    Text_("double, 0.1 + 0.2", V(R8(0.1 + 0.2)), "0.3"),
    Text_("double, 15 integer digits", V(R8(1e14)), "100000000000000"),
    Text_("double, 16 integer digits", V(R8(1234567890123456.0)), "1.23456789012346E+15"),
    Text_("double, 1E+15", V(R8(1e15)), "1E+15"),
    Text_("double, 1E+20", V(R8(1e20)), "1E+20"),
    Text_("double, 0.0001", V(R8(0.0001)), "0.0001"),
    Text_("double, 1E-05", V(R8(1e-5)), "1E-05"),
    Text_("double, 3-digit exponent", V(R8(-1.5e300)), "-1.5E+300"),
    Text_("double, negative zero", V(R8(-0.0)), "0"),
    Text_("double, largest", V(R8(std::numeric_limits<double>::max())), "1.79769313486232E+308"),
    // Wine's spelling; Windows writes these values differently.
    Text_("double, NaN", V(R8(kNaN)), "NAN"),
    Text_("double, infinity", V(R8(-kInf)), "-INF"),
    Text_("single, 7 digits", V(R4(3.14159265f)), "3.141593"),
    Text_("single, 0.1", V(R4(0.1f)), "0.1"),
    Text_("single, exponent", V(R4(16777216.0f)), "1.677722E+07"),
    Text_("currency", V(Cy(15000)), "1.5"),
    Text_("currency, 4 decimals", V(Cy(-5)), "-0.0005"),
    Text_("currency, largest", V(Cy(std::numeric_limits<LONGLONG>::max())), "922337203685477.5807"),
    Text_("decimal", V(Dec(12345, 2)), "123.45"),
    Text_("decimal, trailing zeros", V(Dec(1000, 3)), "1"),
    Text_("decimal, negative", V(Dec(100, 4, true)), "-0.01"),
    Text_("decimal, largest", V(Dec(~0ull, 0, false, 0xFFFFFFFF)), "79228162514264337593543950335"),
    Text_("decimal, 28 places", V(Dec(~0ull, 28, false, 0xFFFFFFFF)), "7.9228162514264337593543950335"),
    Text_("boolean true", V(Bool(true)), "True"),
    Text_("boolean false", V(Bool(false)), "False"),
    Text_("string with a zero", V(Str(std::u16string_view(u"a\0b", 3))), "a\\u0000b"),
    Text_("string with a lone surrogate", V(Str(u"\xD800x")), "\\uD800x"),
    Text_("reference to a long", V(RefI4(7)), "7"),
    Text_("reference to a variant", V(RefVariant(R8(2.5))), "2.5"),
    Text_("null", Null, "error 13"),
    Text_("error value", V(ErrorValue(DISP_E_PARAMNOTFOUND)), "error 13"),
    Text_("array", LongArray, "error 13"),

    // ---- ValueToText: a Byte array is the string of its bytes ----
    Text_("byte array", V(ByteArray({0x41, 0x00, 0x42, 0x00})), "AB"),
    Text_("byte array, odd length: the last byte makes no code unit", V(ByteArray({0x43, 0x00, 0x44})), "C"),
    Text_("byte array, one byte", V(ByteArray({0x43})), ""),
    Text_("byte array, empty", V(ByteArray({})), ""),
    Text_("byte array, lower bound 1", V(ByteArray({0x41, 0x00}, 1)), "A"),
    Text_("byte array, not UTF-16", V(ByteArray({0x00, 0xD8, 0x00, 0x00, 0x78, 0x00})), "\\uD800\\u0000x"),
    Text_("byte array, no dimensions", NullByteArray, "error 5"),
    Text_("byte array, two dimensions", ByteMatrix, "error 5"),
    Text_("reference to a byte array", V(RefByteArray(ByteArray({0x41, 0x00}))), "A"),
    Text_("object, default member returns a byte array", V(WithDefault(ByteArray({0x41, 0x00}))), "A"),
    Text_("signed byte array", SignedByteArray, "error 13"),

    // ---- ValueToText: dates ----
    Text_("date 0 is midnight", V(Date(0)), "12:00:00 AM"),
    Text_("date 1.5", V(Date(1.5)), "12/31/1899 12:00:00 PM"),
    Text_("date without time", V(Date(36526)), "1/1/2000"),
    Text_("date and time", V(Date(36526.75)), "1/1/2000 6:00:00 PM"),
    Text_("date before 1899", V(Date(-1.5)), "12/29/1899 12:00:00 PM"),
    Text_("time only, negative", V(Date(-0.5)), "12:00:00 PM"),
    Text_("date, seconds round up into the next day", V(Date(36526.999999)), "1/2/2000 12:00:00 AM"),
    Text_("date, seconds round down", V(Date(36526.99999)), "1/1/2000 11:59:59 PM"),
    Text_("date, earliest", V(Date(-657434)), "1/1/100"),
    Text_("date, latest", V(Date(2958465.99999)), "12/31/9999 11:59:59 PM"),
    Text_("date past 9999", V(Date(2958466)), "error 5"),
    Text_("date, infinite", V(Date(kInf)), "error 5"),

    // ---- ValueToText and IsNumeric through the default member ----
    Text_("object, default member", V(WithDefault(I4(42))), "42"),
    Text_("object, default member returns an object", V(WithDefault(WithDefault(I2(7)))), "7"),
    Text_("object as IUnknown", V(AsUnknown(WithDefault(Str(u"x")))), "x"),
    Text_("object without default member", WithoutDefault, "error 438"),
    Text_("nothing", NullObject, "error 91"),
    Numeric("object, numeric default", V(WithDefault(Str(u"2.5"))), true),
    Numeric("object, text default", V(WithDefault(Str(u"abc"))), false),
    Numeric("object without default member", WithoutDefault, false),

    // ---- IsNumeric ----
    Numeric("empty", Empty, true),
    Numeric("boolean", V(Bool(false)), true),
    Numeric("currency", V(Cy(1)), true),
    Numeric("date", V(Date(1)), false),
    Numeric("null", Null, false),
    Numeric("error value", V(ErrorValue(DISP_E_PARAMNOTFOUND)), false),
    Numeric("array", LongArray, false),
    Numeric("digits", V(Str(u"12")), true),
    Numeric("spaces around", V(Str(u" \t12 ")), true),
    Numeric("no-break space", V(Str(u"\u00A012")), true),
    Numeric("thousands and point", V(Str(u"1,234.5")), true),
    Numeric("currency symbol", V(Str(u"$12")), true),
    Numeric("parentheses", V(Str(u"(12)")), true),
    Numeric("trailing sign", V(Str(u"12-")), true),
    Numeric("exponent", V(Str(u"1e3")), true),
    Numeric("hexadecimal", V(Str(u"&HFF")), true),
    Numeric("octal", V(Str(u"&O17")), true),
    Numeric("point only", V(Str(u".")), false),
    Numeric("exponent without digits", V(Str(u"1e")), false),
    Numeric("trailing letters", V(Str(u"12abc")), false),
    Numeric("two points", V(Str(u"1.2.3")), false),
    Numeric("two leading signs", V(Str(u"--12")), false),
    Numeric("thousands separator first", V(Str(u",1")), false),
    Numeric("octal digit 8", V(Str(u"&O8")), false),
    Numeric("C hexadecimal", V(Str(u"0x10")), false),
    Numeric("fullwidth digits", V(Str(u"\uFF11\uFF12")), false),
    Numeric("lone surrogate", V(Str(u"12\xD800")), false),
    Numeric("True", V(Str(u"True")), false),
    Numeric("empty string", V(Str(u"")), false),
    Numeric("spaces only", V(Str(u"  ")), false),
    // The text ends at the first zero character.
    Numeric("zero then letters", V(Str(std::u16string_view(u"12\0abc", 6))), true),

    // ---- ToLong: halves to even, overflow, text ----
    Long("2.5", V(R8(2.5)), "2"),
    Long("3.5", V(R8(3.5)), "4"),
    Long("-2.5", V(R8(-2.5)), "-2"),
    Long("-3.5", V(R8(-3.5)), "-4"),
    Long("0.5", V(R8(0.5)), "0"),
    Long("just below the largest", V(R8(2147483647.4)), "2147483647"),
    Long("rounds past the largest", V(R8(2147483647.5)), "error 6"),
    Long("rounds to the smallest", V(R8(-2147483648.5)), "-2147483648"),
    Long("below the smallest", V(R8(-2147483649.0)), "error 6"),
    Long("infinity", V(R8(kInf)), "error 6"),
    // Wine returns 2147483647 for NaN; the stand-in reports the overflow.
    Long("NaN", V(R8(kNaN)), WINE_OR_NATIVE("2147483647", "error 6")),
    Long("single 2.5", V(R4(2.5f)), "2"),
    Long("currency 2.5", V(Cy(25000)), "2"),
    Long("currency 3.5", V(Cy(35000)), "4"),
    Long("currency -2.5", V(Cy(-25000)), "-2"),
    Long("decimal 2.5", V(Dec(25, 1)), "2"),
    Long("decimal 2.51", V(Dec(251, 2)), "3"),
    Long("decimal -3.5", V(Dec(35, 1, true)), "-4"),
    Long("date", V(Date(36526.75)), "36527"),
    Long("boolean", V(Bool(true)), "-1"),
    Long("empty", Empty, "0"),
    Long("null", Null, "error 13"),
    Long("64-bit beyond", V(I8(2147483648LL)), "error 6"),
    // Integer types of the same width convert bit for bit.
    Long("unsigned long, all bits", V(UI4(0xFFFFFFFFu)), "-1"),
    Long("text 2.5", V(Str(u"2.5")), "2"),
    Long("text 3.5", V(Str(u"3.5")), "4"),
    Long("text with thousands", V(Str(u"1,000")), "1000"),
    Long("text with exponent", V(Str(u"1e3")), "1000"),
    Long("text beyond", V(Str(u"2147483648")), "error 6"),
    Long("text half past the largest", V(Str(u"2147483647.5")), "error 6"),
    // "&H" numbers fill the target's bits.
    Long("hexadecimal all bits", V(Str(u"&HFFFFFFFF")), "-1"),
    Long("hexadecimal high bit", V(Str(u"&H80000000")), "-2147483648"),
    Long("hexadecimal 16 bits", V(Str(u"&HFFFF")), "65535"),
    Long("hexadecimal beyond", V(Str(u"&H100000000")), "error 6"),
    Long("octal all bits", V(Str(u"&O37777777777")), "-1"),
    Long("text True", V(Str(u"True")), "error 13"),
    Long("text", V(Str(u"abc")), "error 13"),
    Long("object", V(WithDefault(Str(u"2.5"))), "2"),

    // ---- ToDouble: reading text ----
    Double("simple", V(Str(u"1.5")), "1.5"),
    Double("spaces and sign", V(Str(u" - 12 ")), "-12"),
    Double("trailing sign", V(Str(u"12-")), "-12"),
    Double("parentheses", V(Str(u"(12)")), "-12"),
    Double("leading point", V(Str(u".5")), "0.5"),
    Double("trailing point", V(Str(u"5.")), "5"),
    Double("exponent", V(Str(u"1.5E+3")), "1500"),
    Double("negative exponent", V(Str(u"1e-3")), "0.001"),
    Double("currency and thousands", V(Str(u"$1,234.50")), "1234.5"),
    Double("currency after the sign", V(Str(u"-$12")), "-12"),
    Double("repeated thousands separators", V(Str(u"1,2,3,4")), "1234"),
    Double("hexadecimal", V(Str(u"&H10")), "16"),
    Double("hexadecimal lower case", V(Str(u"&hff")), "255"),
    Double("octal", V(Str(u"&O17")), "15"),
    // The sign before "&H" is accepted and ignored.
    Double("sign before hexadecimal", V(Str(u"-&H10")), "16"),
    // Hexadecimal numbers read as Long values for a double.
    Double("hexadecimal high bit", V(Str(u"&H80000000")), "-2147483648"),
    Double("hexadecimal beyond a Long", V(Str(u"&HFFFFFFFF")), "error 6"),
    Double("zero ends the text",
        [] {
          // The literal is split because "\02" would be read as one octal escape, character 2, and
          // not as a zero followed by the digit. The length of 3 is given explicitly since a plain
          // literal would end at the zero.
          return Str(std::u16string_view(u"1\0"
                                  u"2",
                                  3));
        },
        "1"),
    Double("ideographic space", V(Str(u"\u3000 12")), "12"),
    Double("0.1", V(Str(u"0.1")), "0.1"),
    Double("overflow", V(Str(u"1e400")), "error 6"),
    Double("underflow", V(Str(u"1e-400")), "0"),
    Double("D exponent", V(Str(u"1d3")), "error 13"),
    Double("nan", V(Str(u"nan")), "error 13"),
    Double("Infinity", V(Str(u"Infinity")), "error 13"),
    Double("empty string", V(Str(u"")), "error 13"),
    Double("huge number", V(Str(Repeat(u"1", u'0', 100000, u""))), "error 6"),
    Double("huge fraction", V(Str(Repeat(u"0.", u'0', 100000, u"1"))), "0"),
    Double("huge garbage", V(Str(Repeat(u"1", u'x', 100000, u""))), "error 13"),
// Wine's 64-bit build does not round long digit strings correctly (its 32-bit build, which
// computes with x87 extended precision, does); the stand-in does.
#ifdef _WIN64
    Double("30 digits", V(Str(u"123456789012345678901234567890")), "1.2345678901234566e+29"),
#else
    Double("30 digits", V(Str(u"123456789012345678901234567890")), "1.2345678901234568e+29"),
#endif
    // Both Wine builds overflow on the largest double; the stand-in reads it.
    Double("largest double", V(Str(u"1.7976931348623157e308")),
        WINE_OR_NATIVE("error 6", "1.7976931348623157e+308")),
    Double("currency", V(Cy(12345)), "1.2345"),
    Double("decimal, largest", V(Dec(~0ull, 0, false, 0xFFFFFFFF)), "7.922816251426434e+28"),
    Double("64-bit, largest", V(I8(std::numeric_limits<LONGLONG>::max())), "9223372036854775808"),
    Double("date", V(Date(36526.75)), "36526.75"),
    Double("boolean", V(Bool(true)), "-1"),
    Double("reference", V(RefI4(-3)), "-3"),
    Double("error value", V(ErrorValue(DISP_E_PARAMNOTFOUND)), "error 13"),

    // ---- VariantChangeTypeEx directly ----
    Change("boolean to text", V(Bool(true)), VT_BSTR, "-1"),
    Change("boolean to text, words", V(Bool(true)), VT_BSTR, "True", VARIANT_ALPHABOOL),
    Change("boolean false to text, words", V(Bool(false)), VT_BSTR, "False", VARIANT_ALPHABOOL),
    Change("text True", V(Str(u"True")), VT_BOOL, "-1"),
    Change("text false", V(Str(u"false")), VT_BOOL, "0"),
    Change("text #TRUE#", V(Str(u"#TRUE#")), VT_BOOL, "-1"),
    Change("text True with spaces", V(Str(u" True ")), VT_BOOL, "TYPEMISMATCH"),
    Change("text number to boolean", V(Str(u"0.0001")), VT_BOOL, "-1"),
    Change("text Yes", V(Str(u"Yes")), VT_BOOL, "TYPEMISMATCH"),
    Change("NaN to boolean", V(R8(kNaN)), VT_BOOL, "-1"),
    Change("null to text", Null, VT_BSTR, "TYPEMISMATCH"),
    Change("null to null", Null, VT_NULL, "NULL"),
    Change("null to empty", Null, VT_EMPTY, "TYPEMISMATCH"),
    Change("null to long", Null, VT_I4, "TYPEMISMATCH"),
    Change("empty to long", Empty, VT_I4, "0"),
    Change("empty to null", Empty, VT_NULL, "NULL"),
    Change("text to empty", V(Str(u"abc")), VT_EMPTY, "EMPTY"),
    Change("error value to long", V(ErrorValue(5)), VT_I4, "TYPEMISMATCH"),
    Change("error value to text", V(ErrorValue(5)), VT_BSTR, "TYPEMISMATCH"),
    Change("long to error value", V(I4(5)), VT_ERROR, "TYPEMISMATCH"),
    Change("integer overflow", V(I4(65535)), VT_I2, "OVERFLOW"),
    Change("hexadecimal to integer", V(Str(u"&HFFFF")), VT_I2, "-1"),
    Change("hexadecimal beyond a byte", V(Str(u"&HFFFF")), VT_UI1, "OVERFLOW"),
    Change("byte overflow", V(I4(256)), VT_UI1, "OVERFLOW"),
    Change("byte, -0.5", V(R8(-0.5)), VT_UI1, "0"),
    Change("byte, -0.6", V(R8(-0.6)), VT_UI1, "OVERFLOW"),
    Change("boolean to byte", V(Bool(true)), VT_UI1, "255"),
    Change("64-bit half to even", V(R8(3.5)), VT_I8, "4"),
    Change("64-bit text", V(Str(u"-9223372036854775808")), VT_I8, "-9223372036854775808"),
    Change("64-bit text beyond", V(Str(u"9223372036854775808")), VT_I8, "OVERFLOW"),
    Change("single overflow", V(R8(1e39)), VT_R4, "OVERFLOW"),
    Change("single from text", V(Str(u"1.5")), VT_R4, "1.5"),
    Change("currency from double, binary value above the half", V(R8(1.00005)), VT_CY, "1.0001"),
    Change("currency from double, exact half to even", V(R8(0.03125)), VT_CY, "0.0312"),
    Change("currency overflow", V(R8(922337203685478.0)), VT_CY, "OVERFLOW"),
    // Text reaches Currency through a double.
    Change("currency from text beyond", V(Str(u"922337203685477.5807")), VT_CY, "OVERFLOW"),
    Change("currency to integer", V(Cy(25000)), VT_I2, "2"),
    Change("decimal from double", V(R8(0.1)), VT_DECIMAL, "0.1"),
    Change("decimal from double, 16 digits", V(R8(1.23456789012345678)), VT_DECIMAL, "1.234567890123457"),
    Change("decimal from double, too large", V(R8(8e28)), VT_DECIMAL, "OVERFLOW"),
    Change("decimal from text", V(Str(u"1.50")), VT_DECIMAL, "1.5"),
    Change("decimal from text, 28 places", V(Str(u"0.0000000000000000000000000001")), VT_DECIMAL,
        "0.0000000000000000000000000001"),
    Change("decimal from text, largest", V(Str(u"79228162514264337593543950335")), VT_DECIMAL,
        "79228162514264337593543950335"),
    Change("decimal from text beyond", V(Str(u"79228162514264337593543950336")), VT_DECIMAL, "OVERFLOW"),
    Change("decimal from currency", V(Cy(-12345)), VT_DECIMAL, "-1.2345"),
    // Wine makes True the Decimal +1; the stand-in keeps the Boolean's value, -1.
    Change("decimal from boolean", V(Bool(true)), VT_DECIMAL, WINE_OR_NATIVE("1", "-1")),
    Change("decimal with a bad scale", V(Dec(5, 29)), VT_R8, "INVALIDARG"),
    Change("date from double beyond", V(R8(2958466)), VT_DATE, "OVERFLOW"),
    Change("date from long beyond", V(I4(-700000)), VT_DATE, "OVERFLOW"),
    Change("date from text", V(Str(u"1/1/2000")), VT_DATE, "36526"),
    Change("date and time from text", V(Str(u"1/1/2000 6:00 PM")), VT_DATE, "36526.75"),
    Change("date from ISO text", V(Str(u"2000-01-01")), VT_DATE, "36526"),
    Change("date from month name", V(Str(u"January 1, 2000")), VT_DATE, "36526"),
    Change("time from text", V(Str(u"12:00")), VT_DATE, "0.5"),
    Change("date text is no number", V(Str(u"1/1/2000")), VT_R8, "TYPEMISMATCH"),
    Change("unknown source type", BadType, VT_BSTR, "BADVARTYPE"),
    Change("unknown target type", V(I4(1)), 99, "BADVARTYPE"),
    Change("array to text", LongArray, VT_BSTR, "TYPEMISMATCH"),
    Change("byte array to text", V(ByteArray({0x41, 0x00, 0x42, 0x00})), VT_BSTR, "AB"),
    Change("byte array to text, odd length", V(ByteArray({0x43, 0x00, 0x44})), VT_BSTR, "C+byte 44"),
    Change("byte array to text, empty", V(ByteArray({})), VT_BSTR, ""),
    Change("byte array to text, no dimensions", NullByteArray, VT_BSTR, "INVALIDARG"),
    Change("byte array to text, two dimensions", ByteMatrix, VT_BSTR, "INVALIDARG"),
    Change("reference to a byte array to text", V(RefByteArray(ByteArray({0x41, 0x00}))), VT_BSTR, "A"),
    Change("byte array to long", V(ByteArray({1})), VT_I4, "TYPEMISMATCH"),
    Change("signed byte array to text", SignedByteArray, VT_BSTR, "TYPEMISMATCH"),
    Change("to an array", V(I4(1)), VT_ARRAY | VT_I4, "TYPEMISMATCH"),
    Change("reference to reference", V(RefI4(1)), VT_BYREF | VT_I4, "TYPEMISMATCH"),
    Change("reference to nothing", NullRefI4, VT_BSTR, "TYPEMISMATCH"),
    Change("object to long", V(WithDefault(I4(42))), VT_I4, "42"),
    Change("object to text, default returns text", V(WithDefault(Str(u"2.5"))), VT_BSTR, "2.5"),
    Change("object without default member", WithoutDefault, VT_BSTR, "TYPEMISMATCH"),
    Change("object, no value property", V(WithDefault(I4(42))), VT_I4, "TYPEMISMATCH", VARIANT_NOVALUEPROP),
    // The platform conversion reads only IDispatch values; the host resolves IUnknown itself.
    Change("IUnknown to long", V(AsUnknown(WithDefault(I4(42)))), VT_I4, "TYPEMISMATCH"),
    Change("nothing to text", NullObject, VT_BSTR, "BADVARTYPE"),
    Change("nothing to empty", NullObject, VT_EMPTY, "EMPTY"),
};

// The test framework finds this through the namespace of Case and uses it to describe a parameter.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, MatchesThePlatform) { EXPECT_EQ(Outcome(GetParam()), GetParam().expected) << GetParam().what; }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // Must list the names in the order of Op, since the enumerator's value is the index.
  static const char* const kOps[] = {"Text", "Numeric", "Long", "Double", "Change"};
  std::string name = std::string(kOps[static_cast<int>(info.param.op)]) + "_";
  // Test names may hold only letters, digits and underscores, so other characters are replaced.
  // The cast matters because isalnum is undefined for a negative char.
  for (const char* p = info.param.what; *p != 0; ++p)
    name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
  // The index keeps names unique when descriptions become equal after the replacement. "2.5" under
  // Op::Long gives Long_2_5_ followed by its position in kCases.
  return name + "_" + std::to_string(info.index);
}

#undef V

INSTANTIATE_TEST_SUITE_P(convert, Conversion, ::testing::ValuesIn(kCases), CaseName);

// In place: the destination may be the source; a failed conversion leaves it as it was.
TEST(convert, InPlaceReplacesOrKeepsTheValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 3.5;
  // Source and destination are the same, so the conversion has to read the number before it
  // overwrites the value with the string.
  ASSERT_EQ(VariantChangeTypeEx(&v, &v, LOCALE_USER_DEFAULT, 0, VT_BSTR), S_OK);
  // An assertion and not an expectation: if the tag were wrong, the next line would treat other
  // bits as a string pointer.
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Escaped(Bstr::View(v.bstrVal)), "3.5");
  // Text cannot become an error value, so this must fail and leave the string from the first
  // conversion in place. An implementation that cleared the destination before checking the types
  // would lose it.
  EXPECT_EQ(VariantChangeTypeEx(&v, &v, LOCALE_USER_DEFAULT, 0, VT_ERROR), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Escaped(Bstr::View(v.bstrVal)), "3.5");
  // The string is still owned by v after the failed conversion, so it has to be freed here.
  VariantClear(&v);
}

}  // namespace
}  // namespace kestrow::host
