// Value: a VARIANT held in place, with the host's own conversions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cpp/internal.h"
#include "host/convert.h"
#include "host/safearray.h"
#include "host/text.h"

namespace kestrow {

namespace {

// ValueAccess reads storage_ as a VARIANT through a cast, so these limits must agree with the size
// and alignment storage_ is declared with.
static_assert(sizeof(VARIANT) <= 24 && alignof(VARIANT) <= 8, "Value's storage holds a VARIANT");

// The source of the errors of values outside a collection.
constexpr const OLECHAR* kValueSource = OLESTR("Kestrow");

[[noreturn]] void TypeMismatch() { RaiseError(host::kErrTypeMismatch, kValueSource); }
[[noreturn]] void Overflow() { RaiseError(host::kErrOverflow, kValueSource); }

// Supplies kValueSource, so an error that carries no source of its own still reaches the caller
// with one.
template <class Body>
decltype(auto) Guarded(Body&& body) {
  return cpp::Guarded(kValueSource, std::forward<Body>(body));
}

VARIANT& V(Value& v) noexcept { return ValueAccess::Of(v); }
const VARIANT& V(const Value& v) noexcept { return ValueAccess::Of(v); }

// The number rounded to the nearest integer, halves to the even one, within int64_t.
int64_t RoundToInt64(double d) {
  if (std::isnan(d)) Overflow();
  // nearbyint follows the current rounding mode; under the default one 2.5 gives 2 and 3.5 gives
  // 4.
  const double r = std::nearbyint(d);
  // The upper bound is exclusive because INT64_MAX has no exact double: the nearest is 2^63, which
  // would overflow the cast.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) Overflow();
  return static_cast<int64_t>(r);
}

// A Decimal holding an integer: its 96 bits as sign and magnitude.
void SetDecimal(VARIANT& v, bool negative, uint64_t magnitude) noexcept {
  VariantInit(&v);
  v.decVal.scale = 0;
  v.decVal.sign = negative ? DECIMAL_NEG : 0;
  v.decVal.Hi32 = 0;
  v.decVal.Lo64 = magnitude;
  v.vt = VT_DECIMAL;
}

// A Decimal's value as an integer, rounded half to even; false when it does not fit in int64_t.
bool DecimalToInt64(const DECIMAL& d, int64_t& out) noexcept {
  // Hi32 holds the top 32 of the 96 bits, so the whole magnitude fits in 128 bits with room to
  // spare.
  unsigned __int128 m = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
  for (int i = 0; i < d.scale; ++i) {
    const unsigned __int128 q = m / 10;
    const unsigned r = static_cast<unsigned>(m % 10);
    // Rounding happens on the last digit only; earlier ones are truncated into a sticky flag.
    m = q;
    if (i == d.scale - 1 && (r > 5 || (r == 5 && (q & 1) != 0))) ++m;
  }
  const bool negative = (d.sign & DECIMAL_NEG) != 0;
  if (negative) {
    // The negative side reaches one further, to 2^63, so that INT64_MIN fits. The negation below
    // is done in 128 bits, where that magnitude cannot overflow.
    if (m > static_cast<unsigned __int128>(INT64_MAX) + 1) return false;
    out = static_cast<int64_t>(-static_cast<__int128>(m));
  } else {
    if (m > static_cast<unsigned __int128>(INT64_MAX)) return false;
    out = static_cast<int64_t>(m);
  }
  return true;
}

// The element at data of an array of vt, as a VARIANT of its own (a copy).
host::Variant ElementValue(VARTYPE vt, const void* data) {
  VARIANT v;
  VariantInit(&v);
  switch (vt) {
    case VT_VARIANT:
      // VariantCopy gives the result its own strings, arrays and references, so it can outlive the
      // array it came from.
      host::Check(VariantCopy(&v, static_cast<const VARIANT*>(data)));
      return host::Variant::Adopt(v);
    case VT_BSTR:
      return host::Variant::String(host::Bstr::View(*static_cast<const BSTR*>(data)));
    case VT_DECIMAL:
      std::memcpy(&v.decVal, data, sizeof(DECIMAL));
      // A DECIMAL lies over the whole VARIANT, vt included, so the type has to be written after
      // the copy.
      v.vt = VT_DECIMAL;
      return host::Variant::Adopt(v);
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* object = *static_cast<IUnknown* const*>(data);
      // The array keeps its own reference, so the new VARIANT needs another to release later.
      if (object != nullptr) object->AddRef();
      v.punkVal = object;
      v.vt = vt;
      return host::Variant::Adopt(v);
    }
    case VT_I2:
    case VT_BOOL:
      // The union's members start at the same address, so types of one width share a copy: a
      // Boolean arrives in boolVal through iVal, as a Single does in fltVal through lVal below.
      std::memcpy(&v.iVal, data, 2);
      break;
    case VT_UI1:
      std::memcpy(&v.bVal, data, 1);
      break;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
      std::memcpy(&v.lVal, data, 4);
      break;
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      std::memcpy(&v.dblVal, data, 8);
      break;
    default:
      TypeMismatch();
  }
  v.vt = vt;
  return host::Variant::Adopt(v);
}

// The array a value holds (references followed); Error 13 for any other value.
SAFEARRAY* ArrayOf(const VARIANT& v) {
  if ((v.vt & VT_ARRAY) == 0) TypeMismatch();
  // The result may be null, when the reference has no target or no array was ever allocated;
  // callers have to allow for that.
  return (v.vt & VT_BYREF) != 0 ? (v.pparray != nullptr ? *v.pparray : nullptr) : v.parray;
}

}  // namespace

