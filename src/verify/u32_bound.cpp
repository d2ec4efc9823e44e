#include "verify/u32_bound.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "verify/interval.h"
#include "verify/solver.h"

namespace vesk::verify {

namespace {

// One half of one name's bound, stated of the value the name is bound to.
struct HalfFact {
  std::string_view name;
  bool lower;
  z3::expr fact;
};

void keep(HalvesByName& kept, std::string_view name, bool lower) {
  auto it = kept.try_emplace(std::string(name)).first;
  (lower ? it->second.lower : it->second.upper) = true;
}

// Whether a half holds of `term`, as far as its interval tells; none when a
// solver must decide. A term that multiplies two unknowns is decided by its
// interval alone: a half its interval does not show is dropped unasked, as
// the solver would search long (a product of two tensor elements, say) and
// such a half is rarely one that holds.
// A dropped half rests on nothing: with less assumed, an interval is no
// narrower. So what the interval's end read is noted as used only where it
// keeps the half.
std::optional<bool> decided(const VerifyEnv& env, const z3::expr& term, bool lower,
                            const KnownIntervals& known) {
  IntervalUses uses;
  const Interval range = interval_of(term, known, env, &uses);
  const std::int64_t max = static_cast<std::int64_t>(kU32Range.hi);
  if (lower ? (range.lo && *range.lo >= 0) : (range.hi && *range.hi <= max)) {
    if (env.budget != nullptr) note_uses(*env.budget, lower ? uses.lo : uses.hi);
    return true;
  }
  if (has_nonlinear_product(term, env)) return false;
  return std::nullopt;
}

// The facts the halves state of the terms, for the solver; a half that
// `decided` settles goes straight into `kept` or is dropped.
std::vector<HalfFact> half_facts(const VerifyEnv& env, const std::vector<NamedHalves>& wanted,
                                 HalvesByName& kept, const KnownIntervals& known) {
  z3::context& ctx = *env.ctx;
  std::vector<HalfFact> facts;
  auto add = [&](std::string_view name, const z3::expr& term, bool lower) {
    if (auto holds = decided(env, term, lower, known)) {
      if (*holds) keep(kept, name, lower);
      return;
    }
    facts.push_back({name, lower,
                     lower ? term >= numeral(ctx, kU32Range.lo) : term <= numeral(ctx, kU32Range.hi)});
  };
  for (const NamedHalves& w : wanted) {
    if (w.halves.lower) add(w.name, w.term, true);
    if (w.halves.upper) add(w.name, w.term, false);
  }
  return facts;
}

}  // namespace

HalvesByName all_halves(const VerifyEnv& env, const std::set<std::string>& names) {
  HalvesByName halves;
  for (const std::string& name : names) {
    auto kind = env.is_int.find(name);
    if (kind != env.is_int.end() && kind->second) halves.emplace(name, U32Halves{true, true});
  }
  return halves;
}

std::size_t count_halves(const HalvesByName& halves) {
  std::size_t n = 0;
  for (const auto& [name, h] : halves) n += std::size_t{h.lower} + std::size_t{h.upper};
  return n;
}

std::expected<HalvesByName, VerifyError> keep_proved_halves(const VerifyEnv& env,
                                                            const HalvesByName& halves,
                                                            const std::optional<HalvesGoal>& goal,
                                                            Span span) {
  // A name `env` does not bind to an integer cannot keep a half.
  std::vector<NamedHalves> wanted;
  for (const auto& [name, h] : halves) {
    auto kind = env.is_int.find(name);
    auto term = env.ints.find(name);
    if (kind == env.is_int.end() || !kind->second || term == env.ints.end()) continue;
    wanted.push_back({name, term->second, h});
  }
  return keep_proved_halves(env, wanted, goal, span);
}

std::expected<HalvesByName, VerifyError> keep_proved_halves(const VerifyEnv& env,
                                                            const std::vector<NamedHalves>& wanted,
                                                            const std::optional<HalvesGoal>& goal,
                                                            Span span) {
  z3::context& ctx = *env.ctx;
  const KnownIntervals none;
  HalvesByName kept;
  std::vector<HalfFact> open = half_facts(env, wanted, kept, env.known ? *env.known : none);

  // Everything at once: where it all holds, that is the one question. A
  // model that refutes it shows which halves fail; the rest is asked again.
  // These are side questions, the goal's included: where one is undecided by
  // the short limit, the goal is asked alone under its own.
  const std::size_t first_half = goal ? 1 : 0;
  while (!open.empty()) {
    std::vector<z3::expr> terms;
    if (goal) terms.push_back(goal->holds);
    for (const HalfFact& f : open) terms.push_back(f.fact);
    z3::expr_vector all(ctx);
    for (const z3::expr& t : terms) all.push_back(t);
    auto answer = ask_side_question(env, !z3::mk_and(all), goal ? goal->span : span,
                                    ModelRequest{.text = false, .evaluate = terms});
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->result == z3::unsat) {
      for (const HalfFact& f : open) keep(kept, f.name, f.lower);
      return kept;
    }
    if (answer->result != z3::sat || (goal && !answer->holds_in_model[0])) break;
    std::vector<HalfFact> holding;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (answer->holds_in_model[first_half + i]) holding.push_back(open[i]);
    }
    if (holding.size() == open.size()) break;
    open = std::move(holding);
  }

  // The goal alone, reported as an obligation; then each half alone.
  if (goal) {
    if (auto e = prove_obligation(ctx, env, !goal->holds, goal->span, goal->message)) {
      return std::unexpected(std::move(*e));
    }
  }
  for (const HalfFact& f : open) {
    auto one = ask_side_question(env, !f.fact, span, ModelRequest{.text = false});
    if (!one) return std::unexpected(std::move(one.error()));
    if (one->result == z3::unsat) keep(kept, f.name, f.lower);
  }
  return kept;
}

