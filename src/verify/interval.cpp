#include "verify/interval.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace vesk::verify {

namespace {

using Int = std::int64_t;
using End = std::optional<Int>;

// Deeper terms are judged unbounded: the walk recurses.
constexpr int kMaxDepth = 400;

// An end that overflows is as good as open.
End add(End a, End b) {
  Int r = 0;
  if (!a || !b || __builtin_add_overflow(*a, *b, &r)) return std::nullopt;
  return r;
}

End mul(End a, End b) {
  Int r = 0;
  if (!a || !b || __builtin_mul_overflow(*a, *b, &r)) return std::nullopt;
  return r;
}

End neg(End a) {
  if (!a || *a == INT64_MIN) return std::nullopt;
  return -*a;
}

// An interval with what each of its ends rests on.
struct Judged {
  Interval range;
  IntervalUses uses;
};

Judged exact(Int v) { return {{v, v}, {}}; }

// Keeps what an end rests on only while the end is known.
Judged settle(Interval range, EndUses lo, EndUses hi) {
  if (!range.lo) lo = {};
  if (!range.hi) hi = {};
  return {range, {std::move(lo), std::move(hi)}};
}

EndUses both(const EndUses& a, const EndUses& b) {
  EndUses out = a;
  out.add(b);
  return out;
}

Judged sum(const Judged& a, const Judged& b) {
  return settle({add(a.range.lo, b.range.lo), add(a.range.hi, b.range.hi)}, both(a.uses.lo, b.uses.lo),
                both(a.uses.hi, b.uses.hi));
}

Judged negate(const Judged& a) { return settle({neg(a.range.hi), neg(a.range.lo)}, a.uses.hi, a.uses.lo); }

Judged product(const Judged& a, const Judged& b) {
  const Interval& x = a.range;
  const Interval& y = b.range;
  // A non-negative pair keeps its lower end even when open above; both ends
  // rest on the lower ends that make it non-negative.
  if (x.lo && y.lo && *x.lo >= 0 && *y.lo >= 0) {
    EndUses lows = both(a.uses.lo, b.uses.lo);
    return settle({mul(x.lo, y.lo), mul(x.hi, y.hi)}, lows, both(lows, both(a.uses.hi, b.uses.hi)));
  }
  if (x.lo && x.hi && y.lo && y.hi) {
    std::array<End, 4> c = {mul(x.lo, y.lo), mul(x.lo, y.hi), mul(x.hi, y.lo), mul(x.hi, y.hi)};
    if (std::any_of(c.begin(), c.end(), [](End e) { return !e; })) return {};
    auto [lo, hi] = std::minmax_element(c.begin(), c.end());
    EndUses all = both(both(a.uses.lo, a.uses.hi), both(b.uses.lo, b.uses.hi));
    return settle({*lo, *hi}, all, all);
  }
  return {};
}

Int floor_div(Int a, Int d) {
  Int q = a / d;
  return (a % d != 0 && a < 0) ? q - 1 : q;
}

class Judge {
 public:
  Judge(const KnownIntervals& known, const VerifyEnv& env) : known_(known), env_(env) {}

  Judged of(const z3::expr& e, int depth) {
    if (depth > kMaxDepth) return {};
    if (std::int64_t v = 0; e.is_numeral_i64(v)) return exact(v);
    if (!e.is_app()) return {};
    const unsigned id = Z3_get_ast_id(e.ctx(), e);
    if (auto it = known_.find(id); it != known_.end()) {
      EndUses mine;
      mine.constants.push_back(id);
      return settle(it->second, mine, mine);
    }
    if (auto it = seen_.find(id); it != seen_.end()) return it->second;
    Judged out = compute(e, depth);
    seen_.emplace(id, out);
    return out;
  }

