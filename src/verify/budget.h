#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <z3++.h>

#include "verify/degree.h"
#include "verify/facts.h"
#include "verify/shape.h"
#include "verify/u32_halves.h"
#include "verify/verify_error.h"

namespace vesk::verify {

// Every solver question gets this much time; an answer not found by then is
// the undecided result, so no program can stall the server inside Z3.
inline constexpr unsigned kSolverTimeoutMs = 5000;

// Loops without a written invariant are verified several times over, so
// nested loops multiply the questions and the facts that each new pass
// asserts into its body's solver; these bound what one document may cost.
inline constexpr std::uint64_t kMaxSolverQueries = 5000;
inline constexpr std::uint64_t kMaxAssertedFacts = 500000;
inline constexpr std::uint64_t kMaxUndecidedQueries = 2;

// Many slow questions that each stay under kSolverTimeoutMs would still keep
// the server from reading anything for minutes; this bounds their sum.
inline constexpr std::chrono::milliseconds kMaxSolverTime{10000};

// A side question decides only halves of the u32 bound (see u32_bound.h),
// and an undecided answer simply drops them: each gets a short limit, and its
// time counts in kMaxSolverTime. Side questions never stop a run: one asked
// when that time is spent is undecided without being asked.
inline constexpr std::chrono::milliseconds kSideQueryTime{200};

// All one analysis of a document may take, from the moment the server starts
// handling its message to the published answer (see VerifyOptions::deadline).
inline constexpr std::chrono::milliseconds kAnalysisWall{10000};

// The facts of each question put to a solver, in assertion order (for
// measuring the solver's share of a run).
using QueryLog = std::vector<std::vector<z3::expr>>;

// What one verification may spend, and how its answers are checked. The
// defaults are the server's; a test shortens a limit here.
struct VerifyOptions {
  std::chrono::milliseconds query_time{kSolverTimeoutMs};
  std::uint64_t max_queries = kMaxSolverQueries;
  std::uint64_t max_facts = kMaxAssertedFacts;
  std::uint64_t max_undecided = kMaxUndecidedQueries;
  std::chrono::milliseconds max_solver_time = kMaxSolverTime;
  std::chrono::milliseconds side_query_time = kSideQueryTime;
  // The analysis's wall, on the steady clock (CLOCK_MONOTONIC, the same in
  // every process of the machine): no question runs past it, and a run that
  // reaches it stops with "verification stopped: the analysis took more than
  // {wall} ms" at the span of the question it cut. None: no wall.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  std::chrono::milliseconds wall = kAnalysisWall;
  // Every question asked of the kept solver is also put to a fresh solver
  // over the same facts, and two different decided answers are a panic.
  bool differential = false;
  // When set, receives the facts of every question.
  QueryLog* log = nullptr;
};

class PathSolver;

// A proved question that took halves of the u32 bound of tensor elements:
// what it was asked over, and the bounds it was given, each with its version
// and half. Asked again without a half the pass drops (see verify_pass).
struct ElementBound {
  z3::expr fact;
  unsigned version;
  bool lower;
};
struct BoundedQuestion {
  FactList facts;
  FactList definitions;
  z3::expr last;
  std::vector<ElementBound> bounds;
};

// The constants a loop pass starts from, and which of them an answer of the
// pass has used: a question that spoke of one beyond the facts that bound it,
// or an interval that read its bounds. A half of the u32 bound that the pass
// drops, on a constant no answer used, cannot have decided an answer of the
// pass (see verify_pass).
struct PassWatch {
  std::unordered_set<unsigned> constants;  // Z3 AST ids
  std::unordered_set<unsigned> own_facts;  // the bounding facts, by AST id
  std::unordered_set<unsigned> mentioned;
  // The version of tensor contents the pass starts from, when it forgot them
  // (0: none), and which of the halves it assumed of their elements an answer
  // used (see contents.h).
  unsigned version = 0;
  U32Halves version_used;               // by intervals, reads and forgetting
  std::vector<BoundedQuestion> bounded;  // by proved questions
};

// The solver work of one verification, shared by all its environments, and
// the one solver they ask (made by the first environment).
struct QueryBudget {
  std::uint64_t queries = 0;
  std::uint64_t facts = 0;
  std::uint64_t undecided = 0;
  std::chrono::nanoseconds solver_time{0};  // side questions' included
  VerifyOptions options;
  // Set once a limit is reached: every later question fails with it, and
  // invariant inference passes it on instead of trying the next candidate.
  std::optional<VerifyError> stop;
  std::shared_ptr<PathSolver> solver;
  // The passes under way, innermost last.
  std::vector<PassWatch*> watches;
  // What holds of the elements of each version of tensor contents that a
  // forgetting made (see contents.h), version k at k - 1. Numbered across
  // the run, so that one name never stands for two versions.
  std::vector<U32Halves> element_versions;
  // The degrees of the products the encoder made (see degree.h).
  DegreeMemo degrees;
  // The constants vals and assignments bound in place of terms nesting too
  // deep (see stand_in.h), and the shapes of the run's terms.
  StandIns stand_ins;
  ShapeMemo shapes;
};

// Records in each pass under way that an answer used the constant with AST
// id `id`, when the pass starts from it.
inline void note_use(QueryBudget& budget, unsigned id) {
  for (PassWatch* watch : budget.watches) {
    if (watch->constants.contains(id)) watch->mentioned.insert(id);
  }
}

// Records that an answer used a half of the u32 bound assumed of the
// elements of a version of tensor contents, in the pass that starts from it.
inline void note_version_use(QueryBudget& budget, unsigned version, bool lower) {
  if (version == 0) return;
  for (PassWatch* watch : budget.watches) {
    if (watch->version == version) (lower ? watch->version_used.lower : watch->version_used.upper) = true;
  }
}

inline void note_version_use(QueryBudget& budget, unsigned version, U32Halves halves) {
  if (halves.lower) note_version_use(budget, version, true);
  if (halves.upper) note_version_use(budget, version, false);
}

}  // namespace vesk::verify
