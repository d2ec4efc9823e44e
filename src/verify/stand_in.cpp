#include "verify/stand_in.h"

#include <string>
#include <utility>

#include "verify/interval.h"

namespace vesk::verify {

// Answers stay exact: the path holds k == term from k on, so a question
// about k is the question about the term. What the verifier settles without
// the solver looks through k as through the term:
// - Its interval is the term's, judged here, kept with what its ends rest
//   on (the start constants of loop passes under way it read, the halves of
//   element versions it took), which an answer that relies on it notes as
//   used, as it would for the term (see interval_of). The interval holds
//   wherever k is seen, which is on this path from here on only (its name is
//   the run's alone): the bounds of the term's parts are facts of the path
//   from before k (numerals, parameters, what the path made); the start
//   bounds of a pass under way hold throughout its body, where k is made and
//   ends; and the halves recorded of a version change only after the body
//   of the pass that starts from it, in which any k that reads its elements
//   was made and has ended, or for a while in proved_without, which asks
//   questions again and judges no interval.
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
