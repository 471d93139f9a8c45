/*
 * Gives the local time of day in seconds, fraction included, or 0 when the conversion to local
 * time fails.
 */
#include <time.h>

#include "query/random.h"

namespace kestrow::query {

float SecondsSinceMidnight() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) return 0;
  return static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + now.tv_nsec / 1e9);
}

}  // namespace kestrow::query