// Creates the VARIANT that ValueAccess::Of expects to find in storage_. The constructors below
// delegate here first, so V(*this) is valid in their bodies and the destructor runs if a body
// throws.
Value::Value() noexcept { VariantInit(new (storage_) VARIANT); }

Value::Value(const Value& other) : Value() {
  Guarded([&] { host::Check(VariantCopy(&V(*this), host::Mutable(&V(other)))); });
}

// Swapping with the fresh Empty value hands over the contents without copying and leaves other
// Empty.
Value::Value(Value&& other) noexcept : Value() { std::swap(V(*this), V(other)); }

Value& Value::operator=(const Value& other) {
  // The copy is complete before the swap, so a failed copy leaves this value as it was. The old
  // contents go with the temporary.
  if (this != &other) Value(other).swap(*this);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  // Assigning a value to itself this way keeps its contents: they move into the temporary and the
  // swap brings them back.
  Value(std::move(other)).swap(*this);
  return *this;
}

Value::~Value() { VariantClear(&V(*this)); }

// A VARIANT is plain data, so exchanging the bits exchanges ownership of what they point to.
void Value::swap(Value& other) noexcept { std::swap(V(*this), V(other)); }

Value::Value(double d) noexcept : Value() {
  V(*this).vt = VT_R8;
  V(*this).dblVal = d;
}

Value::Value(bool b) noexcept : Value() {
  V(*this).vt = VT_BOOL;
  V(*this).boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

Value::Value(TextArg text) : Value() {
  const cpp::BorrowedText t(text);
  // t lasts only as long as this constructor, so the Value needs a string of its own. The length
  // is passed explicitly, which keeps zeros inside the text.
  BSTR s = SysAllocStringLen(t.View().data(), static_cast<UINT>(t.View().size()));
  if (s == nullptr) throw std::bad_alloc();
  V(*this).bstrVal = s;
  V(*this).vt = VT_BSTR;
}

Value::Value(std::string_view utf8) : Value(TextArg(utf8)) {}
Value::Value(std::u16string_view utf16) : Value(TextArg(utf16)) {}

Value Value::FromInteger(int64_t n) {
  Value r;
  // What fits a Long becomes one; 3000000000 does not and becomes a Decimal.
  if (n >= INT32_MIN && n <= INT32_MAX) {
    V(r).vt = VT_I4;
    V(r).lVal = static_cast<LONG>(n);
  } else {
    // Negating as unsigned is defined for INT64_MIN too, giving 2^63, where negating n itself
    // would overflow.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    SetDecimal(V(r), n < 0, magnitude);
  }
  return r;
}

Value Value::FromUnsigned(uint64_t n) {
  Value r;
  // Small numbers become Decimals here as well, so FromUnsigned(5) and FromInteger(5) differ in
  // type and == finds them unequal.
  SetDecimal(V(r), false, n);
  return r;
}

Value Value::null() noexcept {
  Value r;
  V(r).vt = VT_NULL;
  return r;
}

Value Value::integer(int16_t n) noexcept {
  Value r;
  V(r).vt = VT_I2;
  V(r).iVal = n;
  return r;
}

Value Value::single(float f) noexcept {
  Value r;
  V(r).vt = VT_R4;
  V(r).fltVal = f;
  return r;
}

Value Value::currency(int64_t ten_thousandths) noexcept {
  Value r;
  V(r).vt = VT_CY;
  // The caller has already scaled the amount: 12.5 is passed as 125000.
  V(r).cyVal.int64 = ten_thousandths;
  return r;
}

Value Value::date(double days) noexcept {
  Value r;
  V(r).vt = VT_DATE;
  V(r).date = days;
  return r;
}

Value Value::error(int32_t code) noexcept {
  Value r;
  V(r).vt = VT_ERROR;
  V(r).scode = code;
  return r;
}

Value Value::byte(uint8_t b) noexcept {
  Value r;
  V(r).vt = VT_UI1;
  V(r).bVal = b;
  return r;
}

Value Value::array(std::span<const Value> elements, int32_t lower_bound) {
  return Guarded([&] {
    host::SafeArray a = host::SafeArray::Vector(VT_VARIANT, lower_bound, static_cast<ULONG>(elements.size()));
    {
      host::SafeArrayData<VARIANT> data(a.Get());
      // Each element is a full copy, so the caller's span is no longer needed once this returns.
      for (size_t i = 0; i < elements.size(); ++i) host::Check(VariantCopy(&data[i], host::Mutable(&V(elements[i]))));
    }
    Value r;
    // Detached after the copying is done and data has gone out of scope, so r takes over a filled
    // array that it then clears itself.
    V(r).parray = a.Detach();
    V(r).vt = VT_ARRAY | VT_VARIANT;
    return r;
  });
}

Value Value::bytes(std::span<const uint8_t> bytes) {
  return Guarded([&] {
    host::SafeArray a = host::SafeArray::Vector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) {
      host::SafeArrayData<uint8_t> data(a.Get());
      std::memcpy(data.Data(), bytes.data(), bytes.size());
    }
    Value r;
    V(r).parray = a.Detach();
    V(r).vt = VT_ARRAY | VT_UI1;
    return r;
  });
}

