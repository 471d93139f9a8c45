// The consumer's own header, under a name that the library's tree also has (core/errors.h): the
// installed headers must not find it.
#pragma once

namespace plugin {
inline constexpr int kErrorCount = 3;
}  // namespace plugin
