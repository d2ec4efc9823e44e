#include "verify/interval.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk::verify {

namespace {

using Int = std::int64_t;
using End = std::optional<Int>;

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

unsigned id_of(const z3::expr& e) { return Z3_get_ast_id(e.ctx(), e); }

// Judges terms part by part, each part once (by AST id), children before
// parents, with a stack of its own: terms nest as deep as a body is long,
// and a part may be shared by many (`c1 = c0 && c0`, line after line).
class Judge {
 public:
  Judge(const KnownIntervals& known, const VerifyEnv& env) : known_(known), env_(env) {}

  Judged of(const z3::expr& root) {
    std::vector<std::pair<z3::expr, bool>> stack{{root, false}};
    while (!stack.empty()) {
      auto [e, parts_done] = std::move(stack.back());
      stack.pop_back();
      if (current(e)) continue;
      const std::vector<z3::expr> below = parts(e);
      if (!parts_done && !below.empty()) {
        stack.push_back({e, true});
        for (const z3::expr& p : below) {
          if (!current(p)) stack.push_back({p, false});
        }
        continue;
      }
      remember(e, below);
    }
    return seen_.at(id_of(root)).judged;
  }

  // The known constants' intervals have changed (narrowed): what was judged
  // from them is judged again when asked.
  void known_changed() { ++generation_; }

 private:
  // A judged part, held so that its id is not reused while remembered, and
  // whether anything below it is a known constant.
  struct Seen {
    z3::expr term;
    Judged judged;
    bool reads_known;
    unsigned generation;
  };

  bool current(const z3::expr& e) const {
    auto it = seen_.find(id_of(e));
    return it != seen_.end() && (!it->second.reads_known || it->second.generation == generation_);
  }

  bool is_known(const z3::expr& e) const { return e.is_app() && known_.contains(id_of(e)); }

  // The parts whose intervals make e's.
  std::vector<z3::expr> parts(const z3::expr& e) const {
    std::vector<z3::expr> out;
    if (!e.is_app() || e.num_args() == 0 || is_known(e)) return out;
    const unsigned n = e.num_args();
    switch (e.decl().decl_kind()) {
      case Z3_OP_ADD:
      case Z3_OP_SUB:
      case Z3_OP_UMINUS:
      case Z3_OP_MUL:
        for (unsigned i = 0; i < n; ++i) out.push_back(e.arg(i));
        break;
      case Z3_OP_IDIV:
        if (std::int64_t d = 0; n == 2 && e.arg(1).is_numeral_i64(d) && d > 0) out.push_back(e.arg(0));
        break;
      case Z3_OP_ITE:
        if (n == 3) {
          out.push_back(e.arg(1));
          out.push_back(e.arg(2));
        }
        break;
      default:
        break;
    }
    return out;
  }

  void remember(const z3::expr& e, const std::vector<z3::expr>& below) {
    bool reads_known = is_known(e);
    for (const z3::expr& p : below) reads_known = reads_known || seen_.at(id_of(p)).reads_known;
    seen_.insert_or_assign(id_of(e), Seen{e, compute(e), reads_known, generation_});
  }

  const Judged& judged(const z3::expr& part) const { return seen_.at(id_of(part)).judged; }

  // Whether a pass under way starts from the version: only such a pass can
  // rest on its halves. A pass's version and start constants are made as it
  // starts, so no interval judged before it read them, and the uses kept
  // with an interval (a store's bounds, a stand-in's) need name no others.
  bool watched(unsigned version) const {
    if (version == 0 || env_.budget == nullptr) return false;
    const std::vector<PassWatch*>& watches = env_.budget->watches;
    return std::any_of(watches.begin(), watches.end(), [&](const PassWatch* w) { return w->version == version; });
  }

