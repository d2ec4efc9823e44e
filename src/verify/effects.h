#pragma once

// What code may do when it runs, judged from its text: store into tensors,
// and run callbacks. A callback is a block written after `->` or `~>`, or a
// call's trailing block. The verifier does not look inside one, but it may
// run during the call that takes it, and again during any later call of a
// cell or of a name nobody models (a callee may keep it and fire it then).

#include <set>
#include <string>

#include "base/span.h"
#include "parse/ast.h"

namespace vesk::verify {

struct VerifyEnv;

// What the callbacks of some code may change when they run.
struct CallbackEffects {
  std::set<std::string> assigned;  // every name one of them assigns
  bool stores = false;             // whether one may store into a tensor

  bool empty() const { return assigned.empty() && !stores; }
};

// The effects of every callback written in `body`, those nested in other
// callbacks included.
CallbackEffects callback_effects(const parse::Block& body);

// The effects of the callbacks an expression hands over where it runs: a
// call's trailing block and block arguments, a flow's block source or target.
// Blocks nested deeper are handed over by the calls that take them.
CallbackEffects taken_callbacks(const parse::Call& call);
CallbackEffects taken_callbacks(const parse::FlowExpr& flow);

// Whether verifying the code may store into a tensor or call something
// that may: a call of a cell, of a name nobody models or `tensor.set`. Never
// false where it may; a callback's own statements count only where it runs.
bool may_store(const parse::Expr& e);
bool may_store(const parse::Block& b);

// The names whose values may differ after `b` runs: those it assigns (see
// collect_assigned), and where it makes a call that may run callbacks, every
// name the body's callbacks assign.
std::set<std::string> names_changed(const parse::Block& b, const VerifyEnv& env);

// After callbacks may have run: each name they assign continues as a new
// constant with no facts (as after a loop), and where they may store, every
// element is unknown, not even known to be a u32 (what they store is not
// looked at).
void after_callbacks(VerifyEnv& env, const CallbackEffects& effects, Span span);

}  // namespace vesk::verify
