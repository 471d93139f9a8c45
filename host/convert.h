// The host's conversions of values: to text, to numbers, and the numeric test.
#pragma once

#include "host/platform.h"

#include <cstdint>

#include "host/text_types.h"
#include "host/variant.h"

namespace kestrow::host {

// The text form of a value as the host's string conversion makes it: numbers, dates and
// Currency in the current locale's standard form, Booleans as "True"/"False", Empty as "",
// a string unchanged, a one-dimensional Byte array as the string of exactly its bytes (two to
// a code unit: {41 00 42 00} is "AB"; an odd last byte makes no code unit), an object through
// its default member (dispatch identifier 0). Null, errors, other arrays and objects without a
// default member raise the host's error (13 for the first three); so does a Byte array of no
// dimensions or of several (5, as the platform's conversion refuses it). Every conversion of a
// value to text goes through here: keys, Find, sorting (which gives no array a text form), the
// string collection's Load, property bags and general view.
Text ValueToText(const VARIANT& v);

// The value itself, with references followed and an object replaced by its default value (which
// runs the object's code; its errors reach the caller as the object raised them).
Variant PlainValue(const VARIANT& v);

// True when the value, references followed, is an object: converting it runs client code.
bool IsObject(const VARIANT& v) noexcept;

// The host's numeric test: numbers, Booleans and Empty are numeric; a string is numeric when it
// reads as a number in the current locale; an object is tested through its default member.
bool IsNumeric(const VARIANT& v) noexcept;

// The value as a 32-bit integer, rounded to the nearest with halves to the even neighbour;
// raises type mismatch (13) or overflow (6) as the host does.
int32_t ToLong(const VARIANT& v);

// The value as a double; raises type mismatch (13) or overflow (6) as the host does.
double ToDouble(const VARIANT& v);

}  // namespace kestrow::host
