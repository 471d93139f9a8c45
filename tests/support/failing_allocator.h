// An operator new that fails on request, for tests of what an operation leaves behind when memory
// runs out. A test program gets it by linking kestrow_failing_allocator, which replaces the
// program's operator new and delete.
#pragma once

#include <new>

namespace kestrow::testing {

// Allocations left before one fails; negative: none fails.
extern long gAllocationsLeft;
// When set, every allocation that may fail without throwing fails.
extern bool gFailNothrow;

// Runs op with the k-th allocation from now on failing (k = 0: the first). True when op
// completed, false when it threw std::bad_alloc; allocations succeed again either way.
template <class Op>
bool SucceedsWithAllocationFailing(long k, Op&& op) {
  gAllocationsLeft = k;
  try {
    op();
  } catch (const std::bad_alloc&) {
    gAllocationsLeft = -1;
    return false;
  }
  gAllocationsLeft = -1;
  return true;
}

}  // namespace kestrow::testing
