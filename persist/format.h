// The collection file and the property bag as bytes: type codes, records, limits, and the error
// raised for bytes that do not decode. FORMAT.md beside this file describes the layouts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "host/error.h"

namespace kestrow::persist {

// Type codes of value fields: the Automation codes; kTypeArray is added for an array.
enum : uint16_t {
  kTypeEmpty = 0,
  kTypeNull = 1,
  kTypeInteger = 2,
  kTypeLong = 3,
  kTypeSingle = 4,
  kTypeDouble = 5,
  kTypeCurrency = 6,
  kTypeDate = 7,
  kTypeString = 8,
  kTypeObject = 9,
  kTypeError = 10,
  kTypeBoolean = 11,
  kTypeVariant = 12,
  kTypeUnknown = 13,
  kTypeDecimal = 14,
  kTypeByte = 17,
  kTypeArray = 0x2000,
};

// How an item's value field was made.
enum : int32_t {
  kKindPlain = 0,   // the value itself
  kKindItem = 1,    // what the object's Contents returned
  kKindObject = 2,  // the bag that the object persisted itself into, as a Byte array
};

inline constexpr size_t kHeaderSize = 30;
// Where the header holds its fields; the sizes' places are in core::kSettingFields.
inline constexpr size_t kHeaderEnumDirectionAt = 0;
inline constexpr size_t kHeaderMatchCaseAt = 4;
inline constexpr size_t kHeaderCountAt = 26;
// The largest counted text of a collection file, in bytes after conversion.
inline constexpr size_t kMaxCountedText = 0xFFFF;
// Arrays inside arrays, and bags inside bags, nest at most this deep.
inline constexpr unsigned kMaxNesting = 64;
// A Decimal's data: scale, sign, the high 32 bits, then the low 64 bits of the 96-bit integer.
inline constexpr size_t kDecimalSize = 14;

// The header of a collection file, in file order.
struct FileHeader {
  int32_t enumDirection = 0;
  int16_t matchCase = 0;  // 0 or -1
  core::Settings settings = core::kDefaultSettings;
  int32_t count = 0;
  friend bool operator==(const FileHeader&, const FileHeader&) = default;
};

// One dimension of an array, as the file gives it.
struct ArrayBound {
  uint32_t count = 0;
  int32_t lowerBound = 0;
  friend bool operator==(const ArrayBound&, const ArrayBound&) = default;
};

// How counted text is held: a collection file converts it through a code page and counts bytes
// in 16 bits; the property bag keeps UTF-16 and counts code units in 32 bits.
enum class TextForm { kCodePage, kUtf16 };

// The size of the data of a fixed-size type (a value's, or an array element's), 0 for the
// others (Empty, Null, text, values, arrays, unknown codes).
inline constexpr uint8_t kFixedSizes[18] = {0, 0, 2, 4, 4, 8, 8, 8, 0, 0, 4, 2, 0, 0, kDecimalSize, 0, 0, 1};
constexpr size_t FixedSize(uint16_t type) noexcept { return type < 18 ? kFixedSizes[type] : 0; }
// Whether a value field may have the type code (an array's included).
bool IsValueType(uint16_t type) noexcept;
// Whether an array may have elements of the type.
bool IsElementType(uint16_t elementType) noexcept;
// Whether a Decimal's data holds a scale of at most 28 and no sign bits but the sign's.
bool IsValidDecimal(const uint8_t* data) noexcept;

// Bytes that do not decode: error 321 with its standard description, and where and why for
// the tools that show files.
class FormatError : public host::Error {
 public:
  FormatError(uint64_t offset, std::string reason);
  // The offset of the field that could not be decoded.
  uint64_t Offset() const noexcept { return offset_; }
  // What was wrong, in English.
  const std::string& Reason() const noexcept { return reason_; }

 private:
  uint64_t offset_;
  std::string reason_;
};

// A number of type T as the format stores it (little-endian, unaligned), read or written in place.
template <class T>
T LoadAt(const uint8_t* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void StoreAt(uint8_t* p, T v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

[[noreturn]] void RaiseFormatError(uint64_t offset, std::string reason);
// Raises a host error number with its standard description.
[[noreturn]] void RaiseNumber(int32_t number);

}  // namespace kestrow::persist
