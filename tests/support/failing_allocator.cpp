/*
 * Replaces the program's operator new and delete with malloc and free, routing each new through
 * one function that can be told to fail.
 */
#include "failing_allocator.h"

#include <cstdlib>

namespace kestrow::testing {

long gAllocationsLeft = -1;
bool gFailNothrow = false;

namespace {

void* Allocate(std::size_t n, bool nothrow) {
  // With 2 left, two allocations pass and the third fails, leaving -1, so later ones pass again. A
  // failure through gFailNothrow does not use up the count.
  if ((nothrow && gFailNothrow) || (gAllocationsLeft >= 0 && gAllocationsLeft-- == 0)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like exhausted memory.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace
}  // namespace kestrow::testing

void* operator new(std::size_t n) { return kestrow::testing::Allocate(n, false); }
void* operator new[](std::size_t n) { return kestrow::testing::Allocate(n, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return kestrow::testing::Allocate(n, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return kestrow::testing::Allocate(n, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
