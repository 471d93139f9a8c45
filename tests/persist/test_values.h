// Values of every storable type for the persistence tests, and a description of a value that
// shows every bit, so that two values compare by their descriptions.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/bstr.h"
#include "host/variant.h"

namespace kestrow::persist::testing {

// Within the template below, T names the type parameter and hides this function.
inline Text T(const char* utf8) { return FromUtf8(utf8); }

// Makes a value of a type whose data fits the union's 8 bytes. The size copied is that of the
// argument, so the argument's C++ type must match the type code; nothing checks it.
template <class T>
host::Variant Scalar(VARTYPE type, T value) {
  VARIANT v;
  VariantInit(&v);
  // The union's members start at the same address, so lVal serves as the target for doubles and
  // 64-bit integers as well.
  std::memcpy(&v.lVal, &value, sizeof value);
  v.vt = type;
  return host::Variant::Adopt(v);
}
inline host::Variant Integer(int16_t n) { return Scalar(VT_I2, n); }
inline host::Variant Long(int32_t n) { return Scalar(VT_I4, n); }
inline host::Variant Single(float f) { return Scalar(VT_R4, f); }
inline host::Variant Double(double d) { return Scalar(VT_R8, d); }
// Takes the stored integer, which counts ten-thousandths: Currency(-5) is -0.0005.
inline host::Variant Currency(int64_t n) { return Scalar(VT_CY, n); }
inline host::Variant Date(double d) { return Scalar(VT_DATE, d); }
inline host::Variant ErrorValue(int32_t code) { return Scalar(VT_ERROR, code); }
// True is -1 in a VARIANT_BOOL, all 16 bits set, and is described as "11:FFFF".
inline host::Variant Boolean(bool b) { return Scalar(VT_BOOL, static_cast<VARIANT_BOOL>(b ? -1 : 0)); }
inline host::Variant Byte(uint8_t b) { return Scalar(VT_UI1, b); }
inline host::Variant String(const char* utf8) { return host::Variant::String(T(utf8)); }
inline host::Variant StringUnits(const Text& text) { return host::Variant::String(text); }
// The value is the 96-bit integer hi:lo divided by 10 to the power of scale: Decimal(1, false, 0,
// 15) is 1.5.
inline host::Variant Decimal(uint8_t scale, bool negative, uint32_t hi, uint64_t lo) {
  VARIANT v;
  VariantInit(&v);
  v.decVal.scale = scale;
  v.decVal.sign = negative ? DECIMAL_NEG : 0;
  v.decVal.Hi32 = hi;
  v.decVal.Lo64 = lo;
  // The first two bytes of decVal, wReserved, are also those of vt. That is why the fields are set
  // one by one and wReserved is left to the type code.
  v.vt = VT_DECIMAL;
  return host::Variant::Adopt(v);
}

// An array of element type t with dimensions (count, lower bound), dimension 1 first, and the
// elements in storage order (the first index varying fastest), given as values of type t (any
// values for t = VT_VARIANT). No dimensions: the null array.
inline host::Variant Array(VARTYPE t, std::initializer_list<std::pair<uint32_t, int32_t>> dims,
                           const std::vector<host::Variant>& elements) {
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(VT_ARRAY | t);
  v.parray = nullptr;
  if (dims.size() != 0) {
    std::vector<SAFEARRAYBOUND> bounds;
    // SafeArrayCreate takes dimension 1 first, the order of dims, but the array keeps its bounds
    // in reverse, which Describe undoes.
    for (const auto& [count, lb] : dims) bounds.push_back(SAFEARRAYBOUND{count, lb});
    v.parray = SafeArrayCreate(t, static_cast<UINT>(bounds.size()), bounds.data());
    auto* data = static_cast<uint8_t*>(v.parray->pvData);
    const size_t size = v.parray->cbElements;
    // The elements must not outnumber the cells the bounds give. With fewer, the remaining cells
    // keep the zeros from SafeArrayCreate.
    for (size_t i = 0; i < elements.size(); ++i) {
      uint8_t* cell = data + i * size;
      const VARIANT& e = *elements[i];
      // Variants and strings are copied in full, so the array owns what its cells point to and the
      // elements can go. The zeroed cell is a valid Empty, which VariantCopy needs because it
      // clears its target first.
      if (t == VT_VARIANT) {
        VariantCopy(reinterpret_cast<VARIANT*>(cell), host::Mutable(&e));
      } else if (t == VT_BSTR) {
        *reinterpret_cast<BSTR*>(cell) = host::Bstr(host::Bstr::View(e.bstrVal)).Detach();
      } else if (t == VT_DECIMAL) {
        std::memcpy(cell, &e.decVal, sizeof(DECIMAL));
        // The copy brought the type code along in these two bytes; in an array cell they are
        // reserved, so they are set to zero.
        reinterpret_cast<DECIMAL*>(cell)->wReserved = 0;
      } else {
        std::memcpy(cell, &e.lVal, size);
      }
    }
  }
  return host::Variant::Adopt(v);
}

// Gives bytes in memory order, so the Long 5 shows as 05000000 on a little-endian machine. The Hex
// that takes a string goes the other way, from digits to bytes.
inline std::string Hex(const void* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<const uint8_t*>(p)[i];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

inline std::string DescribeText(TextView text) {
  std::string s = "\"";
  for (OLECHAR c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      const auto u = static_cast<uint16_t>(c);
      // The high byte sits second in memory on a little-endian machine and is put first, so 0x00E9
      // reads 00E9.
      s += "\\u" + Hex(reinterpret_cast<const uint8_t*>(&u) + 1, 1) + Hex(&u, 1);
    }
  }
  return s + "\"";
}

// Declared ahead because Describe and DescribeElement call each other for arrays of variants.
std::string Describe(const VARIANT& v);

inline std::string DescribeElement(VARTYPE t, const uint8_t* cell) {
  switch (t) {
    case VT_BSTR:
      return DescribeText(host::Bstr::View(*reinterpret_cast<const BSTR*>(cell)));
    case VT_VARIANT:
      return Describe(*reinterpret_cast<const VARIANT*>(cell));
    case VT_DECIMAL:
      // Skips the two bytes that hold the type code in a variant and are reserved in a cell;
      // scale, sign and the 96-bit integer make up the other 14.
      return Hex(cell + 2, 14);
    case VT_I2:
    case VT_BOOL:
      return Hex(cell, 2);
    case VT_UI1:
      return Hex(cell, 1);
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
      return Hex(cell, 4);
    // Doubles, currency and dates land here, 8 bytes each.
    default:
      return Hex(cell, 8);
  }
}

// The type and every bit of the value; arrays with their bounds (dimension 1 first) and elements.
inline std::string Describe(const VARIANT& v) {
  // The shorts -1, 0, 1 with lower bound -2 give "8194:[3@-2 ]{FFFF,0000,0100,}": 8192 for the
  // array flag plus 2 for the element type, then count@bound, then the cells.
  const std::string type = std::to_string(v.vt) + ":";
  if (v.vt & VT_ARRAY) {
    const auto t = static_cast<VARTYPE>(v.vt & ~VT_ARRAY);
    if (v.parray == nullptr) return type + "[]";
    const SAFEARRAY* a = v.parray;
    std::string s = type + "[";
    size_t n = 1;
    for (unsigned d = a->cDims; d-- > 0;) {
      s += std::to_string(a->rgsabound[d].cElements) + "@" + std::to_string(a->rgsabound[d].lLbound) + " ";
      n *= a->rgsabound[d].cElements;
    }
    s += "]{";
    // A dimension of count 0 makes n zero, so no cell is read and the braces stay empty.
    for (size_t i = 0; i < n; ++i)
      s += DescribeElement(t, static_cast<const uint8_t*>(a->pvData) + i * a->cbElements) + ",";
    return s + "}";
  }
  switch (v.vt) {
    case VT_EMPTY:
    // These two types carry no data, so the union's bytes are left out: they could differ between
    // equal values.
    case VT_NULL:
      return type;
    case VT_BSTR:
      return type + DescribeText(host::Bstr::View(v.bstrVal));
    case VT_DECIMAL:
      return type + DescribeElement(VT_DECIMAL, reinterpret_cast<const uint8_t*>(&v.decVal));
    default:
      return type + DescribeElement(v.vt, reinterpret_cast<const uint8_t*>(&v.lVal));
  }
}

// One or more values of every type the format holds, arrays of every element type included.
inline std::vector<host::Variant> EveryValue() {
  // NaN and -0.0 are here because == would misjudge them: NaN differs from itself and -0.0 equals
  // 0.0. The accented letters and the euro sign exist in code page 1252, which the golden file is
  // written with.
  std::vector<host::Variant> values = {
      host::Variant(),
      host::Variant::Null(),
      Integer(std::numeric_limits<int16_t>::min()),
      Integer(32767),
      Long(std::numeric_limits<int32_t>::min()),
      Single(std::numeric_limits<float>::quiet_NaN()),
      Single(-0.0f),
      Double(std::numeric_limits<double>::infinity()),
      Double(std::numeric_limits<double>::denorm_min()),
      Currency(std::numeric_limits<int64_t>::min()),
      Currency(std::numeric_limits<int64_t>::max()),
      Date(-657434.0),
      Date(2958465.99998843),
      String(""),
      String("plain text"),
      String("caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8"),
      ErrorValue(static_cast<int32_t>(0x80020004)),
      Boolean(true),
      Boolean(false),
      Decimal(0, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull),
      Decimal(28, true, 0, 1),
      Byte(0),
      Byte(255),
  };
  const host::Variant nested = Array(VT_VARIANT, {{2, 0}}, {String("in"), Array(VT_I4, {{1, 0}}, {Long(7)})});
  // The last three are edge cases: a null array, described as "[]", is not the same as one with a
  // dimension of count 0, "[0@0 ]{}", and one empty dimension out of two leaves no cells.
  std::vector<host::Variant> arrays = {
      Array(VT_I2, {{3, -2}}, {Integer(-1), Integer(0), Integer(1)}),
      Array(VT_I4, {{2, 1}, {2, 1}}, {Long(1), Long(2), Long(3), Long(4)}),
      Array(VT_R4, {{1, 0}}, {Single(3.25f)}),
      Array(VT_R8, {{2, 0}, {1, 5}}, {Double(1e300), Double(-1e-300)}),
      Array(VT_CY, {{1, 0}}, {Currency(-5)}),
      Array(VT_DATE, {{1, 0}}, {Date(45000.5)}),
      Array(VT_BSTR, {{2, 0}, {2, 0}}, {String("a"), String(""), String("\xC3\xA9"), String("long text")}),
      Array(VT_ERROR, {{1, 0}}, {ErrorValue(5)}),
      Array(VT_BOOL, {{2, 0}}, {Boolean(true), Boolean(false)}),
      Array(VT_VARIANT, {{3, 0}}, {Long(1), host::Variant::Null(), nested}),
      Array(VT_DECIMAL, {{2, 0}}, {Decimal(1, false, 0, 15), Decimal(3, true, 7, 9)}),
      Array(VT_UI1, {{4, 0}}, {Byte(0), Byte(1), Byte(254), Byte(255)}),
      Array(VT_UI1, {{2, 0}, {2, 0}, {2, 0}}, {Byte(1), Byte(2), Byte(3), Byte(4), Byte(5), Byte(6), Byte(7), Byte(8)}),
      Array(VT_VARIANT, {}, {}),
      Array(VT_BSTR, {{0, 0}}, {}),
      Array(VT_I4, {{3, 0}, {0, 0}}, {}),
  };
  // The golden file numbers its items by this order, so a new value changes the committed bytes.
  values.insert(values.end(), arrays.begin(), arrays.end());
  return values;
}

}  // namespace kestrow::persist::testing
