#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <z3++.h>

#include "verify/facts.h"

namespace vesk::verify {

// What a question wants of a satisfying model besides the answer.
struct ModelRequest {
  bool text = true;                      // the model's text, for a counterexample
  std::span<const z3::expr> evaluate{};  // Boolean terms to evaluate in it
  bool keep = false;                     // the model itself, to look at later
};

// The answer to one question. When satisfiable: the model's text if asked
// for, whether each term to evaluate holds in the model, and the model if
// it is to be kept.
struct SolverAnswer {
  z3::check_result result;
  std::optional<std::string> model_text;
  std::vector<bool> holds_in_model{};
  std::optional<z3::model> model{};
};

// The answer of a solver just checked with `result`, with what `wanted`
// asks of its model.
SolverAnswer take_answer(z3::solver& solver, z3::check_result result, const ModelRequest& wanted);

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
  // `asserted`, when given, sees each fact as it is asserted. Z3 works on a
  // fact as it is asserted, so the caller keeps a watchdog armed over this
  // too; an interrupted assertion throws (the solver then starts afresh).
  std::size_t sync(const FactList& facts, const std::function<void(const z3::expr&)>& asserted = {});

  // Asks whether `last` is satisfiable with the synced facts, under the
  // caller's watchdog: an interrupted question is undecided (or throws
  // while `last` is asserted).
  SolverAnswer check(const z3::expr& last, const ModelRequest& wanted = {});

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
