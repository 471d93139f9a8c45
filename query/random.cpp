#include "query/random.h"

#include <bit>
#include <cmath>

namespace kestrow::query {

namespace {

// splitmix64: small, fast and uniform enough for choosing pivots.
struct Generator {
  uint64_t state = 0;
  bool seeded = false;

  uint64_t Next() noexcept {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

thread_local Generator tlsGenerator;

Generator& ThisThread() noexcept {
  if (!tlsGenerator.seeded) SeedRandom(SecondsSinceMidnight());
  return tlsGenerator;
}

}  // namespace

void SeedRandom(float seed) noexcept {
  tlsGenerator.state = std::bit_cast<uint32_t>(seed);
  tlsGenerator.seeded = true;
}

float NextRandom() noexcept {
  // The top 24 bits: every value is exact in single precision, and 1 is never reached.
  return static_cast<float>(ThisThread().Next() >> 40) * 0x1p-24f;
}

int32_t RandomBetween(int32_t low, int32_t high) noexcept {
  const double r = NextRandom();
  return static_cast<int32_t>(std::floor(r * (static_cast<double>(high) - low + 1) + low));
}

}  // namespace kestrow::query
