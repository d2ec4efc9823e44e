#include "verify/u32_bound.h"

#include <cstdint>
#include <utility>
#include <vector>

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

// The facts the halves state of `env`'s values, for the solver. A numeral
// (a constant assigned on the path, say) is decided here: a half it keeps
// goes straight into `kept`. A name `env` does not bind to an integer cannot
// keep a half.
std::vector<HalfFact> half_facts(const VerifyEnv& env, const HalvesByName& halves, HalvesByName& kept) {
  z3::context& ctx = *env.ctx;
  std::vector<HalfFact> facts;
  for (const auto& [name, h] : halves) {
    auto kind = env.is_int.find(name);
    auto term = env.ints.find(name);
    if (kind == env.is_int.end() || !kind->second || term == env.ints.end()) continue;
    if (std::int64_t v = 0; term->second.is_numeral_i64(v)) {
      if (h.lower && v >= 0) keep(kept, name, true);
      if (h.upper && v <= static_cast<std::int64_t>(kU32Range.hi)) keep(kept, name, false);
      continue;
    }
    if (h.lower) facts.push_back({name, true, term->second >= numeral(ctx, kU32Range.lo)});
    if (h.upper) facts.push_back({name, false, term->second <= numeral(ctx, kU32Range.hi)});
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
  z3::context& ctx = *env.ctx;
  HalvesByName kept;
  std::vector<HalfFact> facts = half_facts(env, halves, kept);
  if (facts.empty()) {
    if (goal) {
      if (auto e = prove_obligation(ctx, env, !goal->holds, goal->span, goal->message)) {
        return std::unexpected(std::move(*e));
      }
    }
    return kept;
  }

  // The common case first: the goal and every half at once.
  z3::expr all = goal ? goal->holds : ctx.bool_val(true);
  for (const HalfFact& f : facts) all = all && f.fact;
  auto answer = ask_solver(env, !all, goal ? goal->span : span);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->result == z3::unsat) {
    for (const HalfFact& f : facts) keep(kept, f.name, f.lower);
    return kept;
  }

  if (goal) {
    if (auto e = prove_obligation(ctx, env, !goal->holds, goal->span, goal->message)) {
      return std::unexpected(std::move(*e));
    }
  }
  for (const HalfFact& f : facts) {
    auto one = ask_solver(env, !f.fact, span);
    if (!one) return std::unexpected(std::move(one.error()));
    if (one->result == z3::unsat) keep(kept, f.name, f.lower);
  }
  return kept;
}

void rebind_fresh(VerifyEnv& env, const std::set<std::string>& names, std::string_view suffix,
                  Span span, const HalvesByName& kept, bool with_range) {
  z3::context& ctx = *env.ctx;
  for (const std::string& name : names) {
    auto kind = env.is_int.find(name);
    if (kind == env.is_int.end()) continue;
    if (!kind->second) {
      bind_bool(env, name, fresh_bool_const(env, name + std::string(suffix)), span);
      continue;
    }
    z3::expr c = fresh_int_const(env, name + std::string(suffix));
    bind_int(env, name, c, span);
    if (auto h = kept.find(name); h != kept.end()) {
      if (h->second.lower) env.assumptions.push_back(c >= numeral(ctx, kU32Range.lo));
      if (h->second.upper) env.assumptions.push_back(c <= numeral(ctx, kU32Range.hi));
    }
    if (with_range) {
      if (auto r = env.ranges.find(name); r != env.ranges.end()) assume_range(env, c, r->second);
    }
  }
}

}  // namespace vesk::verify
