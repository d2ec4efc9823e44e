#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <z3++.h>

#include "verify/facts.h"
#include "verify/watchdog.h"

namespace vesk::verify {

// The answer to one question; the model's text only when satisfiable.
struct SolverAnswer {
  z3::check_result result;
  std::optional<std::string> model_text;
};

// One solver for every environment of a verification. It holds the facts of
// the path that asked last, each asserted once, with a scope opened where
// environments parted; a question from another path pops the scopes that
// path does not share and asserts only what it lacks (a path of another body
// shares nothing). Every question is asked in a scope of its own, so the
// solver always holds exactly the asking path's facts and nothing of a
// sibling branch, a finished loop body or an abandoned path.
class PathSolver {
 public:
  explicit PathSolver(z3::context& ctx) : ctx_(ctx) {}
  ~PathSolver();
  PathSolver(const PathSolver&) = delete;
  PathSolver& operator=(const PathSolver&) = delete;

  // Makes the solver's facts exactly `facts`; the number of facts asserted.
  std::size_t sync(const FactList& facts);

  // Asks whether `last` is satisfiable with the synced facts; the deadline
  // makes a late answer undecided.
  SolverAnswer check(const z3::expr& last, SolverClock::time_point deadline);

 private:
  // Forgets everything; the next question starts a new solver.
  void reset();

  z3::context& ctx_;
  std::optional<z3::solver> solver_;
  // The solver's facts are the path ending at tip_; scope k was opened right
  // after scope_bases_[k] (none: at the start of the path).
  std::shared_ptr<FactNode> tip_;
  std::vector<std::shared_ptr<FactNode>> scope_bases_;
};

}  // namespace vesk::verify
