#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <z3++.h>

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

// The solver-time budget of the verifications that start from now on:
// kMaxSolverTime unless a test has set a shorter one.
std::chrono::milliseconds max_solver_time();
void set_max_solver_time(std::chrono::milliseconds limit);

// The facts of each question put to a solver, in assertion order (for
// measuring the solver's share of a run).
using QueryLog = std::vector<std::vector<z3::expr>>;

class PathSolver;

// The solver work of one verification, shared by all its environments, and
// the one solver they ask (made by the first environment).
struct QueryBudget {
  std::uint64_t queries = 0;
  std::uint64_t facts = 0;
  std::uint64_t undecided = 0;
  std::chrono::nanoseconds solver_time{0};
  std::chrono::nanoseconds max_solver_time = verify::max_solver_time();
  // Set once a limit is reached: every later question fails with it, and
  // invariant inference passes it on instead of trying the next candidate.
  std::optional<VerifyError> stop;
  QueryLog* log = nullptr;
  std::shared_ptr<PathSolver> solver;
};

}  // namespace vesk::verify
