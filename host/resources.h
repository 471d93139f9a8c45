// String resources of the library.
#pragma once

#include "host/text_types.h"

namespace kestrow::host {

// The string resource with this identifier; empty when there is none.
Text LoadStringResource(UINT id);

}  // namespace kestrow::host
