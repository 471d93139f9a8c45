/*
 * Hashes a key's raw characters, eight bytes at a time, from a seed drawn once per process. Equal
 * keys hash alike within a run but not across runs, so a hash must not be stored. Case counts: a
 * caller that ignores it must fold keys first.
 */
#include "core/key_hash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace kestrow::core {

namespace {

constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kMul3 = 0xFF51AFD7ED558CCDull;
constexpr uint64_t kMul4 = 0xC4CEB9FE1A85EC53ull;

uint64_t ProcessSeed() noexcept {
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // The clock alone still varies from run to run.
  }
  return seed * kMul1;
}

const uint64_t gSeed = ProcessSeed();

inline uint64_t Mix(uint64_t h, uint64_t word) noexcept {
  word *= kMul2;
  word ^= word >> 31;
  h ^= word;
  // The rotation makes the result depend on the order of the words.
  h = (h << 27) | (h >> 37);
  return h * kMul1 + 0x52DCE729u;
}

inline uint64_t Avalanche(uint64_t h) noexcept {
  h ^= h >> 33;
  h *= kMul3;
  h ^= h >> 33;
  h *= kMul4;
  h ^= h >> 33;
  return h;
}

}  // namespace

uint64_t HashKey(TextView key) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  size_t left = key.size() * sizeof(OLECHAR);
  uint64_t h = gSeed ^ (static_cast<uint64_t>(left) * kMul2);
  for (; left >= 8; left -= 8, bytes += 8) {
    uint64_t word;
    // memcpy because the characters need not be aligned for a 64-bit read.
    std::memcpy(&word, bytes, 8);
    h = Mix(h, word);
  }
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, left);
    // At most seven bytes remain, so on a little-endian machine the top byte is free to hold their
    // count.
    h = Mix(h, word ^ (uint64_t{left} << 56));
  }
  return Avalanche(h);
}

}  // namespace kestrow::core