 private:
  Judged compute(const z3::expr& e, int depth) {
    const z3::func_decl f = e.decl();
    const unsigned n = e.num_args();
    if (n == 0) {
      // A parameter is bounded by its declaration from the body's first
      // facts on (found by its term: a numeral prints as `Int`, which may be
      // a parameter's name too). A constant the path made (a new tensor, a
      // call's value, a read of stored values, a variable's value after a
      // merge or a loop) is bounded by facts where it is made, and only the
      // paths on from there see it.
      if (const ParamBound* p = param_of(env_, e)) return {p->bounds, {}};
      return {made_value_bounds(env_.contents, e).value_or(Interval{}), {}};
    }
    switch (f.decl_kind()) {
      case Z3_OP_ADD: {
        Judged out = exact(0);
        for (unsigned i = 0; i < n; ++i) out = sum(out, of(e.arg(i), depth + 1));
        return out;
      }
      case Z3_OP_SUB: {
        Judged out = of(e.arg(0), depth + 1);
        for (unsigned i = 1; i < n; ++i) out = sum(out, negate(of(e.arg(i), depth + 1)));
        return out;
      }
      case Z3_OP_UMINUS:
        return negate(of(e.arg(0), depth + 1));
      case Z3_OP_MUL: {
        Judged out = exact(1);
        for (unsigned i = 0; i < n; ++i) out = product(out, of(e.arg(i), depth + 1));
        return out;
      }
      case Z3_OP_IDIV: {
        std::int64_t d = 0;
        if (n != 2 || !e.arg(1).is_numeral_i64(d) || d <= 0) return {};
        Judged a = of(e.arg(0), depth + 1);
        Interval out;
        if (a.range.lo) out.lo = floor_div(*a.range.lo, d);
        if (a.range.hi) out.hi = floor_div(*a.range.hi, d);
        return settle(out, a.uses.lo, a.uses.hi);
      }
      case Z3_OP_UNINTERPRETED: {
        // An element no store in view wrote: what holds of its version.
        std::optional<UnwrittenElement> element =
            env_.budget != nullptr ? unwritten_element(e, *env_.budget) : std::nullopt;
        if (!element) return {};
        EndUses lo;
        EndUses hi;
        lo.halves.push_back({element->version, true});
        hi.halves.push_back({element->version, false});
        return settle(interval_of_halves(element->halves), lo, hi);
      }
      case Z3_OP_ITE: {
        // One of the two values, whichever the condition picks.
        if (n != 3) return {};
        Judged a = of(e.arg(1), depth + 1);
        Judged b = of(e.arg(2), depth + 1);
        return settle(hull(a.range, b.range), both(a.uses.lo, b.uses.lo), both(a.uses.hi, b.uses.hi));
      }
      default:
        return {};
    }
  }

  const KnownIntervals& known_;
  const VerifyEnv& env_;
  std::unordered_map<unsigned, Judged> seen_;
};

bool nonlinear(const z3::expr& e, int depth, std::unordered_map<unsigned, bool>& seen) {
  if (depth > kMaxDepth || !e.is_app() || e.num_args() == 0) return false;
  const unsigned id = Z3_get_ast_id(e.ctx(), e);
  if (auto it = seen.find(id); it != seen.end()) return it->second;
  bool found = false;
  if (e.decl().decl_kind() == Z3_OP_MUL) {
    unsigned terms = 0;
    for (unsigned i = 0; i < e.num_args(); ++i) terms += e.arg(i).is_numeral() ? 0 : 1;
    found = terms >= 2;
  }
  for (unsigned i = 0; !found && i < e.num_args(); ++i) found = nonlinear(e.arg(i), depth + 1, seen);
  seen.emplace(id, found);
  return found;
}

}  // namespace

Interval interval_of(const z3::expr& term, const KnownIntervals& known, const VerifyEnv& env,
                     IntervalUses* uses) {
  Judged judged = Judge(known, env).of(term, 0);
  if (uses != nullptr) {
    *uses = std::move(judged.uses);
  } else if (env.budget != nullptr) {
    note_uses(*env.budget, judged.uses.lo);
    note_uses(*env.budget, judged.uses.hi);
  }
  return judged.range;
}

Interval interval_of(const z3::expr& term, const VerifyEnv& env, IntervalUses* uses) {
  const KnownIntervals none;
  return interval_of(term, env.known ? *env.known : none, env, uses);
}

void note_uses(QueryBudget& budget, const EndUses& uses) {
  for (unsigned id : uses.constants) note_use(budget, id);
  for (const auto& [version, lower] : uses.halves) note_version_use(budget, version, lower);
}

void narrow_by(const z3::expr& fact, KnownIntervals& known, const VerifyEnv& env) {
  if (!fact.is_app()) return;
  const Z3_decl_kind kind = fact.decl().decl_kind();
  if (kind == Z3_OP_AND) {
    for (unsigned i = 0; i < fact.num_args(); ++i) narrow_by(fact.arg(i), known, env);
    return;
  }
  if (fact.num_args() != 2 || (kind != Z3_OP_LT && kind != Z3_OP_LE && kind != Z3_OP_GT && kind != Z3_OP_GE)) {
    return;
  }
  // c < t, c <= t, c > t, c >= t, and the same with c on the right.
  auto narrow = [&](const z3::expr& c, const z3::expr& t, bool c_below, bool strict) {
    auto it = known.find(Z3_get_ast_id(c.ctx(), c));
    if (it == known.end()) return;
    const Interval other = interval_of(t, known, env);
    Interval& mine = it->second;
    const Int step = strict ? 1 : 0;
    if (c_below && other.hi) {
      if (End hi = add(other.hi, -step)) mine.hi = mine.hi ? std::min(*mine.hi, *hi) : *hi;
    } else if (!c_below && other.lo) {
      if (End lo = add(other.lo, step)) mine.lo = mine.lo ? std::max(*mine.lo, *lo) : *lo;
    }
  };
  const bool below = kind == Z3_OP_LT || kind == Z3_OP_LE;
  const bool strict = kind == Z3_OP_LT || kind == Z3_OP_GT;
  narrow(fact.arg(0), fact.arg(1), below, strict);
  narrow(fact.arg(1), fact.arg(0), !below, strict);
}

bool has_nonlinear_product(const z3::expr& term) {
  std::unordered_map<unsigned, bool> seen;
  return nonlinear(term, 0, seen);
}

}  // namespace vesk::verify
