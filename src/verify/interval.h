#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <z3++.h>

#include "verify/env.h"

namespace vesk::verify {

// What is known of an integer term without a solver: an inclusive range
// whose ends may be open. Used to settle the u32 halves of a value before
// asking a solver about them.
struct Interval {
  std::optional<std::int64_t> lo;  // none: no lower end known
  std::optional<std::int64_t> hi;  // none: no upper end known
};

// Intervals of constants known where a term is judged (the constants a loop
// pass starts from, with the bounds it assumed), by Z3 AST id.
using KnownIntervals = std::unordered_map<unsigned, Interval>;

// The interval of `term` from numerals, the known constants, the parameters
// of `env`'s body and tensor elements (all u32s), through sums, differences,
// products and division by a positive numeral; anything else, and terms
// nested deeper than a few hundred levels, are unbounded.
Interval interval_of(const z3::expr& term, const KnownIntervals& known, const VerifyEnv& env);

// Narrows the known constants' intervals by a fact that holds where they are
// judged: each comparison of a known constant with a term, in the fact or in
// a conjunction of such (a loop's condition and invariant, say).
void narrow_by(const z3::expr& fact, KnownIntervals& known, const VerifyEnv& env);

// Whether the term multiplies two terms neither of which is a numeral
// (looked for a few hundred levels deep).
bool has_nonlinear_product(const z3::expr& term);

}  // namespace vesk::verify
