#include "verify/path_solver.h"

#include <utility>

#include "verify/model_text.h"

namespace vesk::verify {

namespace {

std::size_t depth_of(const FactNode* n) { return n ? n->depth : 0; }

}  // namespace

PathSolver::~PathSolver() { reset(); }

void PathSolver::reset() {
  solver_.reset();
  while (!scope_bases_.empty()) {
    release_facts(std::move(scope_bases_.back()));
    scope_bases_.pop_back();
  }
  release_facts(std::move(tip_));
}

std::size_t PathSolver::sync(const FactList& facts,
                             const std::function<void(const z3::expr&)>& asserted) {
  const std::shared_ptr<FactNode>& head = facts.head();
  if (!solver_) solver_.emplace(ctx_, z3::solver::simple());
  try {
    // The last fact the two paths share.
    std::vector<FactNode*> missing;  // from the head back towards the shared part
    FactNode* ours = tip_.get();
    FactNode* theirs = head.get();
    while (depth_of(theirs) > depth_of(ours)) {
      missing.push_back(theirs);
      theirs = theirs->parent.get();
    }
    while (depth_of(ours) > depth_of(theirs)) ours = ours->parent.get();
    while (ours != theirs) {
      missing.push_back(theirs);
      ours = ours->parent.get();
      theirs = theirs->parent.get();
    }
    std::size_t shared = depth_of(theirs);

    // Pop the scopes that hold facts past the shared part; what a popped
    // scope held of the shared part is asserted again below.
    while (depth_of(tip_.get()) > shared) {
      solver_->pop();
      std::shared_ptr<FactNode> base = std::move(scope_bases_.back());
      scope_bases_.pop_back();
      release_facts(std::exchange(tip_, std::move(base)));
    }
    for (FactNode* n = theirs; depth_of(n) > depth_of(tip_.get()); n = n->parent.get()) {
      missing.push_back(n);
    }

    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      FactNode* n = *it;
      // A scope opens at the start of the path and where paths part, so that
      // a sibling can later pop back to exactly there.
      bool at_start = scope_bases_.empty();
      bool parts = !at_start && n->parent && n->parent->parting && scope_bases_.back() != n->parent;
      if (at_start || parts) {
        solver_->push();
        scope_bases_.push_back(n->parent);
      }
      solver_->add(n->fact);
      if (asserted) asserted(n->fact);
    }
    release_facts(std::exchange(tip_, head));
    return missing.size();
  } catch (...) {
    reset();
    throw;
  }
}

SolverAnswer take_answer(z3::solver& solver, z3::check_result result, const ModelRequest& wanted) {
  SolverAnswer answer{result, std::nullopt};
  if (result == z3::sat && (wanted.text || !wanted.evaluate.empty() || wanted.keep)) {
    z3::model model = solver.get_model();
    if (wanted.text) answer.model_text = model_text(model);
    for (const z3::expr& term : wanted.evaluate) {
      answer.holds_in_model.push_back(model.eval(term, /*model_completion=*/true).is_true());
    }
    if (wanted.keep) answer.model = std::move(model);
  }
  return answer;
}

SolverAnswer PathSolver::check(const z3::expr& last, const ModelRequest& wanted) {
  try {
    solver_->push();
    solver_->add(last);
    SolverAnswer answer = take_answer(*solver_, solver_->check(), wanted);
    solver_->pop();
    // An interrupted search may leave the solver in any state; start afresh.
    if (answer.result == z3::unknown) reset();
    return answer;
  } catch (...) {
    reset();
    throw;
  }
}

}  // namespace vesk::verify
