#pragma once

// UI elements as the Ondrel checks see them: certain calls of a module read
// as a tree of elements with text attributes. Pure functions of the syntax
// tree; no solver is involved.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/span.h"
#include "parse/ast.h"

namespace vesk::ui {

// One attribute of an element. Values are kept as text, whatever the
// literal was.
struct UiAttr {
  std::string key;
  std::string value;
  Span span;  // the expression that gave the value
};

// One UI element: its kind, its attributes in source order (keys may
// repeat), its child elements and the span of its call (trailing block
// included).
struct UiNode {
  std::string name;
  std::vector<UiAttr> attrs;
  std::vector<UiNode> children;
  Span span;
};

// True when a top-level statement imports the Ondrel module (a path ending
// in vesk_ondrel, or exactly vesk::ondrel). Imports inside bodies do not
// count.
bool has_ondrel_import(std::span<const parse::Stmt> stmts);

// The elements of the module's cell, layout and render bodies, in source
// order: the roots both Ondrel passes check.
std::vector<UiNode> module_ui_roots(const parse::Module& module);

// The elements a block gives: its expression statements, its nested render
// bodies and its yield value.
std::vector<UiNode> collect_ui_nodes(const parse::Block& block);

// The element an expression stands for, if any: a call of a plain name that
// is one of the known kinds or has a trailing block.
std::optional<UiNode> expr_to_ui_node(const parse::Expr& expr);

// The first attribute named `key`, read as a signed 64-bit decimal number
// (optional sign, digits only); none when it is absent or is no such number.
std::optional<std::pair<std::int64_t, Span>> node_int_attr(const UiNode& node,
                                                           std::string_view key);

// The text of an integer or string literal; none for any other expression.
std::optional<std::string> literal_attr_text(const parse::Expr& expr);

// The attributes of a style literal's fields whose values are literals.
std::vector<UiAttr> style_literal_attrs(std::span<const parse::StyleField> fields);

}  // namespace vesk::ui
