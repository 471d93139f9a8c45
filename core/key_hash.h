// Hashing of folded keys: the store's, and the names of a property bag.
#pragma once

#include <cstdint>

#include "host/text_types.h"

namespace kestrow::core {

// A 64-bit hash over every code unit of a folded key: eight bytes at a time through a
// multiply-xor mix, the length folded in, and a final avalanche. Seeded once per process so
// that crafted keys cannot be aimed at one bucket.
uint64_t HashKey(TextView foldedKey) noexcept;

}  // namespace kestrow::core
