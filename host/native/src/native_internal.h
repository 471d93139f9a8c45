// Helpers shared by the stand-in implementations.
#pragma once

#include <oleauto.h>

namespace kestrow_native {

// True for the type codes that a VARIANT may carry (scalars, arrays and references of them).
bool IsValidVariantType(VARTYPE vt);

}  // namespace kestrow_native
