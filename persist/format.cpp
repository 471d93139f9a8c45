/*
 * Tells which type codes and Decimal bytes the format accepts, and turns a failure into a thrown
 * host error, with the offset and reason added when it is the bytes that are wrong.
 */
#include "persist/format.h"

#include <utility>

namespace kestrow::persist {

bool IsElementType(uint16_t elementType) noexcept {
  return FixedSize(elementType) != 0 || elementType == kTypeString || elementType == kTypeVariant;
}

bool IsValueType(uint16_t type) noexcept {
  if (type & kTypeArray) return IsElementType(static_cast<uint16_t>(type & ~kTypeArray));
  return type == kTypeEmpty || type == kTypeNull || type == kTypeString || FixedSize(type) != 0;
}

// Byte 0 is the scale, byte 1 the sign: 28 with 0x80 passes, 29 fails, and so does a sign byte of
// 0x01.
bool IsValidDecimal(const uint8_t* data) noexcept { return data[0] <= 28 && (data[1] & 0x7F) == 0; }

FormatError::FormatError(uint64_t offset, std::string reason)
    : host::Error(host::kErrInvalidFileFormat, Text(), host::StandardDescription(host::kErrInvalidFileFormat)),
      offset_(offset),
      reason_(std::move(reason)) {}

void RaiseFormatError(uint64_t offset, std::string reason) { throw FormatError(offset, std::move(reason)); }

void RaiseNumber(int32_t number) { host::Raise(number, TextView(), host::StandardDescription(number)); }

}  // namespace kestrow::persist
