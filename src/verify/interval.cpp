#include "verify/interval.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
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
// parents, with stacks of its own: terms nest as deep as a body is long,
// and a part may be shared by many (`c1 = c0 && c0`, line after line). The
// walk reads terms through Z3's C API, without a handle per visit. Every
// part it remembers is held through the root it was met in, which the judge
// keeps: no id is reused while remembered.
class Judge {
 public:
  Judge(z3::context& ctx, const KnownIntervals& known, const VerifyEnv& env)
      : ctx_(ctx), c_(ctx), known_(known), env_(env) {}

  Judged of(const z3::expr& root) {
    frames_.clear();
    results_.clear();
    enter(root);
    // A root without parts to walk is judged already.
    if (frames_.empty()) return results_.back().judged;
    roots_.push_back(root);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.next < f.node.end) {
        const Z3_ast part = Z3_get_app_arg(c_, f.node.app, f.next++);
        enter(part);  // may move the frames
        continue;
      }
      const Node node = f.node;
      frames_.pop_back();
      const std::size_t k = node.end - node.begin;
      const Entry entry = finish(node, std::span<const Entry>(results_).last(k));
      results_.resize(results_.size() - k);
      remember(node.ast, entry);
      results_.push_back(entry);
    }
    return results_.back().judged;
  }

  // The known constants' intervals have changed (narrowed): what was judged
  // from them is judged again when asked.
  void known_changed() { ++generation_; }

 private:
  // A judged part, and whether anything in it is a known constant.
  struct Entry {
    Judged judged;
    bool reads_known = false;
  };
  struct Seen {
    Entry entry;
    unsigned generation;
  };
  // A term to judge: its arguments from `begin` to `end` are its parts.
  struct Node {
    Z3_ast ast;  // held by its root
    Z3_app app = nullptr;
    Z3_decl_kind kind = Z3_OP_UNINTERPRETED;
    unsigned args = 0;
    unsigned begin = 0;
    unsigned end = 0;
    std::int64_t divisor = 0;
  };
  struct Frame {
    Node node;
    unsigned next;
  };

  unsigned id(Z3_ast e) const { return Z3_get_ast_id(c_, e); }

  std::optional<std::int64_t> small_numeral(Z3_ast e) const {
    std::int64_t v = 0;
    if (Z3_get_ast_kind(c_, e) != Z3_NUMERAL_AST || !Z3_get_numeral_int64(c_, e, &v)) return std::nullopt;
    return v;
  }

  // Puts e's entry on the results, or e on the frames when its parts are
  // yet to be judged.
  void enter(Z3_ast e) {
    const Z3_ast_kind ast_kind = Z3_get_ast_kind(c_, e);
    if (ast_kind == Z3_NUMERAL_AST) {
      std::int64_t v = 0;
      results_.push_back({Z3_get_numeral_int64(c_, e, &v) ? exact(v) : Judged{}, false});
      return;
    }
    const unsigned e_id = id(e);
    if (auto it = seen_.find(e_id);
        it != seen_.end() && (!it->second.entry.reads_known || it->second.generation == generation_)) {
      results_.push_back(it->second.entry);
      return;
    }
    Node node{e};
    if (ast_kind == Z3_APP_AST && !known_.contains(e_id)) {
      node.app = Z3_to_app(c_, e);
      node.args = Z3_get_app_num_args(c_, node.app);
      node.kind = Z3_get_decl_kind(c_, Z3_get_app_decl(c_, node.app));
      if (node.args > 0) set_parts(node);
    }
    // A term without parts is judged anew each time it is met: cheaply,
    // and with nothing below it to walk again.
    if (node.begin == node.end) {
      results_.push_back(finish(node, {}));
      return;
    }
    frames_.push_back({node, node.begin});
  }

  void set_parts(Node& node) const {
    switch (node.kind) {
      case Z3_OP_ADD:
      case Z3_OP_SUB:
      case Z3_OP_UMINUS:
      case Z3_OP_MUL:
        node.end = node.args;
        break;
      case Z3_OP_IDIV:
        if (node.args != 2) break;
        if (std::optional<std::int64_t> d = small_numeral(Z3_get_app_arg(c_, node.app, 1)); d && *d > 0) {
          node.divisor = *d;
          node.end = 1;
        }
        break;
      case Z3_OP_ITE:
        if (node.args == 3) {
          node.begin = 1;
          node.end = 3;
        }
        break;
      default:
        break;
    }
  }

  void remember(Z3_ast e, const Entry& entry) {
    seen_.insert_or_assign(id(e), Seen{entry, generation_});
  }

  // Whether a pass under way starts from the version: only such a pass can
  // rest on its halves. A pass's version and start constants are made as it
  // starts, so no interval judged before it read them, and the uses kept
  // with an interval (a store's bounds, a stand-in's) need name no others.
  bool watched(unsigned version) const {
    if (version == 0 || env_.budget == nullptr) return false;
    const std::vector<PassWatch*>& watches = env_.budget->watches;
    return std::any_of(watches.begin(), watches.end(), [&](const PassWatch* w) { return w->version == version; });
  }

  // The node's entry, from those of its parts.
  Entry finish(const Node& node, std::span<const Entry> parts) const {
    bool reads_known = false;
    for (const Entry& p : parts) reads_known = reads_known || p.reads_known;
    if (auto it = known_.find(id(node.ast)); it != known_.end()) {
      EndUses mine;
      mine.constants.push_back(it->first);
      return {settle(it->second, mine, mine), true};
    }
    return {judge(node, parts), reads_known};
  }

  Judged judge(const Node& node, std::span<const Entry> parts) const {
    if (node.app == nullptr) return {};
    if (node.args == 0) {
      // A parameter is bounded by its declaration from the body's first
      // facts on (found by its term: a numeral prints as `Int`, which may be
      // a parameter's name too). A constant the path made (a new tensor, a
      // call's value, a read of stored values, a variable's value after a
      // merge or a loop) is bounded by facts where it is made, and only the
      // paths on from there see it; a stand-in by the interval of what it
      // stands for, which rests on what it read (see stand_in.h).
      const z3::expr term(ctx_, node.ast);
      if (const ParamBound* param = param_of(env_, term)) return {param->bounds, {}};
      if (const MadeValue* made = made_value(env_.contents, term)) {
        return settle(made->bounds, made->uses.lo, made->uses.hi);
      }
      return {};
    }
    switch (node.kind) {
      case Z3_OP_ADD: {
        Judged out = exact(0);
        for (const Entry& p : parts) out = sum(out, p.judged);
        return out;
      }
      case Z3_OP_SUB: {
        Judged out = parts[0].judged;
        for (const Entry& p : parts.subspan(1)) out = sum(out, negate(p.judged));
        return out;
      }
      case Z3_OP_UMINUS:
        return negate(parts[0].judged);
      case Z3_OP_MUL: {
        Judged out = exact(1);
        for (const Entry& p : parts) out = product(out, p.judged);
        return out;
      }
      case Z3_OP_IDIV: {
        if (parts.empty()) return {};
        const Judged& a = parts[0].judged;
        Interval out;
        if (a.range.lo) out.lo = floor_div(*a.range.lo, node.divisor);
        if (a.range.hi) out.hi = floor_div(*a.range.hi, node.divisor);
        return settle(out, a.uses.lo, a.uses.hi);
      }
      case Z3_OP_UNINTERPRETED: {
        // An element no store in view wrote: what holds of its version.
        std::optional<UnwrittenElement> element =
            env_.budget != nullptr ? unwritten_element(z3::expr(ctx_, node.ast), *env_.budget) : std::nullopt;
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
        if (parts.size() != 2) return {};
        const Judged& a = parts[0].judged;
        const Judged& b = parts[1].judged;
        return settle(hull(a.range, b.range), both(a.uses.lo, b.uses.lo), both(a.uses.hi, b.uses.hi));
      }
      default:
        return {};
    }
  }

  z3::context& ctx_;
  Z3_context c_;
  const KnownIntervals& known_;
  const VerifyEnv& env_;
  std::vector<z3::expr> roots_;
  std::unordered_map<unsigned, Seen> seen_;
  std::vector<Frame> frames_;
  std::vector<Entry> results_;
  unsigned generation_ = 0;
};

}  // namespace

Interval interval_of(const z3::expr& term, const KnownIntervals& known, const VerifyEnv& env,
                     IntervalUses* uses) {
  Judged judged = Judge(term.ctx(), known, env).of(term);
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
  Judge judge(fact.ctx(), known, env);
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
  // By AST id: the fact and the stand-ins' record hold every part for the
  // whole walk, so no id is reused while remembered.
  std::unordered_set<unsigned> seen;
  while (!stack.empty()) {
    const z3::expr e = stack.back();
    stack.pop_back();
    if (!e.is_app() || !seen.insert(id_of(e)).second) continue;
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
