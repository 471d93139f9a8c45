// The library's text type: UTF-16 code units, the same width on every build.
#pragma once

#include "host/platform.h"

#include <string>
#include <string_view>

namespace kestrow {

using Text = std::basic_string<OLECHAR>;
using TextView = std::basic_string_view<OLECHAR>;

// UTF-8 to UTF-16 and back, for file names, diagnostics and tests. Invalid input is replaced
// by U+FFFD; lone surrogates become U+FFFD in UTF-8.
Text FromUtf8(std::string_view utf8);
// The same into out, which has room for utf8.size() code units; returns the number written.
size_t FromUtf8Into(std::string_view utf8, OLECHAR* out) noexcept;
std::string ToUtf8(TextView text);

}  // namespace kestrow
