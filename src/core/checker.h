#pragma once

// The checker's state and its rules for blocks, statements, expressions and
// calls. Each rule returns its result or the first SemanticError; the first
// error ends the whole check.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/name_map.h"
#include "core/capability.h"
#include "core/semantic_error.h"
#include "core/ty.h"
#include "parse/ast.h"

namespace vesk::core {

template <class T>
using Checked = std::expected<T, SemanticError>;

struct Checker {
  // Innermost last. The first entry is the module scope and is never popped.
  std::vector<NameMap<Ty>> scopes;
  // Parallel to `scopes`: the names declared mutable in the matching scope.
  std::vector<NameSet> mut_scopes;
  CapabilityGraph caps;
  // One table for the whole module; aliases declared in blocks stay after them.
  AliasTable type_aliases;
  // Built-ins first, then the module's cells and externs; a later entry
  // under the same name replaces the earlier one.
  NameMap<Signature> signatures;
  std::uint32_t next_cap_id = 0;
  // The type each accepted val's written annotation resolved to, with the
  // aliases as they stood where it was checked.
  std::unordered_map<const parse::Val*, Ty> val_types;
};

// One empty module scope, the ten built-in signatures, no aliases.
Checker checker_new();

void push_scope(Checker& c);
void pop_scope(Checker& c);

// A copy of the type bound to `name` in the innermost scope that binds it.
std::optional<Ty> lookup_value(const Checker& c, std::string_view name);

Checked<void> declare_value(Checker& c, std::string_view name, Span span, Ty ty, bool is_mut);

// Binds the path's last segment as a module in the innermost scope, unless
// that scope already binds the name.
void check_import(Checker& c, const std::vector<parse::SpannedName>& path);

// The block's type: its tail's, else Unit.
Checked<Ty> check_block(Checker& c, const parse::Block& b);

Checked<void> check_val(Checker& c, const parse::Val& v);
Checked<void> check_assign(Checker& c, const parse::Assign& a);
Checked<void> check_if(Checker& c, const parse::If& s);
Checked<void> check_while(Checker& c, const parse::While& s);

Checked<Ty> check_expr(Checker& c, const parse::Expr& e);
Checked<Ty> check_call(Checker& c, const parse::Call& call);
Checked<Ty> check_flow(Checker& c, const parse::FlowExpr& flow);

// Whether a value of type `value` (written as `value_expr`) may stand where
// `expected` is required.
Checked<void> check_assignable(const Ty& expected, const Ty& value, const parse::Expr& value_expr);

// Rejects an integer literal outside [lo, hi]; accepts anything else.
Checked<void> check_literal_range(const parse::Expr& e, std::uint64_t lo, std::uint64_t hi);

// "io.println" for io.println, "a.b.c" for a.b.c, "<unknown>" for anything
// that is neither a name nor a field access.
std::string callee_path(const parse::Expr& callee);

struct IdentUse {
  std::string_view name;  // points into the tree
  Span span;
};

// The identifier uses inside `e`, in order, as a flow expression sees them.
std::vector<IdentUse> collect_idents(const parse::Expr& e);

// "wrong number of arguments for '{name}': expected {expected}, got {got}".
std::string arity_message(std::string_view name, std::size_t expected, std::size_t got);

// The call's argument expressions ordered by parameter.
Checked<std::vector<const parse::Expr*>> bind_call_args(const Signature& sig,
                                                        const parse::Call& call);

// "arg {k}: {message}", same span.
SemanticError prefix_arg_error(SemanticError err, std::size_t k);

}  // namespace vesk::core
