// Conversions between VARIANT types, as oleaut32 performs them.
//
// The locale argument is ignored: the stand-in always applies the en-US conventions (decimal
// point ".", thousands separator ",", currency symbol "$", dates as M/d/yyyy, times as
// h:mm:ss AM/PM, "True"/"False"). The Windows build uses the system's own conversions.
#include <oleauto.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "convert_internal.h"
#include "native_internal.h"

namespace kestrow_native {
namespace {

// Objects may return objects from their default member.
constexpr int kMaxDefaultMemberDepth = 16;

// A scalar source value, read once.
struct Source {
  // The kind selects which field below is meaningful: integer for Integer and Bool, real for Real,
  // Single and Date, and currency, dec or string for the rest. Read a field only after testing the
  // kind.
  enum Kind { Integer, Real, Single, Currency, Dec, Date, Bool, String } kind;
  Int128 integer = 0;
  int integerBytes = 0;  // width of the source integer type
  double real = 0;
  // Counted in ten-thousandths, as CY holds it: 12345 stands for 1.2345.
  LONGLONG currency = 0;
  Decimal dec;
  // Borrowed from the source VARIANT and not freed here, so a Source must not outlive the VARIANT
  // it was read from.
  BSTR string = nullptr;
};

bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

// The default of 4 stands for VT_I4, VT_UI4, VT_INT and VT_UINT. It would also answer 4 for a type
// that is no integer, so callers test IsIntegerType first.
int IntegerBytes(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
      return 2;
    case VT_I8:
    case VT_UI8:
      return 8;
    default:
      return 4;
  }
}

bool IsSignedType(VARTYPE vt) { return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_INT || vt == VT_I8; }

// Stores the low bits of value in an integer VARIANT of type vt.
void StoreBits(VARIANT& out, VARTYPE vt, uint64_t bits) {
  // Setting vt here completes the VARIANT, so callers need not do it. The unsigned members serve
  // signed types too: 0xFF written through bVal reads back as -1 through cVal.
  out.vt = vt;
  switch (IntegerBytes(vt)) {
    case 1:
      out.bVal = static_cast<BYTE>(bits);
      break;
    case 2:
      out.uiVal = static_cast<USHORT>(bits);
      break;
    case 4:
      out.ulVal = static_cast<ULONG>(bits);
      break;
    default:
      out.ullVal = bits;
      break;
  }
}

// Range-checked store: out is untouched on overflow. The limits come from the width, so VT_I1
// gives -128 to 127 and VT_UI1 gives 0 to 255. They are worked out in 128 bits because 1 << 64,
// needed for VT_UI8, does not fit in 64.
HRESULT StoreInteger(VARIANT& out, VARTYPE vt, Int128 value) {
  const int bits = IntegerBytes(vt) * 8;
  Int128 low, high;
  if (IsSignedType(vt)) {
    low = -(static_cast<Int128>(1) << (bits - 1));
    high = (static_cast<Int128>(1) << (bits - 1)) - 1;
  } else {
    low = 0;
    high = (static_cast<Int128>(1) << bits) - 1;
  }
  if (value < low || value > high) return DISP_E_OVERFLOW;
  StoreBits(out, vt, static_cast<uint64_t>(value));
  return S_OK;
}

// The status comes back through hr, which is set on each path, and the returned number means
// nothing when hr is a failure. Just text can fail here: an infinity held in a real source passes
// through, and callers that cannot take one must test for it.
double SourceToDouble(const Source& s, HRESULT& hr) {
  hr = S_OK;
  switch (s.kind) {
    case Source::Integer:
    case Source::Bool:
      return static_cast<double>(s.integer);
    case Source::Real:
    case Source::Single:
    case Source::Date:
      return s.real;
    case Source::Currency:
      return static_cast<double>(s.currency) / 10000.0;
    case Source::Dec:
      return DecimalToDouble(s.dec);
    case Source::String: {
      ParsedNumber n;
      hr = ParseNumber(s.string, n);
      if (FAILED(hr)) return 0;
      double d = 0;
      // Radix numbers carry their value in radixValue and have their own conversion; the decimal
      // path below does not apply to them.
      if (n.radix) {
        hr = RadixToDouble(n.radixValue, d);
        return d;
      }
      d = ParsedToDouble(n);
      if (std::isinf(d)) hr = DISP_E_OVERFLOW;
      return d;
    }
  }
  return 0;
}

// Each kind is brought to a whole number, with halves going to the even neighbour, and then
// range-checked by StoreInteger. Three cases skip that check and store raw bits: integers of equal
// width, Booleans and radix text.
HRESULT ToInteger(const Source& s, VARTYPE vt, VARIANT& out) {
  switch (s.kind) {
    case Source::Integer:
      // Integer types of the same width convert bit for bit.
      if (s.integerBytes == IntegerBytes(vt)) {
        // No range check applies here: a VT_UI1 of 200 becomes a VT_I1 of -56, and a VT_I4 of -1
        // becomes a VT_UI4 of 4294967295. With different widths the value must fit, so a VT_I2 of
        // 300 overflows VT_UI1.
        StoreBits(out, vt, static_cast<uint64_t>(s.integer));
        return S_OK;
      }
      return StoreInteger(out, vt, s.integer);
    case Source::Bool:
      // True is -1, so it fills the target with one bits: 255 as VT_UI1, 65535 as VT_UI2.
      // StoreInteger would refuse -1 for the unsigned types.
      StoreBits(out, vt, static_cast<uint64_t>(static_cast<int64_t>(s.integer)));
      return S_OK;
    case Source::Real:
    case Source::Single:
    case Source::Date: {
      // The bound, 2 to the power 65, only keeps the cast to Int128 defined; StoreInteger applies
      // the target's real limits. NaN and the infinities must be stopped here, since they have no
      // integer value to cast.
      if (!std::isfinite(s.real) || std::fabs(s.real) >= 1.8446744073709552e19 * 2) return DISP_E_OVERFLOW;
      // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2 and
      // 3.5 gives 4. A plain cast would truncate.
      return StoreInteger(out, vt, static_cast<Int128>(std::nearbyint(s.real)));
    }
    case Source::Currency: {
      Int128 q = s.currency / 10000;
      const Int128 r = s.currency % 10000;
      const Int128 ar = r < 0 ? -r : r;
      // Division truncates toward zero and the remainder takes the sign of the currency, so the
      // correction moves away from zero. 2.5 is 25000: q is 2, r is 5000, and the even q stays.
      // -1.5 is -15000: q is -1, r is -5000, and the odd q becomes -2.
      if (ar > 5000 || (ar == 5000 && (q & 1) != 0)) q += r < 0 ? -1 : 1;
      return StoreInteger(out, vt, q);
    }
    case Source::Dec: {
      Decimal d = s.dec;
      while (d.scale > 0) {
        // Round once on all dropped digits: halves to even.
        const UInt128 div = Pow10(d.scale);
        // With magnitude 250 and scale 2, div is 100, q is 2, r is 50 and equals half, so the even
        // 2 stays; 251 would give 3. Rounding one digit at a time could instead turn 2.46 into 2.5
        // and then into a wrong whole number for other inputs. The sign is kept apart, so negative
        // values round alike.
        UInt128 q = d.magnitude / div;
        const UInt128 r = d.magnitude % div;
        const UInt128 half = div / 2;
        if (r > half || (r == half && (q & 1) != 0)) ++q;
        d.magnitude = q;
        d.scale = 0;
      }
      return StoreInteger(out, vt, d.negative ? -static_cast<Int128>(d.magnitude) : static_cast<Int128>(d.magnitude));
    }
    case Source::String: {
      ParsedNumber n;
      const HRESULT hr = ParseNumber(s.string, n);
      if (FAILED(hr)) return hr;
      if (n.radix) {
        // "&HFFFF" is -1 as an Integer: radix numbers fill the target's bits.
        const int bytes = IntegerBytes(vt);
        // One, two and four bytes may be filled completely, but eight bytes stop at the largest
        // signed value; that case is also separate because shifting a 64-bit one by 64 is
        // undefined. "&HFFFF" gives -1 as VT_I2 but 65535 as VT_I4, and "&H1FFFF" overflows VT_I2.
        const uint64_t limit = bytes == 8 ? 0x7FFFFFFFFFFFFFFFull : (1ull << (bytes * 8)) - 1;
        if (n.inexact || n.radixValue > limit) return DISP_E_OVERFLOW;
        StoreBits(out, vt, n.radixValue);
        return S_OK;
      }
      Int128 v = 0;
      if (!ParsedToInteger(n, v)) return DISP_E_OVERFLOW;
      return StoreInteger(out, vt, v);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToCurrency(const Source& s, CY& out) {
  switch (s.kind) {
    case Source::Integer:
    case Source::Bool: {
      // The product is formed in 128 bits so that it can be compared with the 64-bit limits before
      // narrowing. 922337203685477 still fits; 922337203685478 overflows.
      const Int128 v = s.integer * 10000;
      if (v < std::numeric_limits<LONGLONG>::min() || v > std::numeric_limits<LONGLONG>::max()) return DISP_E_OVERFLOW;
      out.int64 = static_cast<LONGLONG>(v);
      return S_OK;
    }
    case Source::Currency:
      out.int64 = s.currency;
      return S_OK;
    default: {
      // Reals, Decimals and text all go through a double, as oleaut32 does.
      HRESULT hr;
      const double d = SourceToDouble(s, hr);
      if (FAILED(hr)) return hr;
      return CurrencyFromDouble(d, out.int64);
    }
  }
}

// Builds a sign, magnitude and scale from the source and leaves the final packing, and its
// possible failure, to DecimalToVariant. Integers and currency take an exact path that avoids
// doubles, unlike the default case of ToCurrency.
HRESULT ToDecimal(const Source& s, DECIMAL& out) {
  Decimal d;
  switch (s.kind) {
    case Source::Integer:
    case Source::Bool:
      d.negative = s.integer < 0;
      d.magnitude = static_cast<UInt128>(s.integer < 0 ? -s.integer : s.integer);
      break;
    case Source::Real:
    case Source::Date: {
      const HRESULT hr = DecimalFromDouble(s.real, 16, 1e16, d);
      if (FAILED(hr)) return hr;
      break;
    }
    case Source::Single: {
      const HRESULT hr = DecimalFromDouble(s.real, 8, 1e8, d);
      if (FAILED(hr)) return hr;
      break;
    }
    case Source::Currency:
      d.negative = s.currency < 0;
      // Widened before negating, because the most negative LONGLONG has no positive counterpart in
      // 64 bits.
      d.magnitude = static_cast<UInt128>(s.currency < 0 ? -static_cast<Int128>(s.currency) : s.currency);
      d.scale = 4;
      break;
    case Source::Dec:
      d = s.dec;
      break;
    case Source::String: {
      ParsedNumber n;
      HRESULT hr = ParseNumber(s.string, n);
      if (FAILED(hr)) return hr;
      hr = ParsedToDecimal(n, d);
      if (FAILED(hr)) return hr;
      break;
    }
  }
  return DecimalToVariant(d, out);
}

HRESULT ToBool(const Source& s, VARIANT_BOOL& out) {
  switch (s.kind) {
    case Source::Integer:
    case Source::Bool:
      // Any nonzero value becomes VARIANT_TRUE, which is -1, so 2 does not survive as 2.
      out = s.integer != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case Source::Real:
    case Source::Single:
    case Source::Date:
      out = s.real != 0 ? VARIANT_TRUE : VARIANT_FALSE;  // NaN is True
      return S_OK;
    case Source::Currency:
      out = s.currency != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case Source::Dec:
      // The magnitude alone decides, so a zero with the negative flag set is still False.
      out = s.dec.magnitude != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case Source::String: {
      // "True" and "False" in any case, also as the literals "#TRUE#" and "#FALSE#".
      std::string word;
      const UINT length = SysStringLen(s.string);
      // Eight characters are enough to tell a longer text from the longest literal, "#false#",
      // which has seven. Characters beyond ASCII become '?', so that narrowing them cannot produce
      // a matching letter.
      for (UINT k = 0; k < length && k < 8; ++k)
        word += static_cast<char>(Lower(s.string[k]) < 128 ? Lower(s.string[k]) : '?');
      if (length < 8) {
        if (word == "true" || word == "#true#") {
          out = VARIANT_TRUE;
          return S_OK;
        }
        if (word == "false" || word == "#false#") {
          out = VARIANT_FALSE;
          return S_OK;
        }
      }
      HRESULT hr;
      // Other text has to read as a number: "0" is False and "2" is True. Text that does not parse
      // returns the parser's status.
      const double d = SourceToDouble(s, hr);
      if (FAILED(hr)) return hr;
      out = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Text goes through the date parser, so it follows date rules and not the number rules of
// SourceToDouble. Other kinds are taken as the day number itself.
HRESULT ToDate(const Source& s, DATE& out) {
  double d = 0;
  if (s.kind == Source::String) {
    const HRESULT hr = ParseDate(s.string, d);
    if (FAILED(hr)) return hr;
  } else {
    HRESULT hr;
    d = SourceToDouble(s, hr);
    if (FAILED(hr)) return hr;
  }
  // Both limits are exclusive. NaN fails each comparison, so without the explicit test it would be
  // refused as an overflow; as written it is stored.
  if (!std::isnan(d) && !(d > kDateMin && d < kDateMax)) return DISP_E_OVERFLOW;
  out = d;
  return S_OK;
}

std::string RealText(double d, int digits) {
  if (std::isnan(d)) return std::signbit(d) ? "-NAN(IND)" : "NAN";
  // Covers negative zero as well, which the format below would write as "-0".
  if (d == 0) return "0";
  char buf[64];
  // %G drops trailing zeros and changes to an exponent once the number needs more digits than
  // allowed: with 15 digits, 0.1 + 0.2 gives "0.3" and 1e15 gives "1E+15".
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  return buf;
}

HRESULT ToText(const Source& s, USHORT flags, BSTR& out) {
  std::string text;
  switch (s.kind) {
    case Source::Integer:
      text =
          s.integer < 0 ? "-" + DigitsOf(static_cast<UInt128>(-s.integer)) : DigitsOf(static_cast<UInt128>(s.integer));
      break;
    case Source::Bool:
      // Without either flag a Boolean is written as its number, so True gives "-1" and False gives
      // "0".
      if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0)
        text = s.integer != 0 ? "True" : "False";
      else
        text = s.integer < 0 ? "-" + DigitsOf(static_cast<UInt128>(-s.integer))
                             : DigitsOf(static_cast<UInt128>(s.integer));
      break;
    case Source::Real:
      // 15 digits here and 7 for a Single stay within what each type holds reliably, so binary
      // noise such as 0.1 becoming 0.10000000149 does not show in the text.
      text = RealText(s.real, 15);
      break;
    case Source::Single:
      text = RealText(s.real, 7);
      break;
    case Source::Currency: {
      Decimal d;
      d.negative = s.currency < 0;
      d.magnitude = static_cast<UInt128>(s.currency < 0 ? -static_cast<Int128>(s.currency) : s.currency);
      d.scale = 4;
      text = DecimalText(d);
      break;
    }
    case Source::Dec:
      text = DecimalText(s.dec);
      break;
    case Source::Date: {
      const HRESULT hr = DateText(s.real, text);
      if (FAILED(hr)) return hr;
      break;
    }
    case Source::String:
      out = SysAllocStringLen(s.string, SysStringLen(s.string));
      return out == nullptr && s.string != nullptr ? E_OUTOFMEMORY : S_OK;
  }
  // Each char is widened to one code unit, which suits ASCII only; a text built above must keep to
  // it.
  std::basic_string<OLECHAR> wide(text.begin(), text.end());
  out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Returns false for a type that is no scalar and for a Decimal that DecimalFromVariant refuses;
// Convert tells the two apart by src.vt. By-reference values must have been resolved before.
bool ReadSource(const VARIANT& v, Source& s) {
  const VARTYPE vt = v.vt;
  if (IsIntegerType(vt)) {
    s.kind = Source::Integer;
    s.integerBytes = IntegerBytes(vt);
    switch (vt) {
      case VT_I1:
        s.integer = v.cVal;
        break;
      case VT_UI1:
        s.integer = v.bVal;
        break;
      case VT_I2:
        s.integer = v.iVal;
        break;
      case VT_UI2:
        s.integer = v.uiVal;
        break;
      case VT_I4:
      case VT_INT:
        s.integer = v.lVal;
        break;
      case VT_UI4:
      case VT_UINT:
        s.integer = v.ulVal;
        break;
      case VT_I8:
        s.integer = v.llVal;
        break;
      default:
        s.integer = v.ullVal;
        break;
    }
    return true;
  }
  switch (vt) {
    case VT_R4:
      s.kind = Source::Single;
      s.real = v.fltVal;
      return true;
    case VT_R8:
      s.kind = Source::Real;
      s.real = v.dblVal;
      return true;
    case VT_DATE:
      s.kind = Source::Date;
      s.real = v.date;
      return true;
    case VT_CY:
      s.kind = Source::Currency;
      s.currency = v.cyVal.int64;
      return true;
    case VT_DECIMAL:
      s.kind = Source::Dec;
      return DecimalFromVariant(v.decVal, s.dec);
    case VT_BOOL:
      s.kind = Source::Bool;
      // VARIANT_TRUE is -1, and the sign is kept because ToInteger and ToText depend on it.
      s.integer = v.boolVal;
      return true;
    case VT_BSTR:
      s.kind = Source::String;
      s.string = v.bstrVal;
      return true;
    default:
      return false;
  }
}

// The status for a type code that a conversion cannot produce or read: DISP_E_BADVARTYPE for
// codes that are not VARIANT types at all, DISP_E_TYPEMISMATCH for the others.
bool IsKnownTarget(VARTYPE vt) {
  if ((vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) != 0) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  // The codes have gaps: 15, between VT_DECIMAL and VT_I1, is refused, as are those after VT_UINT
  // except VT_RECORD.
  return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UINT) || base == VT_RECORD;
}

// Declared ahead because Convert and ConvertObject call each other. depth counts the default
// members read so far.
HRESULT Convert(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth);

// Reads an object's default member and converts what it returns.
HRESULT ConvertObject(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  if (src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (src.pdispVal == nullptr) return DISP_E_BADVARTYPE;
  // The limit ends the recursion for an object whose default member returns itself. The outermost
  // call starts at 0, so up to 16 members are read in a chain.
  if ((flags & VARIANT_NOVALUEPROP) != 0 || depth >= kMaxDefaultMemberDepth) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  EXCEPINFO info{};
  UINT argError = 0;
  const HRESULT hr =
      src.pdispVal->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, &info, &argError);
  if (FAILED(hr)) {
    // With DISP_E_EXCEPTION the caller owns the strings in info. The object's own error is then
    // dropped, and any failed call reports a type mismatch.
    if (hr == DISP_E_EXCEPTION) {
      SysFreeString(info.bstrSource);
      SysFreeString(info.bstrDescription);
      SysFreeString(info.bstrHelpFile);
    }
    VariantClear(&value);
    return DISP_E_TYPEMISMATCH;
  }
  const HRESULT converted = Convert(out, value, lcid, flags, vt, depth + 1);
  // Cleared only after the conversion, which may still be reading a string that value owns.
  VariantClear(&value);
  return converted;
}

// A one-dimensional array of bytes as the string of exactly those bytes: two to a code unit, an
// odd last byte kept as the string's odd byte count. The bounds do not matter; an array of no
// dimensions or of several is refused.
HRESULT BytesToText(VARIANT& out, const SAFEARRAY* psa) {
  if (psa == nullptr || psa->cDims != 1) return E_INVALIDARG;
  // Multiplied in 64 bits, since the product of two 32-bit counts can exceed 32 bits; the next
  // test then refuses what a BSTR length cannot express.
  const uint64_t bytes = uint64_t{psa->rgsabound[0].cElements} * psa->cbElements;
  if (bytes > std::numeric_limits<UINT>::max()) return E_OUTOFMEMORY;
  // Null data is accepted only for an empty array, which gives an empty string.
  if (bytes > 0 && psa->pvData == nullptr) return E_INVALIDARG;
  BSTR text = SysAllocStringByteLen(static_cast<LPCSTR>(psa->pvData), static_cast<UINT>(bytes));
  if (text == nullptr) return E_OUTOFMEMORY;
  out.vt = VT_BSTR;
  out.bstrVal = text;
  return S_OK;
}

// Converts src into out, which is Empty and not src. On failure out stays Empty.
HRESULT Convert(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  if (!IsKnownTarget(vt)) return DISP_E_BADVARTYPE;
  const VARTYPE sbase = src.vt & VT_TYPEMASK;
  // Placed before the validity check so that these sources, alone or as array elements, report a
  // type mismatch and not a bad type.
  if ((src.vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) == 0 && (sbase == VT_VARIANT || sbase == VT_RECORD) &&
      (src.vt & VT_BYREF) == 0)
    return DISP_E_TYPEMISMATCH;
  if (!kestrow_native::IsValidVariantType(src.vt)) return DISP_E_BADVARTYPE;
  // Has to come before the equal-type copy below, which would otherwise accept two identical
  // by-reference types.
  if ((src.vt & VT_BYREF) != 0 && (vt & VT_BYREF) != 0) return DISP_E_TYPEMISMATCH;
  if (src.vt == vt) return VariantCopy(&out, &src);
  // Byte arrays are handled before the next test, which refuses the remaining arrays.
  if (vt == VT_BSTR && src.vt == (VT_ARRAY | VT_UI1)) return BytesToText(out, src.parray);
  if (vt == VT_BSTR && src.vt == (VT_BYREF | VT_ARRAY | VT_UI1))
    return src.pparray == nullptr ? DISP_E_TYPEMISMATCH : BytesToText(out, *src.pparray);
  if ((vt & (VT_ARRAY | VT_BYREF)) != 0 || (src.vt & VT_ARRAY) != 0) return DISP_E_TYPEMISMATCH;
  if ((src.vt & VT_BYREF) != 0) {
    if (src.byref == nullptr) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    // The referenced value is copied into a local that is cleared below whatever the outcome. It
    // is converted only if it is no longer a reference, so this step cannot repeat itself, and
    // depth stays as it is.
    HRESULT hr = VariantCopyInd(&value, &src);
    if (SUCCEEDED(hr))
      hr = (value.vt & VT_BYREF) != 0 ? DISP_E_TYPEMISMATCH : Convert(out, value, lcid, flags, vt, depth);
    VariantClear(&value);
    return hr;
  }

  // Empty and Null targets take any value but Null to Empty; the value is dropped.
  if (vt == VT_EMPTY || vt == VT_NULL) {
    if (src.vt == VT_NULL && vt == VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out.vt = vt;
    return S_OK;
  }
  switch (src.vt) {
    case VT_NULL:
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // Equal types were copied above, so this changes between the two interface types. A null
      // object stays null under the new type.
      if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (src.punkVal == nullptr) {
          out.vt = vt;
          out.punkVal = nullptr;
          return S_OK;
        }
        void* object = nullptr;
        // QueryInterface returns a reference already counted for the caller; out takes it over, so
        // no AddRef follows.
        const HRESULT hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object);
        if (FAILED(hr)) return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
        out.vt = vt;
        out.punkVal = static_cast<IUnknown*>(object);
        return S_OK;
      }
      return ConvertObject(out, src, lcid, flags, vt, depth);
    case VT_EMPTY: {
      // Empty is zero, or the empty string.
      VARIANT zero;
      VariantInit(&zero);
      zero.vt = VT_I2;
      if (vt == VT_BSTR) {
        // Allocates a real string of length zero. Going through the number instead would give "0".
        out.bstrVal = SysAllocStringLen(nullptr, 0);
        if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
        out.vt = VT_BSTR;
        return S_OK;
      }
      return Convert(out, zero, lcid, flags, vt, depth);
    }
    default:
      break;
  }

  Source s;
  if (!ReadSource(src, s)) return src.vt == VT_DECIMAL ? E_INVALIDARG : DISP_E_TYPEMISMATCH;
  HRESULT hr = DISP_E_TYPEMISMATCH;
  VARIANT result;
  VariantInit(&result);
  if (IsIntegerType(vt)) {
    hr = ToInteger(s, vt, result);
  } else {
    switch (vt) {
      case VT_R8: {
        double d = SourceToDouble(s, hr);
        // SourceToDouble catches an infinity from text but not one held in a Single, which is
        // caught here. NaN passes.
        if (SUCCEEDED(hr) && std::isinf(d)) hr = DISP_E_OVERFLOW;
        if (SUCCEEDED(hr)) {
          result.vt = VT_R8;
          // Text such as "-0" gives a positive zero, while other sources keep the sign of their
          // zero.
          result.dblVal = d == 0 && s.kind == Source::String ? 0.0 : d;
        }
        break;
      }
      case VT_R4: {
        const double d = SourceToDouble(s, hr);
        // The test precedes the cast, as a double beyond the float range has no defined conversion
        // to float.
        if (SUCCEEDED(hr) && !std::isnan(d) && std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
        if (SUCCEEDED(hr)) {
          result.vt = VT_R4;
          result.fltVal = static_cast<float>(d);
        }
        break;
      }
      case VT_CY:
        hr = ToCurrency(s, result.cyVal);
        if (SUCCEEDED(hr)) result.vt = VT_CY;
        break;
      case VT_DECIMAL:
        hr = ToDecimal(s, result.decVal);
        // A DECIMAL spans the whole VARIANT, with its reserved word lying over vt, so the type
        // must be written after the value.
        if (SUCCEEDED(hr)) result.vt = VT_DECIMAL;
        break;
      case VT_BOOL:
        hr = ToBool(s, result.boolVal);
        if (SUCCEEDED(hr)) result.vt = VT_BOOL;
        break;
      case VT_DATE:
        hr = ToDate(s, result.date);
        if (SUCCEEDED(hr)) result.vt = VT_DATE;
        break;
      case VT_BSTR:
        hr = ToText(s, flags, result.bstrVal);
        if (SUCCEEDED(hr)) result.vt = VT_BSTR;
        break;
      default:
        hr = DISP_E_TYPEMISMATCH;
        break;
    }
  }
  // A plain structure copy that hands any string in result to out; result must not be cleared
  // afterwards.
  if (SUCCEEDED(hr)) out = result;
  return hr;
}

}  // namespace
}  // namespace kestrow_native

// Runs the conversion into a local, then clears the destination, then moves the result in. That
// order is what lets source and destination be the same VARIANT.
STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  // Convert into a temporary: the destination may be the source, and is left as it was on failure.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  try {
    hr = kestrow_native::Convert(result, *pvarSrc, lcid, wFlags, vt, 0);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // Clearing can fail, for instance on a locked array. The new value is then released and the
  // status returned.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  // The conversions do not read the locale, but it is passed on to an object's Invoke.
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
