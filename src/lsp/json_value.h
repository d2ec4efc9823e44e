#pragma once

// Reading JSON from the client: a parser that keeps every member of an object
// (so a field given twice can be refused), and the texts of decoding errors.

#include <expected>
#include <string>
#include <string_view>

#include "lsp/protocol.h"

namespace vesk::lsp {

// Parses one JSON text. Objects keep their members in order, repeated keys
// included; lookups by name find the first. The error text says what is wrong.
std::expected<Json, std::string> parse_json(std::string_view text);

// How a decoding error names a value it did not expect: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"",
// "sequence", "map".
std::string describe_value(const Json& value);

// "invalid type: {described value}, expected {expected}".
std::string invalid_type(const Json& value, std::string_view expected);

// The member `name` of `object`: null when absent, an error
// "duplicate field `name`" when it occurs more than once.
std::expected<const Json*, std::string> find_member(const Json& object, std::string_view name);

// Like find_member, but a missing member is the error "missing field `name`".
std::expected<const Json*, std::string> require_member(const Json& object, std::string_view name);

}  // namespace vesk::lsp
