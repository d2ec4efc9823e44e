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

Interval exact(Int v) { return {v, v}; }

Interval sum(const Interval& a, const Interval& b) { return {add(a.lo, b.lo), add(a.hi, b.hi)}; }

Interval negate(const Interval& a) { return {neg(a.hi), neg(a.lo)}; }

Interval product(const Interval& a, const Interval& b) {
  // A non-negative pair keeps its lower end even when open above.
  if (a.lo && b.lo && *a.lo >= 0 && *b.lo >= 0) return {mul(a.lo, b.lo), mul(a.hi, b.hi)};
  if (a.lo && a.hi && b.lo && b.hi) {
    std::array<End, 4> c = {mul(a.lo, b.lo), mul(a.lo, b.hi), mul(a.hi, b.lo), mul(a.hi, b.hi)};
    if (std::any_of(c.begin(), c.end(), [](End e) { return !e; })) return {};
    auto [lo, hi] = std::minmax_element(c.begin(), c.end());
    return {*lo, *hi};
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

  Interval of(const z3::expr& e, int depth) {
    if (depth > kMaxDepth) return {};
    if (std::int64_t v = 0; e.is_numeral_i64(v)) return exact(v);
    if (!e.is_app()) return {};
    const unsigned id = Z3_get_ast_id(e.ctx(), e);
    if (auto it = known_.find(id); it != known_.end()) {
      if (env_.budget != nullptr) note_use(*env_.budget, id);
      return it->second;
    }
    if (auto it = seen_.find(id); it != seen_.end()) return it->second;
    Interval out = compute(e, depth);
    seen_.emplace(id, out);
    return out;
  }

 private:
  Interval compute(const z3::expr& e, int depth) {
    const Interval u32{0, static_cast<Int>(kU32Range.hi)};
    const z3::func_decl f = e.decl();
    const unsigned n = e.num_args();
    if (n == 0) {
      // A parameter is bounded from the body's first facts on, and no other
      // constant bears a parameter's name. A constant the path made (a new
      // tensor, a call's value, a read of stored values) is bounded where it
      // is made, and only the paths on from there see it.
      if (env_.defined_at.contains(f.name().str())) return u32;
      return made_value_bounds(env_.contents, e).value_or(Interval{});
    }
    switch (f.decl_kind()) {
      case Z3_OP_ADD: {
        Interval out = exact(0);
        for (unsigned i = 0; i < n; ++i) out = sum(out, of(e.arg(i), depth + 1));
        return out;
      }
      case Z3_OP_SUB: {
        Interval out = of(e.arg(0), depth + 1);
        for (unsigned i = 1; i < n; ++i) out = sum(out, negate(of(e.arg(i), depth + 1)));
        return out;
      }
      case Z3_OP_UMINUS:
        return negate(of(e.arg(0), depth + 1));
      case Z3_OP_MUL: {
        Interval out = exact(1);
        for (unsigned i = 0; i < n; ++i) out = product(out, of(e.arg(i), depth + 1));
        return out;
      }
      case Z3_OP_IDIV: {
        std::int64_t d = 0;
        if (n != 2 || !e.arg(1).is_numeral_i64(d) || d <= 0) return {};
        Interval a = of(e.arg(0), depth + 1);
        Interval out;
        if (a.lo) out.lo = floor_div(*a.lo, d);
        if (a.hi) out.hi = floor_div(*a.hi, d);
        return out;
      }
      case Z3_OP_UNINTERPRETED: {
        // An element no store in view wrote: what holds of its version.
        std::optional<U32Halves> halves =
            env_.budget != nullptr ? unwritten_element_bound(e, *env_.budget) : std::nullopt;
        return halves ? interval_of_halves(*halves) : Interval{};
      }
      case Z3_OP_ITE: {
        // One of the two values, whichever the condition picks.
        if (n != 3) return {};
        return hull(of(e.arg(1), depth + 1), of(e.arg(2), depth + 1));
      }
      default:
        return {};
    }
  }

  const KnownIntervals& known_;
  const VerifyEnv& env_;
  std::unordered_map<unsigned, Interval> seen_;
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

Interval interval_of(const z3::expr& term, const KnownIntervals& known, const VerifyEnv& env) {
  return Judge(known, env).of(term, 0);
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
