#pragma once

#include <cstdint>
#include <string_view>

#include <z3++.h>

#include "verify/env.h"

namespace vesk::verify {

// A name is bound to its whole term, so an accumulator's term nests as deep
// as the body that built it is long (`a = a + b`, line after line). Z3 4.8.12
// spends time in proportion to that depth on each such term as it deletes
// its context (about 0.4 ms a level for a chain of sums: 575 ms at 1,600
// levels, 2,818 ms at 6,400; 15 to 20 ms with a new constant every 32), and
// a walk that recursed would use stack in proportion to it. So a val or an
// assignment binds a term nesting deeper than this behind a new constant.
inline constexpr std::uint32_t kMaxBoundHeight = 32;

// The term a val or an assignment binds `name` to: `term` itself, or, where
// it nests deeper than kMaxBoundHeight (see ShapeMemo::height), a new
// integer or Boolean constant k with the fact k == term on the path. Its
// name is `name` with `@` and a number of the run's, which no name of a
// program holds.
z3::expr bound_term(VerifyEnv& env, std::string_view name, const z3::expr& term);

// Whether a model's constant is one bound_term made: no name of the program.
bool is_stand_in_name(std::string_view name);

}  // namespace vesk::verify
