/*
 * Type-checks a parsed module in two passes over its top-level statements. The first pass binds
 * imports, enters type aliases and records cell and extern signatures, so a call can name a cell
 * whose body has not been checked yet. The second pass checks cell bodies, flows and the remaining
 * statements in source order, and each block gets its own scope. The Checker carries the scope
 * stacks, the alias table, the signatures and the capability graph from step to step.
 * call_signatures and val_types each run a fresh checker to extract a single table.
 */
#include "core/sema.h"

#include <utility>

#include "base/overload.h"
#include "base/panic.h"

namespace vesk::core {

namespace {

using namespace vesk::parse;

SemanticError error_at(std::string message, Span span) { return {std::move(message), span}; }

// The search runs from the innermost scope outwards, so an inner binding hides an outer one; the
// pointer is valid only until the scope maps change.
const Ty* find_value(const Checker& c, std::string_view name) {
  for (auto scope = c.scopes.rbegin(); scope != c.scopes.rend(); ++scope) {
    if (auto it = scope->find(name); it != scope->end()) return &it->second;
  }
  return nullptr;
}

// The type resolves against the aliases entered so far, so an alias can use only aliases declared
// before it; a repeated alias name replaces the older entry.
Checked<void> enter_alias(Checker& c, const TypeAlias& a) {
  auto ty = resolve_type(a.ty, c.type_aliases);
  if (!ty) return std::unexpected(std::move(ty.error()));
  c.type_aliases.insert_or_assign(a.name, std::move(*ty));
  return {};
}

// Parameters keep their written order, and the first type that fails to resolve ends the whole
// list.
Checked<std::vector<Param>> resolve_params(const Checker& c, const std::vector<ParamDecl>& params) {
  std::vector<Param> out;
  out.reserve(params.size());
  for (const auto& p : params) {
    auto ty = resolve_type(p.ty, c.type_aliases);
    if (!ty) return std::unexpected(std::move(ty.error()));
    out.push_back({p.name, std::move(*ty)});
  }
  return out;
}

// The expression's type is thrown away; only its error matters.
Checked<void> check_expr_dropped(Checker& c, const Expr& e) {
  auto ty = check_expr(c, e);
  if (!ty) return std::unexpected(std::move(ty.error()));
  return {};
}

Checked<void> check_block_dropped(Checker& c, const Block& b) {
  auto ty = check_block(c, b);
  if (!ty) return std::unexpected(std::move(ty.error()));
  return {};
}

// Pass 1: what later statements (and earlier cell bodies) may refer to.
Checked<void> declare_top_level(Checker& c, const Stmt& s) {
  // Only imports, aliases, cells and externs take effect here, the rest wait for pass 2; aliases
  // go in source order, so a signature can use only aliases written above it.
  return std::visit(
      Overload{
          [&](const Import& x) -> Checked<void> {
            check_import(c, x.path);
            return {};
          },
          [&](const TypeAlias& x) { return enter_alias(c, x); },
          [&](const Cell& x) -> Checked<void> {
            auto params = resolve_params(c, x.params);
            if (!params) return std::unexpected(std::move(params.error()));
            // The result stays unknown until the body has been checked.
            c.signatures.insert_or_assign(x.name, Signature{std::move(*params), Ty::unknown(), &x});
            return {};
          },
          [&](const Extern& x) -> Checked<void> {
            auto params = resolve_params(c, x.params);
            if (!params) return std::unexpected(std::move(params.error()));
            auto ret = resolve_type(x.ret, c.type_aliases);
            if (!ret) return std::unexpected(std::move(ret.error()));
            // An extern's return type is written out, so its signature is complete at once.
            c.signatures.insert_or_assign(x.name, Signature{std::move(*params), std::move(*ret), &x});
            return {};
          },
          [](const Val&) -> Checked<void> { return {}; },
          [](const Layout&) -> Checked<void> { return {}; },
          [](const Render&) -> Checked<void> { return {}; },
          [](const Property&) -> Checked<void> { return {}; },
          [](const Assign&) -> Checked<void> { return {}; },
          [](const If&) -> Checked<void> { return {}; },
          [](const While&) -> Checked<void> { return {}; },
          [](const Flow&) -> Checked<void> { return {}; },
          [](const ExprStmt&) -> Checked<void> { return {}; },
      },
      s.node);
}

Checked<void> check_cell_body(Checker& c, const Cell& cell) {
  push_scope(c);
  for (const auto& p : cell.params) {
    // Resolved again: the body sees every top-level alias, the signature
    // only those declared above the cell.
    auto ty = resolve_type(p.ty, c.type_aliases);
    if (!ty) return std::unexpected(std::move(ty.error()));
    // Parameters go into the scope pushed above, so a repeated parameter name fails with "already
    // defined in this scope".
    auto declared = declare_value(c, p.name, p.name_span, std::move(*ty), p.is_mut);
    if (!declared) return declared;
  }
  // The body gets its own scope inside the parameter scope; check_val still rejects a val named
  // like a parameter, because it searches every scope.
  auto body = check_block(c, cell.body);
  if (!body) return std::unexpected(std::move(body.error()));
  pop_scope(c);
  // This replaces the unknown result left by pass 1 with the body's type.
  c.signatures[cell.name].ret = std::move(*body);
  return {};
}

// The statements that are checked alike at the top level and in a block.
struct CommonStmtChecks {
  Checker& c;
  // At top level this runs a second time, after pass 1 already bound the name; check_import then
  // returns early and adds no second capability node.
  Checked<void> operator()(const Import& x) const {
    check_import(c, x.path);
    return {};
  }
  Checked<void> operator()(const Val& x) const { return check_val(c, x); }
  Checked<void> operator()(const Layout& x) const { return check_block_dropped(c, x.body); }
  Checked<void> operator()(const Render& x) const { return check_block_dropped(c, x.body); }
  Checked<void> operator()(const Property& x) const { return check_expr_dropped(c, x.value); }
  Checked<void> operator()(const Assign& x) const { return check_assign(c, x); }
  Checked<void> operator()(const If& x) const { return check_if(c, x); }
  Checked<void> operator()(const While& x) const { return check_while(c, x); }
  Checked<void> operator()(const ExprStmt& x) const { return check_expr_dropped(c, x.expr); }
};

// Pass 2: bodies and values, in source order.
Checked<void> check_top_level(Checker& c, const Stmt& s) {
  // Unlike check_block_stmt, this accepts cells and flows; aliases and externs were fully handled
  // in pass 1.
  return std::visit(Overload{
                        CommonStmtChecks{c},
                        [&](const Cell& x) { return check_cell_body(c, x); },
                        [&](const Flow& x) -> Checked<void> {
                          // The flow body sits in an extra scope around the block's own scope.
                          push_scope(c);
                          auto body = check_block(c, x.body);
                          if (!body) return std::unexpected(std::move(body.error()));
                          pop_scope(c);
                          return {};
                        },
                        [](const TypeAlias&) -> Checked<void> { return {}; },
                        [](const Extern&) -> Checked<void> { return {}; },
                    },
                    s.node);
}

// `b` only supplies the error span, so a rejected nested cell, flow or extern is reported over the
// whole enclosing block.
Checked<void> check_block_stmt(Checker& c, const Block& b, const Stmt& s) {
  return std::visit(Overload{
                        CommonStmtChecks{c},
                        [&](const TypeAlias& x) { return enter_alias(c, x); },
                        [&](const Cell&) -> Checked<void> {
                          return std::unexpected(
                              error_at("nested cell/flow blocks are not supported (yet)", b.span));
                        },
                        [&](const Flow&) -> Checked<void> {
                          return std::unexpected(
                              error_at("nested cell/flow blocks are not supported (yet)", b.span));
                        },
                        [&](const Extern&) -> Checked<void> {
                          return std::unexpected(error_at(
                              "extern cell declarations are only allowed at top-level", b.span));
                        },
                    },
                    s.node);
}

// The condition of an if or while, and a loop invariant, must be exactly
// bool; a refined bool does not count.
Checked<void> require_bool(Checker& c, const Expr& e, std::string_view what) {
  auto ty = check_expr(c, e);
  if (!ty) return std::unexpected(std::move(ty.error()));
  if (!ty->is<Ty::Bool>()) {
    return std::unexpected(
        error_at(std::string(what) + " must be bool, got " + ty_display(*ty), e.span()));
  }
  return {};
}

// Built-ins have no declaration behind them, unlike the signatures pass 1 records with the
// declaration's address; parameters keep the order in which they are listed.
Signature builtin(std::initializer_list<std::pair<const char*, Ty>> params, Ty ret) {
  Signature sig{{}, std::move(ret)};
  for (const auto& [name, ty] : params) sig.params.push_back({name, ty});
  return sig;
}

}  // namespace

// The module scope pushed here is the one pop_scope must never remove; both stacks start with one
// entry so they stay parallel.
Checker checker_new() {
  Checker c;
  c.scopes.emplace_back();
  c.mut_scopes.emplace_back();
  // One tensor type, built with no first argument and an unknown second, serves every tensor
  // parameter and result below.
  const Ty tensor = Ty::tensor(std::nullopt, Ty::unknown());
  auto& s = c.signatures;
  s.insert_or_assign("io.println", builtin({{"text", Ty::string()}}, Ty::unit()));
  s.insert_or_assign("io.load_tensor", builtin({{"path", Ty::string()}}, tensor));
  s.insert_or_assign("io.display", builtin({{"t", tensor}}, Ty::unit()));
  s.insert_or_assign("tensor.new", builtin({{"len", Ty::u32()}}, tensor));
  s.insert_or_assign("tensor.len", builtin({{"t", tensor}}, Ty::u32()));
  s.insert_or_assign("tensor.get", builtin({{"t", tensor}, {"idx", Ty::u32()}}, Ty::u32()));
  s.insert_or_assign(
      "tensor.set", builtin({{"t", tensor}, {"idx", Ty::u32()}, {"value", Ty::u32()}}, Ty::unit()));
  s.insert_or_assign("ai.load_model", builtin({{"path", Ty::string()}}, Ty::model()));
  s.insert_or_assign("ai.infer", builtin({{"model", Ty::model()}, {"input", tensor}}, tensor));
  s.insert_or_assign("compute_gradient", builtin({{"x", Ty::u32()}}, tensor));
  return c;
}

void push_scope(Checker& c) {
  c.scopes.emplace_back();
  c.mut_scopes.emplace_back();
}

void pop_scope(Checker& c) {
  // The two stacks are pushed and popped together; an empty one means broken internal state, not a
  // user error, so it panics.
  if (c.scopes.empty()) vesk::panic("scope stack");
  if (c.mut_scopes.empty()) vesk::panic("mut scope stack");
  c.scopes.pop_back();
  c.mut_scopes.pop_back();
}

std::optional<Ty> lookup_value(const Checker& c, std::string_view name) {
  if (const Ty* t = find_value(c, name)) return *t;
  return std::nullopt;
}

Checked<void> declare_value(Checker& c, std::string_view name, Span span, Ty ty, bool is_mut) {
  if (c.scopes.empty()) vesk::panic("scope stack");
  if (c.mut_scopes.empty()) vesk::panic("mut scope stack");
  auto& scope = c.scopes.back();
  // Only the innermost scope is tested here; parameters arrive directly, while check_val has
  // already searched every scope.
  if (scope.contains(name)) {
    return std::unexpected(
        error_at("val '" + std::string(name) + "' already defined in this scope", span));
  }
  scope.emplace(std::string(name), std::move(ty));
  // This innermost set matches the innermost scope because push_scope and pop_scope move both
  // stacks together.
  if (is_mut) c.mut_scopes.back().emplace(name);
  // Each declaration gets a new id from the running counter; the same name declared again in a
  // later sibling scope gets a new node, which becomes the name's latest.
  cap_add_node(c.caps, c.next_cap_id++, std::string(name));
  return {};
}

void check_import(Checker& c, const std::vector<SpannedName>& path) {
  if (path.empty()) return;
  if (c.scopes.empty()) vesk::panic("scope stack");
  const std::string& name = path.back().name;
  auto& scope = c.scopes.back();
  // When two imports end in the same segment, the first binding stays and the second adds nothing.
  if (scope.contains(name)) return;
  // A path ending in io binds io with the named type "<module:io>".
  scope.emplace(name, Ty::named("<module:" + name + ">"));
  cap_add_node(c.caps, c.next_cap_id++, name);
}

Checked<Ty> check_block(Checker& c, const Block& b) {
  push_scope(c);
  for (const auto& s : b.stmts) {
    auto r = check_block_stmt(c, b, s);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // The tail is checked after every statement, so it sees their bindings.
  Ty ty = Ty::unit();
  if (b.tail) {
    auto tail = check_expr(c, *b.tail);
    if (!tail) return tail;
    ty = std::move(*tail);
  }
  pop_scope(c);
  return ty;
}

Checked<void> check_val(Checker& c, const Val& v) {
  // A val hides nothing: not a module value, not a parameter, not an import.
  if (const Ty* bound = find_value(c, v.name)) {
    return std::unexpected(
        error_at("val '" + v.name + "' already defined as " + ty_display(*bound), v.name_span));
  }
  // The value is checked before the name exists, so it cannot refer to itself.
  auto value = check_expr(c, v.value);
  if (!value) return std::unexpected(std::move(value.error()));
  // Without an annotation, the val takes the value's inferred type and nothing goes into
  // val_types.
  if (!v.ty) return declare_value(c, v.name, v.name_span, std::move(*value), v.is_mut);

  auto written = resolve_type(*v.ty, c.type_aliases);
  if (!written) return std::unexpected(std::move(written.error()));
  // The value must fit the written type, and the val is then declared with the written type, not
  // the value's.
  auto fits = check_assignable(*written, *value, v.value);
  if (!fits) return fits;
  // The key is the node's address, so this entry is meaningful only while the parsed tree lives.
  c.val_types.insert_or_assign(&v, *written);
  return declare_value(c, v.name, v.name_span, std::move(*written), v.is_mut);
}

Checked<void> check_assign(Checker& c, const Assign& a) {
  auto target = lookup_value(c, a.name);
  if (!target) return std::unexpected(error_at("unknown identifier '" + a.name + "'", a.name_span));
  // Any scope's set suffices, also an outer one whose name an inner binding hides.
  bool is_mut = false;
  for (auto set = c.mut_scopes.rbegin(); set != c.mut_scopes.rend() && !is_mut; ++set) {
    is_mut = set->contains(a.name);
  }
  if (!is_mut) {
    return std::unexpected(
        error_at("cannot assign to immutable val '" + a.name + "'", a.name_span));
  }
  // Mutability is checked before the value, so assigning to an immutable val is reported even when
  // the value would also fail.
  auto value = check_expr(c, a.value);
  if (!value) return std::unexpected(std::move(value.error()));
  return check_assignable(*target, *value, a.value);
}

Checked<void> check_if(Checker& c, const If& s) {
  if (auto cond = require_bool(c, s.cond, "if condition"); !cond) return cond;
  if (auto then = check_block_dropped(c, s.then_block); !then) return then;
  // Each branch is checked as its own block; their types are not compared with each other.
  if (s.else_block) return check_block_dropped(c, *s.else_block);
  return {};
}

Checked<void> check_while(Checker& c, const While& s) {
  if (auto cond = require_bool(c, s.cond, "while condition"); !cond) return cond;
  if (s.invariant) {
    // The invariant is checked after the condition and before the body.
    if (auto inv = require_bool(c, *s.invariant, "while invariant"); !inv) return inv;
  }
  return check_block_dropped(c, s.body);
}

NameMap<Signature> call_signatures(const Module& m) {
  // The declaration pass alone, so the table is the checker's own.
  Checker c = checker_new();
  // Errors are dropped and the loop goes on, so every declaration that resolves is in the table,
  // even after a failed one; cell results stay unknown because no body is checked.
  for (const auto& s : m.stmts) (void)declare_top_level(c, s);
  return std::move(c.signatures);
}

ValTypes val_types(const Module& m) {
  Checker c = checker_new();
  (void)check_module(c, m);
  return std::move(c.val_types);
}

// Pass 2 starts only when pass 1 finished over every statement without an error.
std::expected<void, vesk::SemanticError> check_module(Checker& c, const Module& m) {
  for (const auto& s : m.stmts) {
    if (auto r = declare_top_level(c, s); !r) return r;
  }
  for (const auto& s : m.stmts) {
    if (auto r = check_top_level(c, s); !r) return r;
  }
  return {};
}

}  // namespace vesk::core
