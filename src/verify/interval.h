#pragma once

#include <z3++.h>

#include "verify/env.h"
#include "verify/known_intervals.h"

namespace vesk::verify {

// The interval of `term` from numerals, the known constants, the parameters
// of `env`'s body, the constants its path made (a stand-in: by the interval
// of what it stands for) and tensor elements that no store in view wrote
// (with what holds of their version), through sums, differences, products,
// division by a positive numeral and either value of a condition; anything
// else is unbounded. Each part is judged once, however deep and however
// often shared. Each known constant it reads, and each version whose halves
// it takes, counts as used by the loop passes under way (note_use,
// note_version_use): the answer rests on what they assumed. With `uses`,
// they are recorded there instead, for a caller that notes them only where
// it relies on the answer.
Interval interval_of(const z3::expr& term, const KnownIntervals& known, const VerifyEnv& env,
                     IntervalUses* uses = nullptr);
// The same with what the loop passes under way know of their constants
// along `env`'s path (env.known), if any.
Interval interval_of(const z3::expr& term, const VerifyEnv& env, IntervalUses* uses = nullptr);

// Notes what an end of an interval rested on (see interval_of).
void note_uses(QueryBudget& budget, const EndUses& uses);

// Narrows the known constants' intervals by a fact that holds where they are
// judged: each comparison of a known constant with a term, in the fact or in
// a conjunction of such (a loop's condition and invariant, say), also in what
// a stand-in the conjunction holds stands for; each distinct comparison once,
// in written order. The known constants the term's interval reads count as
// used, as in interval_of: the narrowed interval rests on their bounds too.
void narrow_by(const z3::expr& fact, KnownIntervals& known, const VerifyEnv& env);

// Whether the term multiplies two terms neither of which is a numeral,
// anywhere in it or in what a stand-in it holds stands for.
bool has_nonlinear_product(const z3::expr& term, const VerifyEnv& env);

}  // namespace vesk::verify
