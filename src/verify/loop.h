#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>

#include "nexus/registry.h"
#include "parse/ast.h"
#include "verify/env.h"
#include "verify/verify_error.h"

namespace vesk::verify {

// Proves the invariant at the loop's entry and across one pass of the body
// from an arbitrary state where it and the condition hold; on success the
// loop's assigned variables continue as new constants that satisfy the
// invariant and not the condition. On failure `env` is unchanged.
std::optional<VerifyError> check_invariant(const Verifier& verifier, const parse::While& loop,
                                           VerifyEnv& env, const parse::Expr& invariant,
                                           nexus::NexusRegistry& registry);

// The first candidate invariant that passes both proofs; `env` is unchanged.
std::expected<parse::Expr, VerifyError> infer_invariant(const Verifier& verifier,
                                                        const parse::While& loop,
                                                        const VerifyEnv& env,
                                                        nexus::NexusRegistry& registry);

// A `while` whose condition is encoded: checked with its written invariant,
// or else with the one infer_invariant finds; the inference's passes spare
// the check's the rounds they took.
std::optional<VerifyError> verify_while(const Verifier& verifier, const parse::While& loop,
                                        VerifyEnv& env, nexus::NexusRegistry& registry);

// `a < b` weakened to `a <= b` (likewise for >) when the body leaves b alone.
std::optional<parse::Expr> condition_invariant(const parse::Expr& cond, const parse::Block& body);

// `0 == 0`, which always holds.
parse::Expr trivial_invariant(Span span);

// Whether an identifier (or member name) of the expression is in the set.
bool mentions_any(const parse::Expr& e, const std::set<std::string>& names);

}  // namespace vesk::verify