  // e's interval, its parts judged.
  Judged compute(const z3::expr& e) const {
    if (std::int64_t v = 0; e.is_numeral_i64(v)) return exact(v);
    if (!e.is_app()) return {};
    if (auto it = known_.find(id_of(e)); it != known_.end()) {
      EndUses mine;
      mine.constants.push_back(id_of(e));
      return settle(it->second, mine, mine);
    }
    const z3::func_decl f = e.decl();
    const unsigned n = e.num_args();
    if (n == 0) {
      // A parameter is bounded by its declaration from the body's first
      // facts on (found by its term: a numeral prints as `Int`, which may be
      // a parameter's name too). A constant the path made (a new tensor, a
      // call's value, a read of stored values, a variable's value after a
      // merge or a loop) is bounded by facts where it is made, and only the
      // paths on from there see it; a stand-in by the interval of what it
      // stands for, which rests on what it read (see stand_in.h).
      if (const ParamBound* p = param_of(env_, e)) return {p->bounds, {}};
      if (const MadeValue* made = made_value(env_.contents, e)) {
        return settle(made->bounds, made->uses.lo, made->uses.hi);
      }
      return {};
    }
    switch (f.decl_kind()) {
      case Z3_OP_ADD: {
        Judged out = exact(0);
        for (unsigned i = 0; i < n; ++i) out = sum(out, judged(e.arg(i)));
        return out;
      }
      case Z3_OP_SUB: {
        Judged out = judged(e.arg(0));
        for (unsigned i = 1; i < n; ++i) out = sum(out, negate(judged(e.arg(i))));
        return out;
      }
      case Z3_OP_UMINUS:
        return negate(judged(e.arg(0)));
      case Z3_OP_MUL: {
        Judged out = exact(1);
        for (unsigned i = 0; i < n; ++i) out = product(out, judged(e.arg(i)));
        return out;
      }
      case Z3_OP_IDIV: {
        std::int64_t d = 0;
        if (n != 2 || !e.arg(1).is_numeral_i64(d) || d <= 0) return {};
        const Judged& a = judged(e.arg(0));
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
        if (watched(element->version)) {
          lo.halves.push_back({element->version, true});
          hi.halves.push_back({element->version, false});
        }
        return settle(interval_of_halves(element->halves), lo, hi);
      }
      case Z3_OP_ITE: {
        // One of the two values, whichever the condition picks.
        if (n != 3) return {};
        const Judged& a = judged(e.arg(1));
        const Judged& b = judged(e.arg(2));
        return settle(hull(a.range, b.range), both(a.uses.lo, b.uses.lo), both(a.uses.hi, b.uses.hi));
      }
      default:
        return {};
    }
  }

  const KnownIntervals& known_;
  const VerifyEnv& env_;
  std::unordered_map<unsigned, Seen> seen_;
  unsigned generation_ = 0;
};

}  // namespace

Interval interval_of(const z3::expr& term, const KnownIntervals& known, const VerifyEnv& env,
                     IntervalUses* uses) {
  Judged judged = Judge(known, env).of(term);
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
  // One judge for every comparison: the terms they compare share parts.
  Judge judge(known, env);
  // c < t, c <= t, c > t, c >= t, and the same with c on the right.
  auto narrow = [&](const z3::expr& c, const z3::expr& t, bool c_below, bool strict) {
    auto it = known.find(id_of(c));
    if (it == known.end()) return;
    const Judged judged = judge.of(t);
    if (env.budget != nullptr) {
      note_uses(*env.budget, judged.uses.lo);
      note_uses(*env.budget, judged.uses.hi);
    }
    const Interval& other = judged.range;
    Interval& mine = it->second;
    const Interval before = mine;
    const Int step = strict ? 1 : 0;
    if (c_below && other.hi) {
      if (End hi = add(other.hi, -step)) mine.hi = mine.hi ? std::min(*mine.hi, *hi) : *hi;
    } else if (!c_below && other.lo) {
      if (End lo = add(other.lo, step)) mine.lo = mine.lo ? std::max(*mine.lo, *lo) : *lo;
    }
    if (mine.lo != before.lo || mine.hi != before.hi) judge.known_changed();
  };
  // The conjunction's parts in written order (left to right, depth first),
  // each distinct one once, as if the fact stated it once: a fact made of a
  // shared part, line after line (`c1 = c0 && c0`), repeats it exponentially
  // often. Narrowing by a comparison again can only iterate towards what
  // repeated rounds give (`a <= b / 2 && b <= a + 50`), which no fact that
  // states it once got either.
  const StandIns none;
  const StandIns& stand_ins = env.budget != nullptr ? env.budget->stand_ins : none;
  std::vector<z3::expr> stack{fact};
  std::unordered_map<unsigned, z3::expr> seen;
  while (!stack.empty()) {
    const z3::expr e = stack.back();
    stack.pop_back();
    if (!e.is_app() || !seen.emplace(id_of(e), e).second) continue;
    // A stand-in that holds is what it stands for: the path holds both.
    if (const z3::expr* definition = stand_in_definition(stand_ins, e)) {
      stack.push_back(*definition);
      continue;
    }
    const Z3_decl_kind kind = e.decl().decl_kind();
    if (kind == Z3_OP_AND) {
      for (unsigned i = e.num_args(); i-- > 0;) stack.push_back(e.arg(i));
      continue;
    }
    if (e.num_args() != 2 || (kind != Z3_OP_LT && kind != Z3_OP_LE && kind != Z3_OP_GT && kind != Z3_OP_GE)) {
      continue;
    }
    const bool below = kind == Z3_OP_LT || kind == Z3_OP_LE;
    const bool strict = kind == Z3_OP_LT || kind == Z3_OP_GT;
    narrow(e.arg(0), e.arg(1), below, strict);
    narrow(e.arg(1), e.arg(0), !below, strict);
  }
}

bool has_nonlinear_product(const z3::expr& term, const VerifyEnv& env) {
  if (env.budget == nullptr) return ShapeMemo().nonlinear(term, StandIns{});
  return env.budget->shapes.nonlinear(term, env.budget->stand_ins);
}

}  // namespace vesk::verify