std::vector<Rebound> rebind_fresh(VerifyEnv& env, const std::set<std::string>& names,
                                  std::string_view suffix, Span span, const HalvesByName& kept,
                                  bool with_range) {
  z3::context& ctx = *env.ctx;
  std::vector<Rebound> made;
  for (const std::string& name : names) {
    auto kind = env.is_int.find(name);
    if (kind == env.is_int.end()) continue;
    if (!kind->second) {
      bind_bool(env, name, fresh_bool_const(env, name + std::string(suffix)), span);
      continue;
    }
    z3::expr c = fresh_int_const(env, name + std::string(suffix));
    bind_int(env, name, c, span);
    Rebound& r = made.emplace_back(Rebound{name, c, {}, {}});
    auto assume = [&](z3::expr fact) {
      r.facts.push_back(fact);
      env.assumptions.push_back(std::move(fact));
    };
    if (auto h = kept.find(name); h != kept.end()) {
      if (h->second.lower) {
        assume(c >= numeral(ctx, kU32Range.lo));
        r.bounds.lo = kU32Range.lo;
      }
      if (h->second.upper) {
        assume(c <= numeral(ctx, kU32Range.hi));
        r.bounds.hi = kU32Range.hi;
      }
    }
    if (auto range = env.ranges.find(name); with_range && range != env.ranges.end()) {
      assume(c >= numeral(ctx, range->second.lo));
      assume(c <= numeral(ctx, range->second.hi));
      // Ranges are u64s; an end past the int64 range stays open.
      const auto lo = static_cast<std::int64_t>(std::min<std::uint64_t>(range->second.lo, INT64_MAX));
      r.bounds.lo = std::max(r.bounds.lo.value_or(lo), lo);
      if (range->second.hi <= static_cast<std::uint64_t>(INT64_MAX)) {
        const auto hi = static_cast<std::int64_t>(range->second.hi);
        r.bounds.hi = std::min(r.bounds.hi.value_or(hi), hi);
      }
    }
  }
  return made;
}

}  // namespace vesk::verify
