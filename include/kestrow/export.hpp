// KESTROW_API marks what the shared library exports: everything else in it is hidden. A program
// that links the static library may define KESTROW_STATIC, which leaves the mark empty.
#pragma once

#if defined(KESTROW_STATIC)
#define KESTROW_API
#elif defined(__GNUC__) || defined(__clang__)
#define KESTROW_API __attribute__((visibility("default")))
#else
#define KESTROW_API
#endif
