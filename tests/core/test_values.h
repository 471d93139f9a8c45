// Small helpers for building arguments and checking raised errors in the collection tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "host/error.h"
#include "host/variant.h"

namespace kestrow::testing {

inline Text T(const char* utf8) { return FromUtf8(utf8); }
inline host::Variant S(const char* utf8) { return host::Variant::String(FromUtf8(utf8)); }
inline host::Variant L(int32_t n) { return host::Variant::Long(n); }
inline host::Variant D(double d) { return host::Variant::Double(d); }
inline host::Variant B(bool b) { return host::Variant::Boolean(b); }
inline host::Variant Empty() { return host::Variant(); }
inline host::Variant Null() { return host::Variant::Null(); }
inline host::Variant Missing() { return host::Variant::Missing(); }

// The text of a string value, as UTF-8 for readable failures.
inline std::string Str(const host::Variant& v) {
  return v.Type() == VT_BSTR ? ToUtf8(host::Bstr::View(v->bstrVal)) : "<not a string>";
}
inline std::string Str(const host::Bstr& s) { return ToUtf8(s.View()); }

// Runs body, which must raise the collection error code from source; returns its description.
template <class Body>
std::string RaisedDescription(Body&& body, int32_t code, const OLECHAR* source = kSourceKestrow) {
  try {
    body();
  } catch (const host::Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber(code)) << "description: " << ToUtf8(e.Description());
    EXPECT_EQ(ToUtf8(e.Source()), ToUtf8(source));
    return ToUtf8(e.Description());
  }
  ADD_FAILURE() << "no error raised, expected " << code;
  return std::string();
}

}  // namespace kestrow::testing