// A reference reports the type it refers to, but an array keeps its element type: an array of
// Variants gives 0x2000 + 12, or 8204.
uint16_t Value::type_code() const noexcept { return static_cast<uint16_t>(V(*this).vt & ~VT_BYREF); }

Type Value::type() const noexcept {
  const uint16_t code = type_code();
  return (code & VT_ARRAY) != 0 ? Type::Array : static_cast<Type>(code);
}

bool Value::is_numeric() const noexcept { return host::IsNumeric(V(*this)); }

int32_t Value::as_int() const {
  return Guarded([&] { return host::ToLong(V(*this)); });
}

int64_t Value::as_int64() const {
  return Guarded([&]() -> int64_t {
    const VARIANT& v = host::Referenced(V(*this));
    switch (v.vt) {
      case VT_EMPTY:
        return 0;
      case VT_I2:
        return v.iVal;
      case VT_I4:
        return v.lVal;
      case VT_UI1:
        return v.bVal;
      case VT_BOOL:
        // True is -1, as a VARIANT stores it, not the 1 of C++.
        return v.boolVal != 0 ? -1 : 0;
      case VT_DECIMAL: {
        int64_t n = 0;
        if (!DecimalToInt64(v.decVal, n)) Overflow();
        return n;
      }
      case VT_CY: {
        // Ten-thousandths to units, halves to even.
        const int64_t units = v.cyVal.int64 / 10000;
        // Division truncates towards zero, so rest has the sign of the amount and each direction
        // needs its own test. 25000 gives 2 rest 5000 and stays 2, as 2 is even; 35000 gives 3
        // rest 5000 and becomes 4; -35000 becomes -4.
        const int64_t rest = v.cyVal.int64 % 10000;
        if (rest > 5000 || (rest == 5000 && (units & 1) != 0)) return units + 1;
        if (rest < -5000 || (rest == -5000 && (units & 1) != 0)) return units - 1;
        return units;
      }
      default:
        return RoundToInt64(host::ToDouble(v));
    }
  });
}

double Value::as_double() const {
  return Guarded([&] { return host::ToDouble(V(*this)); });
}

bool Value::as_bool() const {
  return Guarded([&] {
    const VARIANT& v = host::Referenced(V(*this));
    if (v.vt == VT_BOOL) return v.boolVal != 0;
    if (v.vt == VT_BSTR) {
      // True and False are recognised as words in either case; other text falls through to the
      // numeric conversion below.
      const Text upper = host::UpperCase(host::Bstr::View(v.bstrVal));
      if (upper == u"TRUE") return true;
      if (upper == u"FALSE") return false;
    }
    return host::ToDouble(v) != 0;
  });
}

std::u16string Value::as_u16string() const {
  return Guarded([&] { return host::ValueToText(V(*this)); });
}

std::string Value::as_string() const {
  const VARIANT& v = host::Referenced(V(*this));
  // A String is converted straight from its BSTR, without the UTF-16 copy as_u16string would make
  // first.
  if (v.vt == VT_BSTR) return ToUtf8(host::Bstr::View(v.bstrVal));
  return ToUtf8(as_u16string());
}

