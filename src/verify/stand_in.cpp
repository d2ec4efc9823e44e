#include "verify/stand_in.h"

#include <string>
#include <utility>

#include "verify/interval.h"

namespace vesk::verify {

// Answers stay exact: the path holds k == term from k on, so a question
// about k is the question about the term. What the verifier settles without
// the solver looks through k as through the term:
// - Its interval is the term's, judged here, and kept with what its ends
//   rest on (the start constants of loop passes under way it read, the halves
//   of element versions it took), which an answer that relies on it notes as
//   used, as for the term (see interval_of). It holds wherever k is seen: k
//   is on this path and the paths on from here only, where its parts' bounds
//   hold (numerals, parameters, the bounds of what the path made before k);
//   those passes' start bounds hold throughout their bodies, and k, made in
//   a body, ends with it; and a version's halves are recorded anew only
//   after the body of the pass that starts from it, which made any k that
//   reads its elements, while questions asked again (proved_without) judge
//   no interval.
// - Its degree (degree.h) is the term's, and looking for a product of two
//   unknowns (ShapeMemo::nonlinear), for the comparisons a Boolean fact
//   holds (narrow_by) or for the unwritten elements a question reads
//   (element_bounds) goes on into the term.
z3::expr bound_term(VerifyEnv& env, std::string_view name, const z3::expr& term) {
  QueryBudget& budget = *env.budget;
  if (budget.shapes.height(term) <= kMaxBoundHeight) return term;
  const std::string k_name = std::string(name) + "@" + std::to_string(budget.stand_ins.size());
  z3::context& ctx = *env.ctx;
  z3::expr k = term.is_bool() ? ctx.bool_const(k_name.c_str()) : ctx.int_const(k_name.c_str());
  if (term.is_int()) {
    IntervalUses uses;
    const Interval bounds = interval_of(term, env, &uses);
    env.contents.made.push_back(MadeValue{k, bounds, false, std::move(uses)});
    budget.degrees.alias(k, term);
  }
  budget.stand_ins.insert_or_assign(Z3_get_ast_id(ctx, k), StandIn{k, term});
  env.assumptions.push_back(k == term);
  return k;
}

bool is_stand_in_name(std::string_view name) { return name.find('@') != std::string_view::npos; }

}  // namespace vesk::verify
