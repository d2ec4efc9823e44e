#pragma once

#include <optional>
#include <vector>

#include <z3++.h>

#include "parse/ast.h"
#include "verify/budget.h"
#include "verify/env.h"
#include "verify/verify_error.h"

namespace vesk::verify {

// Top-level aliases of literal u32 ranges, by name.
using AliasMap = NameMap<ValueRange>;

// Proves the integer-literal initializers of range-annotated vals at the top
// level and directly in cell, layout, render and flow bodies.
std::optional<VerifyError> range_prepass(const std::vector<parse::Stmt>& stmts, z3::context& ctx,
                                         QueryBudget& budget);
std::optional<VerifyError> prepass_stmt(const parse::Stmt& stmt, const AliasMap& aliases,
                                        z3::context& ctx, QueryBudget& budget);

std::optional<ValueRange> alias_range(const parse::TypeAlias& alias);
std::optional<ValueRange> annotation_range(const parse::TypeExpr& ty, const AliasMap& aliases);

std::optional<VerifyError> prove_literal_range(z3::context& ctx, QueryBudget& budget, Span span,
                                               const parse::Expr& init, std::uint64_t lo,
                                               std::uint64_t hi);

}  // namespace vesk::verify
