// The standard enumerator over a walker.
#pragma once

#include <cstdint>

#include "host/platform.h"

namespace kestrow::enumeration {

// The enumerator status for an error number raised by a walker: 0 and 1 as they are, a status
// code (negative) unchanged, any other number in the host's own range, n | 0x800A0000.
HRESULT ErrorToStatus(int32_t number) noexcept;

}  // namespace kestrow::enumeration
