/*
 * Routes the global operator new and delete forms through malloc-based helpers that can be told to
 * fail. Plain and aligned requests share one countdown, so a test's k-th allocation may be of
 * either kind. Each delete form must release with the counterpart of what its matching new used.
 */
#include "failing_allocator.h"

#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace kestrow::testing {

long gAllocationsLeft = -1;
bool gFailNothrow = false;

namespace {

void* Allocate(std::size_t n, bool nothrow) {
  // The count is tested before it is decremented: from 2, two allocations succeed, the third fails
  // and leaves -1, which turns the countdown off. A failure forced by gFailNothrow short-circuits
  // and uses up no count.
  if ((nothrow && gFailNothrow) || (gAllocationsLeft >= 0 && gAllocationsLeft-- == 0)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
  // for one byte.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

// The same for memory with an alignment beyond the default (the host's large blocks).
void* AllocateAligned(std::size_t n, std::align_val_t alignment, bool nothrow) {
  if ((nothrow && gFailNothrow) || (gAllocationsLeft >= 0 && gAllocationsLeft-- == 0)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  const auto align = static_cast<std::size_t>(alignment);
#ifdef _WIN32
  void* p = _aligned_malloc(n == 0 ? 1 : n, align);
#else
  // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 100 bytes
  // at alignment 64 become 128.
  void* p = std::aligned_alloc(align, (n + align - 1) / align * align);
#endif
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

// Memory from _aligned_malloc must go back through _aligned_free, while aligned_alloc pairs with
// plain free.
void FreeAligned(void* p) noexcept {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace
}  // namespace kestrow::testing

void* operator new(std::size_t n) { return kestrow::testing::Allocate(n, false); }
void* operator new[](std::size_t n) { return kestrow::testing::Allocate(n, false); }
// Passing true matters here: an exception leaving a noexcept function would end the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return kestrow::testing::Allocate(n, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return kestrow::testing::Allocate(n, true); }
void* operator new(std::size_t n, std::align_val_t a) { return kestrow::testing::AllocateAligned(n, a, false); }
void* operator new[](std::size_t n, std::align_val_t a) { return kestrow::testing::AllocateAligned(n, a, false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return kestrow::testing::AllocateAligned(n, a, true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return kestrow::testing::AllocateAligned(n, a, true);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { kestrow::testing::FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kestrow::testing::FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { kestrow::testing::FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { kestrow::testing::FreeAligned(p); }