// The view points into the string itself, so it must not be used after this value, or the string
// it refers to, is changed or destroyed.
std::u16string_view Value::string_view16() const {
  const VARIANT& v = host::Referenced(V(*this));
  if (v.vt == VT_BSTR) return host::Bstr::View(v.bstrVal);
  if (v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal != nullptr) return host::Bstr::View(*v.pbstrVal);
  Guarded([] { TypeMismatch(); });
  return {};
}

// Reads the stored ten-thousandths with no conversion: a Long 5 raises Error 13 rather than giving
// 50000.
int64_t Value::currency_value() const {
  const VARIANT& v = host::Referenced(V(*this));
  if (v.vt != VT_CY) Guarded([] { TypeMismatch(); });
  return v.cyVal.int64;
}

double Value::date_value() const {
  const VARIANT& v = host::Referenced(V(*this));
  if (v.vt != VT_DATE) Guarded([] { TypeMismatch(); });
  return v.date;
}

int32_t Value::error_value() const {
  const VARIANT& v = host::Referenced(V(*this));
  if (v.vt != VT_ERROR) Guarded([] { TypeMismatch(); });
  return v.scode;
}

int32_t Value::dimensions() const {
  return Guarded([&] { return static_cast<int32_t>(SafeArrayGetDim(ArrayOf(V(*this)))); });
}

std::pair<int32_t, int32_t> Value::bounds(int32_t dimension) const {
  return Guarded([&] {
    SAFEARRAY* a = ArrayOf(V(*this));
    // Dimensions count from 1. An array of three elements made with lower bound 1 gives the pair
    // 1, 3.
    if (dimension < 1 || dimension > static_cast<int32_t>(SafeArrayGetDim(a)))
      RaiseError(host::kErrSubscript, kValueSource);
    LONG lower = 0;
    LONG upper = 0;
    host::Check(SafeArrayGetLBound(a, static_cast<UINT>(dimension), &lower));
    host::Check(SafeArrayGetUBound(a, static_cast<UINT>(dimension), &upper));
    return std::pair<int32_t, int32_t>(lower, upper);
  });
}

size_t Value::element_count() const {
  return Guarded([&] {
    SAFEARRAY* a = ArrayOf(V(*this));
    const UINT dims = SafeArrayGetDim(a);
    // Without this test the product below would give 1 for an array with no dimensions.
    if (dims == 0) return size_t{0};
    size_t n = 1;
    // rgsabound lists the dimensions in reverse, which does not matter to a product: 3 by 4 gives
    // 12 either way.
    for (UINT d = 0; d < dims; ++d) n *= a->rgsabound[d].cElements;
    return n;
  });
}

std::vector<Value> Value::elements() const {
  return Guarded([&] {
    std::vector<Value> out;
    // Called first because it raises Error 13 for a value that is not an array, and lets one
    // without elements return before its type or data is asked for.
    const size_t n = element_count();
    if (n == 0) return out;
    SAFEARRAY* a = ArrayOf(V(*this));
    VARTYPE vt = VT_EMPTY;
    host::Check(SafeArrayGetVartype(a, &vt));
    const UINT size = SafeArrayGetElemsize(a);
    out.reserve(n);
    host::SafeArrayData<const unsigned char> data(a);
    for (size_t i = 0; i < n; ++i) {
      // The data is read as one flat run in memory order, in which the first dimension varies
      // fastest: a 2 by 2 array gives (0,0), (1,0), (0,1), (1,1).
      host::Variant element = ElementValue(vt, data.Data() + i * size);
      // The element's contents move into the new Value, so nothing is copied a second time.
      out.push_back(ValueAccess::Adopt(std::move(element)));
    }
    return out;
  });
}

