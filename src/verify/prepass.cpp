/*
 * Proves that the integer-literal initializer of each range-annotated val lies within its range.
 * range_prepass first gathers range aliases from the top-level statements, then visits each
 * statement in order. prepass_stmt checks a val directly and walks one level into the body that
 * verified_body yields. prove_literal_range compares the literal with its bounds and asks a solver
 * only when it falls outside them. The first error found ends the whole pass.
 */
#include "verify/prepass.h"

#include <string>

#include "verify/bodies.h"
#include "verify/solver.h"

namespace vesk::verify {

namespace {

using namespace parse;

// Stops at the body's first failing statement, so any later statement in it goes unchecked.
std::optional<VerifyError> prepass_body(const Block& body, const AliasMap& aliases,
                                        z3::context& ctx, QueryBudget& budget) {
  for (const Stmt& s : body.stmts) {
    if (auto e = prepass_stmt(s, aliases, ctx, budget)) return e;
  }
  return std::nullopt;
}

}  // namespace

std::optional<VerifyError> range_prepass(const std::vector<parse::Stmt>& stmts, z3::context& ctx,
                                         QueryBudget& budget) {
  // Aliases are gathered in their own pass first, so a val may name an alias declared after it;
  // with two aliases of one name, the later one wins.
  AliasMap aliases;
  for (const Stmt& s : stmts) {
    const auto* alias = std::get_if<TypeAlias>(&s.node);
    if (alias == nullptr) continue;
    // An alias without a literal range is left out, so a val annotated with it is not checked.
    if (auto range = alias_range(*alias)) aliases.insert_or_assign(alias->name, *range);
  }
  for (const Stmt& s : stmts) {
    if (auto e = prepass_stmt(s, aliases, ctx, budget)) return e;
  }
  return std::nullopt;
}

std::optional<VerifyError> prepass_stmt(const parse::Stmt& stmt, const AliasMap& aliases,
                                        z3::context& ctx, QueryBudget& budget) {
  if (const auto* val = std::get_if<Val>(&stmt.node)) {
    // A val without an annotation, or whose annotation gives no range, passes unchecked.
    if (!val->ty) return std::nullopt;
    auto range = annotation_range(*val->ty, aliases);
    if (!range) return std::nullopt;
    return prove_literal_range(ctx, budget, val->span, val->value, range->lo, range->hi);
  }
  // Nothing else is visited: not the blocks of if and while, not expressions.
  if (auto body = verified_body(stmt)) return prepass_body(body->block, aliases, ctx, budget);
  return std::nullopt;
}

std::optional<ValueRange> alias_range(const parse::TypeAlias& alias) {
  return literal_range(&alias.ty);
}

std::optional<ValueRange> annotation_range(const parse::TypeExpr& ty, const AliasMap& aliases) {
  // Only `u32` takes its range from the annotation itself; any other name must be a gathered
  // alias.
  if (ty.name == "u32") return literal_range(&ty);
  if (auto it = aliases.find(ty.name); it != aliases.end()) return it->second;
  return std::nullopt;
}

std::optional<VerifyError> prove_literal_range(z3::context& ctx, QueryBudget& budget, Span span,
                                               const parse::Expr& init, std::uint64_t lo,
                                               std::uint64_t hi) {
  const auto* lit = std::get_if<IntLit>(&init.node);
  // A non-literal initializer fails even though its range might hold.
  if (lit == nullptr) {
    return plain_error("Z3 prover currently only supports integer literals (symbolic execution TBD)",
                       span);
  }
  // A literal within its bounds needs no solver; one outside is put to a
  // solver for the model text of the refutation.
  if (lit->value >= lo && lit->value <= hi) return std::nullopt;
  // For lo = 0, hi = 10 and literal 12, this asks whether v == 12 can satisfy v < 0 || v > 10; the
  // solver answers sat, and its model becomes the counterexample.
  z3::expr v = ctx.int_const("v");
  z3::expr fact = v == numeral(ctx, lit->value);
  z3::expr outside = v < numeral(ctx, lo) || v > numeral(ctx, hi);
  auto answer = ask_fresh_solver(ctx, budget, {&fact, 1}, outside, span);
  if (!answer) return answer.error();
  switch (answer->result) {
    case z3::unsat:
      return std::nullopt;
    case z3::unknown: {
      // Recorded in the budget as undecided before it is returned.
      VerifyError error = plain_error("Z3 returned unknown for range proof", span);
      note_undecided(budget, error);
      return error;
    }
    case z3::sat:
      break;
  }
  return VerifyError{"range proof failed: value may be outside [" + std::to_string(lo) + ".." +
                         std::to_string(hi) + "]",
                     answer->model_text, std::nullopt, span};
}

}  // namespace vesk::verify
