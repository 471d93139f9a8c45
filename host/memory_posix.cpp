// Blocks of memory on Linux: from 2 MB on, 2 MB aligned and advised for transparent huge pages.
#include <sys/mman.h>

#include <new>

#include "host/memory.h"

namespace kestrow::host {

namespace {

constexpr std::align_val_t kHugeAlignment{kHugePageSize};

}  // namespace

void* AllocateBlock(size_t bytes) noexcept {
  if (bytes < kHugePageSize) return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
  void* block = ::operator new(bytes, kHugeAlignment, std::nothrow);
  // Advice only: where the kernel has no huge pages to give (or they are switched off), the
  // block works all the same.
  if (block != nullptr) madvise(block, bytes & ~(kHugePageSize - 1), MADV_HUGEPAGE);
  return block;
}

void FreeBlock(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kHugePageSize) {
    ::operator delete(block);
  } else {
    ::operator delete(block, kHugeAlignment);
  }
}

}  // namespace kestrow::host