namespace cpp {

void Increment(VARIANT& v, int64_t n, const OLECHAR* source) {
  // Stores a sum as a Long, whatever type v had. The range is checked before v is touched, so an
  // overflow leaves it unchanged.
  auto toLong = [&](int64_t sum) {
    if (sum < INT32_MIN || sum > INT32_MAX) RaiseError(host::kErrOverflow, source);
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(sum);
  };
  switch (v.vt) {
    case VT_I4:
      // The common case first.
      if (int32_t sum;
          n >= INT32_MIN && n <= INT32_MAX && !__builtin_add_overflow(v.lVal, static_cast<int32_t>(n), &sum)) {
        v.lVal = sum;
        return;
      }
      // Half the int64_t range leaves room to add the old value without overflow, and a clamped n
      // is still far outside a Long, so toLong raises the error.
      toLong(static_cast<int64_t>(v.lVal) + std::clamp<int64_t>(n, INT64_MIN / 2, INT64_MAX / 2));
      return;
    case VT_EMPTY:
      // Empty counts as zero and becomes a Long, even when n is 0.
      toLong(n);
      return;
    case VT_I2: {
      const int64_t sum = static_cast<int64_t>(v.iVal) + std::clamp<int64_t>(n, INT64_MIN / 2, INT64_MAX / 2);
      // An Integer stays one while the sum fits; 32767 plus 1 becomes the Long 32768.
      if (sum >= INT16_MIN && sum <= INT16_MAX) {
        v.iVal = static_cast<SHORT>(sum);
        return;
      }
      toLong(sum);
      return;
    }
    case VT_UI1: {
      const int64_t sum = static_cast<int64_t>(v.bVal) + std::clamp<int64_t>(n, INT64_MIN / 2, INT64_MAX / 2);
      // A Byte widens in both directions: 255 plus 1 becomes the Long 256, and 0 minus 1 the Long
      // -1.
      if (sum >= 0 && sum <= 255) {
        v.bVal = static_cast<BYTE>(sum);
        return;
      }
      toLong(sum);
      return;
    }
    case VT_R8:
      v.dblVal += static_cast<double>(n);
      return;
    case VT_R4:
      // The sum is formed in double and rounded to a Single once, at the end.
      v.fltVal = static_cast<float>(static_cast<double>(v.fltVal) + static_cast<double>(n));
      return;
    case VT_CY: {
      int64_t scaled = 0;
      int64_t sum = 0;
      // n counts whole units, so 1.5 (held as 15000) plus 2 adds 20000 and gives 35000. Both steps
      // are checked before the amount is written.
      if (__builtin_mul_overflow(n, int64_t{10000}, &scaled) || __builtin_add_overflow(v.cyVal.int64, scaled, &sum))
        RaiseError(host::kErrOverflow, source);
      v.cyVal.int64 = sum;
      return;
    }
    default:
      // Decimal, Boolean, Date, String and by-reference values end here, including the Decimal
      // FromInteger makes of a large number.
      RaiseError(host::kErrTypeMismatch, source);
  }
}

}  // namespace cpp

Value& Value::increment(int64_t n) {
  Guarded([&] { cpp::Increment(V(*this), n, kValueSource); });
  return *this;
}

bool operator==(const Value& a, const Value& b) noexcept {
  const VARIANT& x = host::Referenced(ValueAccess::Of(a));
  const VARIANT& y = host::Referenced(ValueAccess::Of(b));
  // No conversion between types: a Long 1 and a Double 1 are unequal.
  if (x.vt != y.vt) return false;
  switch (x.vt) {
    case VT_EMPTY:
    case VT_NULL:
      // Two Nulls count as equal, which also lets arrays holding Null match.
      return true;
    case VT_I2:
    case VT_BOOL:
      return x.iVal == y.iVal;
    case VT_UI1:
      return x.bVal == y.bVal;
    case VT_I4:
    case VT_ERROR:
      return x.lVal == y.lVal;
    case VT_R4:
      return x.fltVal == y.fltVal;
    case VT_R8:
    case VT_DATE:
      // Floating-point rules apply: NaN differs from itself, and 0.0 equals -0.0.
      return x.dblVal == y.dblVal;
    case VT_CY:
      return x.cyVal.int64 == y.cyVal.int64;
    case VT_DECIMAL:
      // Compares the stored form, scale included, so 10 with scale 1 and 1 with scale 0 are
      // unequal.
      return x.decVal.signscale == y.decVal.signscale && x.decVal.Hi32 == y.decVal.Hi32 &&
             x.decVal.Lo64 == y.decVal.Lo64;
    case VT_BSTR:
      return host::Bstr::View(x.bstrVal) == host::Bstr::View(y.bstrVal);
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // Objects are equal when the pointers are the same; their contents are not consulted.
      return x.punkVal == y.punkVal;
    default:
      break;
  }
  if ((x.vt & VT_ARRAY) == 0) return false;
  // The calls below can throw, and an exception leaving a noexcept function would end the program,
  // so a failure counts as unequal.
  try {
    if (a.dimensions() != b.dimensions()) return false;
    for (int32_t d = 1; d <= a.dimensions(); ++d)
      if (a.bounds(d) != b.bounds(d)) return false;
    // Copies both arrays in full and compares element by element with this same operator, so
    // nested arrays are followed too. The bounds were compared first because elements() does not
    // carry them.
    return a.elements() == b.elements();
  } catch (...) {
    return false;
  }
}

}  // namespace kestrow
