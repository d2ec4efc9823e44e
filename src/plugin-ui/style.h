#pragma once

// The style pass: corner radius within 0..64, padding within 0..128, and a
// foreground colour that contrasts with its background by at least 4.5:1.

#include <cstdint>
#include <optional>
#include <string_view>

#include <z3++.h>

#include "parse/ast.h"
#include "plugin-ui/ui_node.h"
#include "verify/verify_error.h"

namespace vesk::ui {

inline constexpr std::int64_t kRadiusMax = 64;
inline constexpr std::int64_t kPaddingMax = 128;

// Checks every UI element of the module, roots in order; the first broken
// rule is the error. Does nothing without the Ondrel import. Here and in
// check_node_style the context is not used: every rule is decided on its
// numerals (below), so no solver is made.
std::optional<verify::VerifyError> ui_style_pass(const parse::Module& module, z3::context& ctx);

// The rules of one element (radius, padding, contrast), then those of its
// children in order.
std::optional<verify::VerifyError> check_node_style(const UiNode& node, z3::context& ctx);

// The relative brightness of a named colour, in thousandths; none for a
// name outside the table (names are case-sensitive).
std::optional<std::int64_t> named_colour_brightness(std::string_view colour);

// The rules' decisions. Each one is a question about two or three numerals,
// so it is answered here rather than by a solver; the answers are the
// solver's (the tests hold them against it).
bool style_value_within(std::int64_t value, std::int64_t lo, std::int64_t hi);
// 10 * (lighter + 50) >= 45 * (darker + 50): a ratio of at least 4.5:1.
bool colours_contrast(std::int64_t fg_brightness, std::int64_t bg_brightness);

}  // namespace vesk::ui
