// Hashing of folded keys and their reduction to a bucket.
#pragma once

#include <cstdint>

#include "host/text_types.h"

namespace kestrow::core {

// A 64-bit hash over every code unit of a folded key: eight bytes at a time through a
// multiply-xor mix, the length folded in, and a final avalanche. Seeded once per process so
// that crafted keys cannot be aimed at one bucket.
uint64_t HashKey(TextView foldedKey) noexcept;

// Maps a hash onto 0..buckets-1 by the high half of hash * buckets, which spreads a 64-bit hash
// evenly over any bucket count (no modulo bias worth the name).
inline uint32_t BucketOf(uint64_t hash, uint32_t buckets) noexcept {
  // High 64 bits of the 64 x 32 bit product, without a 128-bit type.
  const uint64_t lo = (hash & 0xFFFFFFFFu) * buckets;
  const uint64_t hi = (hash >> 32) * buckets;
  return static_cast<uint32_t>((hi + (lo >> 32)) >> 32);
}

}  // namespace kestrow::core
