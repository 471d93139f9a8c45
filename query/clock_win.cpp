/*
 * Gives the local time of day in seconds, milliseconds included: 01:02:03.500 gives 3723.5.
 */
#include <windows.h>

#include "query/random.h"

namespace kestrow::query {

float SecondsSinceMidnight() noexcept {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return static_cast<float>(now.wHour * 3600 + now.wMinute * 60 + now.wSecond + now.wMilliseconds / 1000.0);
}

}  // namespace kestrow::query
