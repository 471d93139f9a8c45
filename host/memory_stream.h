// What every memory stream of the library shares, the platform's stand-in on Linux and the view
// over a bag's bytes alike: the largest size and where a Seek lands. Header only, so that the
// platform layer's stream uses it as well as the code above the platform.
#pragma once

#include <cstdint>
#include <limits>

#include "host/platform.h"

namespace kestrow::host {

// The largest stream: what a 32-bit count of bytes can address, as the system's memory streams.
inline constexpr uint64_t kMaxMemoryStreamSize = std::numeric_limits<uint32_t>::max();

// IStream::Seek of a stream of size bytes standing at position: the new position into *landed;
// STG_E_INVALIDFUNCTION, with *landed untouched, for an unknown origin or a position before the
// start or past the largest size.
inline HRESULT SeekedPosition(LARGE_INTEGER move, DWORD origin, uint64_t position, uint64_t size,
                              uint64_t* landed) noexcept {
  int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<int64_t>(position);
      break;
    case STREAM_SEEK_END:
      base = static_cast<int64_t>(size);
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  if ((move.QuadPart < 0 && -move.QuadPart > base) ||
      (move.QuadPart > 0 && static_cast<uint64_t>(move.QuadPart) > kMaxMemoryStreamSize - static_cast<uint64_t>(base)))
    return STG_E_INVALIDFUNCTION;
  *landed = static_cast<uint64_t>(base + move.QuadPart);
  return S_OK;
}

}  // namespace kestrow::host
