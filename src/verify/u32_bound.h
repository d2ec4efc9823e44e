#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <z3++.h>

#include "base/span.h"
#include "verify/env.h"
#include "verify/known_intervals.h"
#include "verify/u32_halves.h"
#include "verify/verify_error.h"

namespace vesk::verify {

using HalvesByName = std::map<std::string, U32Halves, std::less<>>;

// Both halves for each of `names` that `env` binds to an integer.
HalvesByName all_halves(const VerifyEnv& env, const std::set<std::string>& names);

// How many halves are kept in all.
std::size_t count_halves(const HalvesByName& halves);

// An obligation asked together with the halves (see keep_proved_halves).
struct HalvesGoal {
  z3::expr holds;
  Span span;
  std::string_view message;
};

// The halves that hold, under `env`'s facts, of the values `env` binds the
// names to: side questions that report nothing, so a half that is refuted or
// undecided is simply left out. Intervals settle what they can (with what
// `env.known` holds of the loop passes' start constants); the rest goes to
// the solver, under the side questions' short limits. With a goal, the goal
// is proved as prove_obligation proves it, under the normal limit where the
// short one does not decide it, and its refutation is the error. Where all
// holds, this is at most one question. The only other error is a stopped
// run, which names `span`.
std::expected<HalvesByName, VerifyError> keep_proved_halves(const VerifyEnv& env,
                                                            const HalvesByName& halves,
                                                            const std::optional<HalvesGoal>& goal,
                                                            Span span);

// The same for any terms, each under a name of its own, with the halves
// wanted of it.
struct NamedHalves {
  std::string name;
  z3::expr term;
  U32Halves halves;
};
std::expected<HalvesByName, VerifyError> keep_proved_halves(const VerifyEnv& env,
                                                            const std::vector<NamedHalves>& wanted,
                                                            const std::optional<HalvesGoal>& goal,
                                                            Span span);

// Rebinds each of `names` that `env` knows to a new constant named after it
// with `suffix` and the environment's counter, with `span` as its assignment:
// an integer gets the halves `kept` gives its name (and its recorded range
// when `with_range`), a Boolean becomes an unconstrained Boolean constant.
// Returns the integer constants made.
struct Rebound {
  std::string name;
  z3::expr constant;
  Interval bounds;               // what the facts below bound it to
  std::vector<z3::expr> facts;   // the facts assumed of it, in order
};
std::vector<Rebound> rebind_fresh(VerifyEnv& env, const std::set<std::string>& names,
                                  std::string_view suffix, Span span, const HalvesByName& kept,
                                  bool with_range);

}  // namespace vesk::verify
