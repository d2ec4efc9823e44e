#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <z3++.h>

#include "base/span.h"
#include "verify/budget.h"
#include "verify/env.h"
#include "verify/path_solver.h"
#include "verify/verify_error.h"

namespace vesk::verify {

// The run's Z3 context, with model generation on. Every term and solver of
// the run must be released before it.
std::unique_ptr<z3::context> make_solver_context();

// A fresh solver for a question that stands alone (a pre-pass literal, an
// io.println length, the differential check): Z3's plain SMT solver. Check it
// with check_solver or check_until.
z3::solver make_solver(z3::context& ctx);

// Checks a solver under a time limit (kSolverTimeoutMs unless the caller
// gives another); a question not decided in time gives z3::unknown.
z3::check_result check_solver(z3::solver& solver,
                              std::chrono::milliseconds limit = std::chrono::milliseconds(kSolverTimeoutMs));

// Asks whether `last` is satisfiable together with the environment's facts,
// on the solver the environment shares with the others of its verification
// (see PathSolver). Fails without asking when the run's budget is spent
// (the error then names `span`). A caller that reports an undecided answer
// hands its error to `note_undecided`, which counts it against the budget;
// a question whose undecided answer reports nothing does not count.
std::expected<SolverAnswer, VerifyError> ask_solver(const VerifyEnv& env, const z3::expr& last, Span span,
                                                    const ModelRequest& wanted = {});
// The same over other facts of the environment's verification, such as the
// path's facts before its last ones.
std::expected<SolverAnswer, VerifyError> ask_solver(const VerifyEnv& env, const FactList& facts,
                                                    const z3::expr& last, Span span,
                                                    const ModelRequest& wanted = {});

// A side question (see kSideQueryTime) over the environment's facts: asked as
// ask_solver asks, by its short limit, its time counted in the run's solver
// time, which it spends but never stops the run on. Undecided without asking
// once that time is spent or the wall reached. Fails only when the run has
// stopped already.
std::expected<SolverAnswer, VerifyError> ask_side_question(const VerifyEnv& env, const z3::expr& last,
                                                           Span span, const ModelRequest& wanted);

// The same for a question that stands alone: a fresh solver, the facts in
// order, then `last`.
std::expected<SolverAnswer, VerifyError> ask_fresh_solver(z3::context& ctx, QueryBudget& budget,
                                                          std::span<const z3::expr> facts,
                                                          const z3::expr& last, Span span);
void note_undecided(QueryBudget& budget, const VerifyError& error);

// Whether every question the pass kept (see PassWatch) that was given a half
// of the bound of the elements of the version it starts from that `kept`
// drops is proved again with only the halves `kept` keeps. Asked on `env`'s
// solver; the questions are used up. The version's record is left as it
// was: a pass that accepts the narrower halves records them itself. Fails
// only when the run has stopped.
std::expected<bool, VerifyError> proved_without(const VerifyEnv& env, PassWatch& watch, U32Halves kept,
                                               Span span);

// Proves the goal whose negation is given, under the environment's facts.
// None means proved; a refutation comes back with its counterexample.
std::optional<VerifyError> prove_obligation(z3::context& ctx, const VerifyEnv& env,
                                            const z3::expr& negated_goal, Span span,
                                            std::string_view message);

// Proves lo <= value <= hi.
std::optional<VerifyError> prove_in_range(z3::context& ctx, const VerifyEnv& env,
                                          const z3::expr& value, std::uint64_t lo,
                                          std::uint64_t hi, Span span, std::string_view message);

// Reads the (name, value) pairs of the constants a model defines.
std::vector<ModelAssignment> parse_model_assignments(std::string_view model_text);

// "{name} = {value}" for the first n pairs.
std::vector<std::string> format_failed_pairs(const std::vector<ModelAssignment>& pairs,
                                             std::size_t n);

std::string render_model(const z3::model& model);

}  // namespace vesk::verify
