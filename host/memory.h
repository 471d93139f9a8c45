// Blocks of memory for the store's large tables. On Linux a block of 2 MB or more comes aligned
// to 2 MB and is offered to the kernel for transparent huge pages: a lookup that lands anywhere
// in a table of many megabytes then misses the TLB far less often. Elsewhere, and for smaller
// blocks, it is plain heap memory. Allocation goes through operator new (nothrow), so that it
// fails where the rest of the program's allocations would.
#pragma once

#include <cstddef>

namespace kestrow::host {

// The size from which a block is given huge pages where the platform has them.
inline constexpr size_t kHugePageSize = size_t{2} << 20;

// Uninitialised memory for bytes (at least 1), aligned for any type; nullptr when there is none.
void* AllocateBlock(size_t bytes) noexcept;
// Gives back a block from AllocateBlock, with the size it was asked for.
void FreeBlock(void* block, size_t bytes) noexcept;

// Owns a block of AllocateBlock: the deleter of a std::unique_ptr, holding the block's size.
struct BlockDeleter {
  size_t bytes = 0;
  void operator()(void* block) const noexcept { FreeBlock(block, bytes); }
};

}  // namespace kestrow::host
