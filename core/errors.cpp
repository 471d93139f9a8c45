/*
 * Turns an error code and its arguments into a description, which RaiseError raises from the given
 * source under the number ErrorNumber makes, so 8001 goes out as 0x80041F41.
 */
#include "core/errors.h"

#include <string>

#include "host/convert.h"
#include "host/error.h"
#include "host/resources.h"
#include "host/text.h"

namespace kestrow {

namespace {
constexpr int32_t kFirstMessageCode = 8001;
constexpr int32_t kMessageIdOffset = 7900;

Text Decimal(int64_t n) {
  // The digits are all ASCII, so widening them one by one to OLECHAR is exact.
  const std::string digits = std::to_string(n);
  return Text(digits.begin(), digits.end());
}
}  // namespace

ErrorArgument::ErrorArgument(int32_t number) : text_(Decimal(number)) {}

ErrorArgument::ErrorArgument(const VARIANT& value) : text_(host::ValueToText(value)) {}

Text ErrorDescription(int32_t code, std::initializer_list<ErrorArgument> args) {
  if (code < kFirstMessageCode) return host::StandardDescription(code);
  // Code 8001 loads string 101. An empty result falls back to the host's text, and the arguments
  // are then ignored.
  Text text = host::LoadStringResource(static_cast<UINT>(code - kMessageIdOffset));
  if (text.empty()) return host::StandardDescription(code);
  int32_t k = 1;
  for (const ErrorArgument& arg : args) {
    Text placeholder = OLESTR("%s") + Decimal(k++);
    text = host::ReplaceAll(text, placeholder, arg.Str());
  }
  return text;
}

void RaiseError(int32_t code, TextView source, std::initializer_list<ErrorArgument> args) {
  host::Raise(ErrorNumber(code), source, ErrorDescription(code, args));
}

}  // namespace kestrow
