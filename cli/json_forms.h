// The JSON forms of the fields of a collection file that export writes and import reads.
// JSON_FORMAT.md in this folder describes them.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/settings.h"

namespace kestrow::cli {

inline constexpr const char* kJsonFormat = "kestrow-collection";
inline constexpr int kJsonVersion = 1;

// The form of one element of a fixed-size type, from its bytes as the file holds them: a
// number, true or false, a string (Currency, Decimal) or {"bits": ...} (a float that is no
// number).
void AppendElementForm(std::string& out, uint16_t type, const uint8_t* data);
// The bytes of such an element; false, with why, for a form that does not fit the type.
bool ParseElementForm(const nlohmann::json& form, uint16_t type, uint8_t* data, std::string& why);

// A JSON value for a message: scalars as JSON (cut when long), arrays and objects by their kind
// and size only, so that nesting of any depth costs nothing.
std::string Summary(const nlohmann::json& j);

// The member of the header's object for a size: its name with a small first letter
// (hashSize).
std::string JsonName(const core::SettingField& f);

// A 16-bit Boolean: false, true, or the number of any other bits.
void AppendBoolean(std::string& out, int16_t b);
bool ParseBoolean(const nlohmann::json& form, int16_t& b);

}  // namespace kestrow::cli
