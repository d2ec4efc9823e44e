/*
 * Checks each UI element of an Ondrel module for radius and padding bounds and for contrast
 * between foreground and background colours, stopping at the first failure. ui_style_pass gathers
 * the roots and hands each to check_node_style, which runs the three rules on a node before
 * recursing into its children, depth first. Integer attributes are read through node_int_attr.
 * Colours are looked up by exact name in a fixed brightness table, and a pair with either name
 * unknown passes.
 */
#include "plugin-ui/style.h"

#include <algorithm>
#include <array>
#include <utility>

#include "plugin-ui/ui_error.h"

namespace vesk::ui {

namespace {

constexpr std::array<std::pair<std::string_view, std::int64_t>, 6> kColours = {{
    {"Red", 212},
    {"Blue", 72},
    {"Gold", 815},
    {"Black", 0},
    {"White", 1000},
    {"Green", 715},
}};

const UiAttr* first_attr(const UiNode& node, std::string_view key) {
  for (const UiAttr& a : node.attrs) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

std::optional<verify::VerifyError> check_bounds(const UiNode& node, std::string_view key,
                                                std::int64_t hi, std::string_view message) {
  auto value = node_int_attr(node, key);
  // An absent or unreadable attribute passes: radius=70 fails against 0..64, while radius=abc is
  // not checked at all. Both the note and the error point at the value's span.
  if (!value || style_value_within(value->first, 0, hi)) return std::nullopt;
  return ui_error(std::string(message), std::string(key) + " out of bounds", value->second,
                  value->second);
}

std::optional<verify::VerifyError> check_contrast(const UiNode& node) {
  const UiAttr* fg = first_attr(node, "fg");
  const UiAttr* bg = first_attr(node, "bg");
  // Only the first fg and the first bg count, and a node missing either skips the rule.
  if (fg == nullptr || bg == nullptr) return std::nullopt;
  auto a = named_colour_brightness(fg->value);
  auto b = named_colour_brightness(bg->value);
  // Unknown names skip the rule too, so fg='Pink' passes on any bg.
  if (!a || !b || colours_contrast(*a, *b)) return std::nullopt;
  return ui_error("Ondrel Style: insufficient contrast between fg='" + fg->value + "' and bg='" +
                      bg->value + "' (requires >= 4.5:1)",
                  "increase contrast between text and background", fg->span, fg->span);
}

}  // namespace

std::optional<verify::VerifyError> ui_style_pass(const parse::Module& module, z3::context& ctx) {
  if (!has_ondrel_import(module.stmts)) return std::nullopt;
  for (const UiNode& root : module_ui_roots(module)) {
    if (auto e = check_node_style(root, ctx)) return e;
  }
  return std::nullopt;
}

std::optional<verify::VerifyError> check_node_style(const UiNode& node, z3::context& ctx) {
  if (auto e = check_bounds(node, "radius", kRadiusMax, "Ondrel Style: radius must be within 0..64")) {
    return e;
  }
  if (auto e = check_bounds(node, "padding", kPaddingMax,
                            "Ondrel Style: padding must be within 0..128")) {
    return e;
  }
  if (auto e = check_contrast(node)) return e;
  for (const UiNode& child : node.children) {
    if (auto e = check_node_style(child, ctx)) return e;
  }
  return std::nullopt;
}

std::optional<std::int64_t> named_colour_brightness(std::string_view colour) {
  for (const auto& [name, brightness] : kColours) {
    if (name == colour) return brightness;
  }
  return std::nullopt;
}

bool style_value_within(std::int64_t value, std::int64_t lo, std::int64_t hi) {
  return lo <= value && value <= hi;
}

bool colours_contrast(std::int64_t fg_brightness, std::int64_t bg_brightness) {
  // Wide enough for any two 64-bit values, not only the table's.
  __extension__ using Wide = __int128;
  const Wide lighter = std::max(fg_brightness, bg_brightness);
  const Wide darker = std::min(fg_brightness, bg_brightness);
  // This is the cross-multiplied form of (lighter+50)/(darker+50) >= 4.5, with no division. Gold
  // (815) on Black (0) gives 10*865=8650 >= 45*50=2250 and passes; Blue (72) on Black gives 1220 <
  // 2250 and fails.
  return 10 * (lighter + 50) >= 45 * (darker + 50);
}

}  // namespace vesk::ui
