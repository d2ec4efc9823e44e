/*
 * Reads Ondrel UI elements out of the syntax tree. module_ui_roots scans the top-level cell,
 * layout and render bodies with collect_ui_nodes. That function turns expression statements and a
 * block's tail into elements through expr_to_ui_node, and it flattens nested render bodies into
 * the same list. expr_to_ui_node makes a qualifying call's arguments into text attributes and its
 * trailing block into more attributes and children, recursing for nested calls. node_int_attr
 * later reads those texts back as numbers.
 */
#include "plugin-ui/ui_node.h"

#include <array>

namespace vesk::ui {

namespace {

using namespace parse;

// The kinds that are elements even without a trailing block.
constexpr std::array<std::string_view, 5> kElementKinds = {"App", "VStack", "HStack", "Button",
                                                           "Text"};

bool is_element_kind(std::string_view name) {
  for (std::string_view kind : kElementKinds) {
    if (kind == name) return true;
  }
  return false;
}

// A named argument and a property line give attributes alike.
void append_named_attr(std::vector<UiAttr>& attrs, const std::string& name, const Expr& value) {
  // A style literal yields its literal fields as separate attributes, but only under the name
  // style; under any other name it adds nothing.
  if (const auto* style = std::get_if<StyleLit>(&value.node)) {
    if (name == "style") {
      for (UiAttr& a : style_literal_attrs(style->fields)) attrs.push_back(std::move(a));
    }
    return;
  }
  if (std::holds_alternative<BlockExpr>(value.node)) {
    // A block value is kept as placeholder text, so the key still appears but never parses as a
    // number.
    attrs.push_back({name, "<callback>", value.span()});
    return;
  }
  // Any other non-literal value is dropped.
  if (auto text = literal_attr_text(value)) attrs.push_back({name, std::move(*text), value.span()});
}

void append_node(std::vector<UiNode>& nodes, const Expr& expr) {
  if (auto node = expr_to_ui_node(expr)) nodes.push_back(std::move(*node));
}

void append_all(std::vector<UiNode>& nodes, std::vector<UiNode> more) {
  // When the target is empty, the whole vector is moved in; otherwise the new nodes are appended
  // in order.
  if (nodes.empty()) {
    nodes = std::move(more);
    return;
  }
  for (UiNode& n : more) nodes.push_back(std::move(n));
}

// An optional sign, then decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign or empty text is rejected.
  if (text.empty()) return std::nullopt;
  // Accumulated towards the sign, so the most negative value fits too.
  std::int64_t value = 0;
  for (char ch : text) {
    // Any non-digit, including a space or a second sign, rejects the whole text.
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::int64_t digit = ch - '0';
    if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
    // For '-12' this gives 0*10-1=-1, then -1*10-2=-12; any step that leaves the int64 range
    // fails.
    const bool overflow = negative ? __builtin_sub_overflow(value, digit, &value)
                                   : __builtin_add_overflow(value, digit, &value);
    if (overflow) return std::nullopt;
  }
  return value;
}

}  // namespace

bool has_ondrel_import(std::span<const Stmt> stmts) {
  for (const Stmt& s : stmts) {
    const auto* import = std::get_if<Import>(&s.node);
    if (import == nullptr || import->path.empty()) continue;
    const auto& path = import->path;
    // Any path ending in vesk_ondrel counts, whatever comes before it; the two-part form must
    // match exactly, so a::vesk::ondrel does not count.
    if (path.back().name == "vesk_ondrel") return true;
    if (path.size() == 2 && path[0].name == "vesk" && path[1].name == "ondrel") return true;
  }
  return false;
}

std::vector<UiNode> module_ui_roots(const Module& module) {
  std::vector<UiNode> roots;
  for (const Stmt& s : module.stmts) {
    if (const auto* cell = std::get_if<Cell>(&s.node)) {
      append_all(roots, collect_ui_nodes(cell->body));
    } else if (const auto* layout = std::get_if<Layout>(&s.node)) {
      append_all(roots, collect_ui_nodes(layout->body));
    } else if (const auto* render = std::get_if<Render>(&s.node)) {
      append_all(roots, collect_ui_nodes(render->body));
    }
  }
  return roots;
}

