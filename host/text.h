// Text services of the host: locale case mapping and comparison, replacement, code pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/text_types.h"

namespace kestrow::host {

// How two strings compare: by UTF-16 code units, or without regard to case in the current locale.
enum class CompareMethod : int32_t { Binary = 0, Text = 1 };

// Upper-cases text by the current locale, one code point to one (the length is kept).
Text UpperCase(TextView text);

// -1, 0 or +1 as a sorts before, equal to or after b.
int Compare(TextView a, TextView b, CompareMethod method);

// The collation key of text for the Text compare method: comparing the keys of two texts byte by
// byte as unsigned numbers (a key that is the start of the other first) gives what Compare gives
// for the texts. Writes the key into buffer when it has room and returns its length either way.
size_t SortKey(TextView text, uint8_t* buffer, size_t capacity);

// text with every non-overlapping occurrence of find, from the start, replaced; an empty find
// leaves the text unchanged.
Text ReplaceAll(TextView text, TextView find, TextView replacement);

// The ANSI code page used for text in collection files; 1252 unless changed.
uint32_t AnsiCodePage() noexcept;
// Raises error 5 for a code page that this build cannot convert.
void SetAnsiCodePage(uint32_t codePage);

// Text to and from a code page. Characters the code page lacks become '?'; bytes that do not
// decode become U+FFFD.
std::string ToCodePage(TextView text, uint32_t codePage);
Text FromCodePage(std::string_view bytes, uint32_t codePage);

}  // namespace kestrow::host
