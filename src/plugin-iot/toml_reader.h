#pragma once

// The TOML reader as the project file and the register manifest use it.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace vesk::iot {

// The deepest nesting of tables and arrays a document may spell out with
// dotted keys, table headers and inline values together: one level per part
// of a table header, per part of a key but its last, and per inline table or
// array. (The reader on its own also counts a number, string or other plain
// value inside them, so at most 255 nested inline tables or arrays can hold
// one.)
inline constexpr std::size_t kMaxTomlDepth = 256;

// The whole document as a generic table, or the reader's error text (its
// description, then the line and column). The reader recurses once per level
// of nesting and caps only nested values, so a long dotted key or table
// header would overflow the stack; such a text is refused before parsing
// with an error of the same form.
std::expected<toml::table, std::string> read_toml(std::string_view text);

}  // namespace vesk::iot