std::vector<UiNode> collect_ui_nodes(const Block& block) {
  std::vector<UiNode> nodes;
  for (const Stmt& s : block.stmts) {
    if (const auto* render = std::get_if<Render>(&s.node)) {
      append_all(nodes, collect_ui_nodes(render->body));
    } else if (const auto* stmt = std::get_if<ExprStmt>(&s.node)) {
      append_node(nodes, stmt->expr);
    }
  }
  if (block.tail) append_node(nodes, *block.tail);
  return nodes;
}

std::optional<UiNode> expr_to_ui_node(const Expr& expr) {
  const auto* call = std::get_if<Call>(&expr.node);
  if (call == nullptr) return std::nullopt;
  const auto* callee = std::get_if<IdentExpr>(&call->callee->node);
  if (callee == nullptr) return std::nullopt;
  // Without a trailing block, only the five known kinds are elements. With one, any call of a
  // plain name is an element, so Card(...) with a block counts and Card(...) without one does not.
  if (!call->trailing && !is_element_kind(callee->name)) return std::nullopt;

  UiNode node{callee->name, {}, {}, call->span};
  for (std::size_t position = 0; position < call->args.size(); ++position) {
    const CallArg& arg = call->args[position];
    if (const auto* named = std::get_if<NamedArg>(&arg)) {
      append_named_attr(node.attrs, named->name, named->value);
    } else {
      const Expr& value = std::get<PositionalArg>(arg).value;
      if (auto text = literal_attr_text(value)) {
        // Positional literals are keyed by argument index, so Text("hi") gives _0="hi". The index
        // counts named arguments too, so positional keys can skip numbers.
        node.attrs.push_back({"_" + std::to_string(position), std::move(*text), value.span()});
      }
    }
  }
  // Without a body, the element has no children.
  if (!call->trailing) return node;

  const Block& body = *call->trailing;
  // Property lines become attributes after the named arguments, and expression statements become
  // children; other statements are ignored.
  for (const Stmt& s : body.stmts) {
    if (const auto* render = std::get_if<Render>(&s.node)) {
      append_all(node.children, collect_ui_nodes(render->body));
    } else if (const auto* property = std::get_if<Property>(&s.node)) {
      append_named_attr(node.attrs, property->name, property->value);
    } else if (const auto* stmt = std::get_if<ExprStmt>(&s.node)) {
      append_node(node.children, stmt->expr);
    }
  }
  // The tail expression becomes the last child.
  if (body.tail) append_node(node.children, *body.tail);
  return node;
}

std::optional<std::pair<std::int64_t, Span>> node_int_attr(const UiNode& node,
                                                           std::string_view key) {
  for (const UiAttr& attr : node.attrs) {
    if (attr.key != key) continue;
    // Only the first attribute of the key counts, readable or not.
    auto value = parse_decimal_i64(attr.value);
    // For padding='abc' followed by padding='8', the result is none, not 8.
    if (!value) return std::nullopt;
    return std::pair{*value, attr.span};
  }
  return std::nullopt;
}

std::optional<std::string> literal_attr_text(const Expr& expr) {
  // Integers are rendered in decimal, so node_int_attr can parse them back.
  if (const auto* n = std::get_if<IntLit>(&expr.node)) return std::to_string(n->value);
  if (const auto* s = std::get_if<StrLit>(&expr.node)) return s->value;
  return std::nullopt;
}

std::vector<UiAttr> style_literal_attrs(std::span<const StyleField> fields) {
  std::vector<UiAttr> attrs;
  for (const StyleField& f : fields) {
    if (auto text = literal_attr_text(f.value)) attrs.push_back({f.name, std::move(*text), f.value.span()});
  }
  return attrs;
}

}  // namespace vesk::ui
