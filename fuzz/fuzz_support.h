// What every fuzz target checks besides crashes, hangs and leaks: an input may not make the
// decoder hold more memory at once than a small multiple of the input's size.
#pragma once

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kestrow::fuzz {

inline size_t gLive = 0;
inline size_t gPeak = 0;
inline bool gCounting = false;

inline void OnMalloc(const volatile void*, size_t size) {
  if (!gCounting) return;
  gLive += size;
  if (gLive > gPeak) gPeak = gLive;
}

inline void OnFree(const volatile void* p) {
  if (!gCounting || p == nullptr) return;
  const size_t size = __sanitizer_get_allocated_size(const_cast<const void*>(p));
  gLive = size > gLive ? 0 : gLive - size;
}

// Counts the bytes allocated and not yet freed while it lives, and aborts when their peak
// passes kFactor times the input's size plus a fixed allowance (converters, buffers).
class MemoryBound {
 public:
  static constexpr size_t kFactor = 32;
  static constexpr size_t kAllowance = 512 * 1024;

  explicit MemoryBound(size_t inputSize) : limit_(kFactor * inputSize + kAllowance) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)installed;
    gLive = gPeak = 0;
    gCounting = true;
  }
  MemoryBound(const MemoryBound&) = delete;
  MemoryBound& operator=(const MemoryBound&) = delete;
  ~MemoryBound() {
    gCounting = false;
    if (gPeak > limit_) {
      std::fprintf(stderr, "memory bound: %zu bytes held at once, limit %zu\n", gPeak, limit_);
      std::abort();
    }
  }

 private:
  size_t limit_;
};

}  // namespace kestrow::fuzz
