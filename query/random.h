// Pseudo-random numbers for the sort engine's pivots: one generator per thread, seeded from the
// time of day when the thread first draws from it, so the sequence differs from run to run.
#pragma once

#include <cstdint>

namespace kestrow::query {

// A uniform single-precision value in [0, 1).
float NextRandom() noexcept;

// Restarts this thread's sequence from seed.
void SeedRandom(float seed) noexcept;

// A pseudo-random integer in low..high inclusive (low <= high): the floor of
// NextRandom() x (high - low + 1) + low, computed in double precision.
int32_t RandomBetween(int32_t low, int32_t high) noexcept;

// The local time of day as seconds since midnight, fraction included.
float SecondsSinceMidnight() noexcept;

}  // namespace kestrow::query
