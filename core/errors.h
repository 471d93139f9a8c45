// The collection's errors: codes, sources, and the routine that raises them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "host/platform.h"
#include "host/text_types.h"

namespace kestrow {

inline constexpr const OLECHAR* kSourceKestrow = OLESTR("Kestrow.CKestrow");
inline constexpr const OLECHAR* kSourceCollectionString = OLESTR("Kestrow.CCollectionString");

// The library's own error codes; each uses the message resource code - 7900.
enum : int32_t {
  kErrItemNotFound = 8001,
  kErrHashSizeLocked = 8002,
  kErrSaveFailed = 8003,
  kErrLoadFailed = 8004,
  kErrMatchCaseLocked = 8005,
  kErrNotPersistable = 8006,
};

// Bits set in every number the collection raises: failure, interface-specific facility.
inline constexpr uint32_t kErrorNumberBits = 0x80040000u;

// One argument of a message, in its string form.
class ErrorArgument {
 public:
  ErrorArgument(TextView text) : text_(text) {}
  ErrorArgument(const OLECHAR* text) : text_(text == nullptr ? TextView() : TextView(text)) {}
  ErrorArgument(int32_t number);
  // The host's string form of a value.
  ErrorArgument(const VARIANT& value);

  const Text& Str() const noexcept { return text_; }

 private:
  Text text_;
};

// The description RaiseError gives a code: the host's standard text for codes up to 8000,
// otherwise the library's message with %s1, %s2, ... replaced by the arguments in turn.
Text ErrorDescription(int32_t code, std::initializer_list<ErrorArgument> args = {});

// The number a code is raised with: code OR 0x80040000.
constexpr int32_t ErrorNumber(int32_t code) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(code) | kErrorNumberBits);
}

// Raises code from source; never returns.
[[noreturn]] void RaiseError(int32_t code, TextView source, std::initializer_list<ErrorArgument> args = {});

}  // namespace kestrow
