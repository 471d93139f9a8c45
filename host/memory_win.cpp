// Blocks of memory on Windows: plain heap memory (large pages there need a privilege that a
// component cannot count on).
#include <new>

#include "host/memory.h"

namespace kestrow::host {

void* AllocateBlock(size_t bytes) noexcept { return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow); }

void FreeBlock(void* block, size_t) noexcept { ::operator delete(block); }

}  // namespace kestrow::host
