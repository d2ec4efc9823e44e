#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "base/report.h"
#include "parse/ast.h"

namespace vesk::parse {

// How deeply blocks, expressions, style literals and types may nest. Every
// later stage recurses over the tree, so the bound keeps them all far inside
// the default stack.
inline constexpr std::size_t kMaxNestingDepth = 256;

// Parses the analysed text into a Module, or into one error report that
// carries the LexError or ParseError (recoverable with Report::get).
std::expected<Module, Report> parse_source(std::string_view text);

}  // namespace vesk::parse
