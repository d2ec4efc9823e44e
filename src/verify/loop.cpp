#include "verify/loop.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "verify/effects.h"
#include "verify/encode.h"
#include "base/overload.h"
#include "verify/interval.h"
#include "verify/solver.h"
#include "verify/stmt.h"
#include "verify/u32_bound.h"

namespace vesk::verify {

namespace {

using namespace parse;

using Result = std::optional<VerifyError>;

// How a pass finds the tensors' elements: as the loop found them, where the
// body neither stores nor calls a cell, else forgotten, with the halves of
// the u32 bound that hold of them at the entry and after every pass.
struct ContentsStart {
  bool forget = false;
  U32Halves halves;
};

// What a pass leaves: the halves it preserved, and whether they are final
// (inductive as they are) or the pass must be verified again without the
// halves it dropped, or with the contents it starts from below.
struct PassResult {
  HalvesByName preserved;
  bool final = true;
  ContentsStart contents;
};

// A proved loop: the halves of its variables that every pass keeps, and how
// its passes found the elements (which the loop leaves so).
struct LoopProof {
  HalvesByName kept;
  ContentsStart contents;
};

// Keeps a pass's watch among the budget's while the pass is verified.
class WatchScope {
 public:
  WatchScope(QueryBudget& budget, PassWatch& watch) : budget_(budget) { budget_.watches.push_back(&watch); }
  ~WatchScope() { budget_.watches.pop_back(); }
  WatchScope(const WatchScope&) = delete;
  WatchScope& operator=(const WatchScope&) = delete;

 private:
  QueryBudget& budget_;
};

// Whether the halves a pass dropped leave its answers standing, so that the
// pass need not be verified again without them. The pass assumed of each
// start constant the halves it kept (and its range), as facts of their own.
// Every answer the pass gave rests on a solver's answer over the path's facts
// and a goal, or on an interval: numerals, parameters (bounded by the body's
// first facts), unwritten tensor elements (what holds of their version, fixed
// for the pass; see contents.h) and the start constants' bounds in `known`,
// narrowed by the invariant and the condition, which hold throughout the
// body. The watch records each constant that a fact asserted into the solver
// or a goal speaks of (beyond its own bounding facts), and each whose bounds
// an interval read where an answer relies on it: narrowing, the bounds of
// stored values and of reads, a half an interval kept. (A half an interval
// dropped relies on nothing: with less assumed, no interval is narrower.) A
// constant it did not record appears in no fact of any question but its own,
// and no interval an answer relied on used its bounds; its own facts stay
// satisfiable with fewer halves unless its range was empty. So an
// unsatisfiable question stays so, and such an interval keeps its ends,
// without the dropped halves: every obligation of the pass and every half it
// kept would be proved again on the same grounds, the kept halves are
// inductive, and the pass is final. Nothing else decides a half, and no
// answer is kept between rounds. The halves assumed of the elements of the
// version the pass starts from are watched the same way (version_used).
bool dropped_halves_unused(const HalvesByName& assumed, const HalvesByName& preserved,
                           const std::vector<Rebound>& start, const PassWatch& watch) {
  for (const Rebound& r : start) {
    auto before = assumed.find(r.name);
    if (before == assumed.end()) continue;
    auto after = preserved.find(r.name);
    const U32Halves kept = after == preserved.end() ? U32Halves{} : after->second;
    if (before->second == kept) continue;
    const bool empty = r.bounds.lo && r.bounds.hi && *r.bounds.lo > *r.bounds.hi;
    if (empty || watch.mentioned.contains(Z3_get_ast_id(r.constant.ctx(), r.constant))) return false;
  }
  return true;
}

// One pass of the body from an arbitrary state of the loop: every variable
// the body assigns starts as a new constant (within its recorded range and
// the halves of the u32 bound assumed so far) of which the invariant and the
// condition hold. Verifying the pass from the loop's entry values alone would
// miss failures of later passes. Proves the invariant after the pass and
// finds the halves that the pass preserves.
std::expected<PassResult, VerifyError> verify_pass(const Verifier& v, const While& loop,
                                                   const VerifyEnv& base, const Expr& invariant,
                                                   const std::set<std::string>& assigned,
                                                   const HalvesByName& halves,
                                                   const ContentsStart& contents,
                                                   nexus::NexusRegistry& registry) {
  VerifyEnv body = base;
  const std::vector<Rebound> start = rebind_fresh(body, assigned, "_loop", loop.span, halves, /*with_range=*/true);
  // The halves rest on the entry's version. An enclosing pass that starts
  // from it learns what this loop rests on of it in two ways. Its elements,
  // read in a pass here, are its own terms: every answer that uses their
  // bounds notes so in the enclosing watch too (it is among the watches).
  // And the halves this pass starts from, taken from it at the entry: the
  // loop's exit notes them as used, those its last pass kept (check_from).
  // That pass's answers rest on no more of this pass's version than that:
  // a pass accepted with fewer halves than it assumed has shown its answers
  // stand without the rest and records its version so (below). Passes that
  // are verified again are not part of the proof.
  if (contents.forget) forget_contents(body, contents.halves, {});
  const TensorContents at_start = body.contents;
  // An enclosing pass's bounds hold here too: this body is on its path.
  KnownIntervals known = base.known ? *base.known : KnownIntervals{};
  PassWatch watch;
  if (contents.forget) watch.version = body.contents.version;
  for (const Rebound& r : start) {
    const unsigned id = Z3_get_ast_id(r.constant.ctx(), r.constant);
    known.insert_or_assign(id, r.bounds);
    watch.constants.insert(id);
    for (const z3::expr& f : r.facts) watch.own_facts.insert(Z3_get_ast_id(f.ctx(), f));
  }
  WatchScope watching(*body.budget, watch);

  auto holds = encode_bool_expr(v, invariant, body, registry);
  if (!holds) return std::unexpected(std::move(holds.error()));
  auto cond = encode_bool_expr(v, loop.cond, body, registry);
  if (!cond) return std::unexpected(std::move(cond.error()));
  narrow_by(*holds, known, body);
  narrow_by(*cond, known, body);
  body.known = std::make_shared<const KnownIntervals>(std::move(known));
  body.assumptions.push_back(std::move(*holds));
  body.assumptions.push_back(std::move(*cond));

  if (auto e = verify_block(v, loop.body, body, registry)) return std::unexpected(std::move(*e));

  auto after = encode_bool_expr(v, invariant, body, registry);
  if (!after) return std::unexpected(std::move(after.error()));
  auto preserved = keep_proved_halves(
      body, halves, HalvesGoal{*after, invariant.span(), "loop invariant inductive step failed"},
      loop.span);
  if (!preserved) return std::unexpected(std::move(preserved.error()));

  // A pass that found the loop's contents but changed them is verified again
  // from forgotten ones, as later passes find them: what held at the entry.
  ContentsStart contents_now = contents;
  if (same_contents(at_start, body.contents)) {
    // Nothing stored: every pass finds the contents it started from.
  } else if (!contents.forget) {
    auto entry = settled_halves(base, loop.span);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return PassResult{halves, false, ContentsStart{true, *entry}};
  } else {
    auto after_pass = settled_halves(body, loop.span);
    if (!after_pass) return std::unexpected(std::move(after_pass.error()));
    // A half the pass drops from its elements needs no second pass where no
    // answer rests on it. Answers took it through intervals (an end that
    // kept a half, the bounds of stored values and of reads), through the
    // contents a nested loop, a merge or a call forgot, all noted in the
    // watch; or through the bounds a proved question was given, and those
    // questions are proved again without it. Then every answer stands on
    // the same grounds, what the pass's stores kept is the same, and the
    // halves left are inductive.
    const U32Halves still = both_keep(contents.halves, *after_pass);
    const U32Halves dropped{contents.halves.lower && !still.lower, contents.halves.upper && !still.upper};
    bool used = (dropped.lower && watch.version_used.lower) || (dropped.upper && watch.version_used.upper);
    if (!used && dropped != U32Halves{}) {
      auto proved = proved_without(body, watch, still, loop.span);
      if (!proved) return std::unexpected(std::move(proved.error()));
      used = !*proved;
    }
    if (used) {
      return PassResult{std::move(*preserved), false, ContentsStart{true, still}};
    }
    // The pass is accepted with fewer halves than it assumed: its answers
    // stand with `still` alone (above), so that is what its version's
    // elements are known to keep. The record says so from now on, for the
    // answers an enclosing pass asks again should it drop a half of its own
    // (proved_without): asked with the halves this pass assumed, they would
    // rest on a bound that no pass keeps.
    body.budget->element_versions[watch.version - 1] = still;
    contents_now.halves = still;
  }
  const bool final = count_halves(*preserved) == count_halves(halves) ||
                     dropped_halves_unused(halves, *preserved, start, watch);
  return PassResult{std::move(*preserved), final, contents_now};
}

// Proves the loop with the halves of the u32 bound of its assigned integers
// as implicit conjuncts of the invariant: a half that does not hold at the
// entry or is not preserved by a pass is dropped, and the pass is verified
// again without it, until the rest is inductive. The halves that hold of
// forgotten elements are found the same way. An error under more
// assumptions stands under fewer, so it is final (a pass that found the
// loop's contents assumed no more than forgotten ones allow: they held at
// the entry); proof records of a pass that is verified again are withdrawn.
// `seed`: how the passes of the same loop found the contents when it was
// proved from the same entry before (with the same invariant), which a pass
// confirms or narrows as it would from the entry's.
std::expected<LoopProof, VerifyError> prove_loop(const Verifier& v, const While& loop, VerifyEnv& env,
                                                 const Expr& invariant,
                                                 const std::set<std::string>& assigned,
                                                 nexus::NexusRegistry& registry,
                                                 const std::optional<ContentsStart>& seed = std::nullopt) {
  auto entry = encode_bool_expr(v, invariant, env, registry);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto kept = keep_proved_halves(env, all_halves(env, assigned),
                                 HalvesGoal{*entry, invariant.span(), "loop invariant base case failed"},
                                 loop.span);
  if (!kept) return std::unexpected(std::move(kept.error()));
  ContentsStart contents;
  if (seed) {
    contents = *seed;
  } else if (may_store(loop.body)) {
    auto halves = settled_halves(env, loop.span);
    if (!halves) return std::unexpected(std::move(halves.error()));
    contents = ContentsStart{true, *halves};
  }
  while (true) {
    std::size_t records = registry.alert_count();
    auto pass = verify_pass(v, loop, env, invariant, assigned, *kept, contents, registry);
    if (!pass) return std::unexpected(std::move(pass.error()));
    if (pass->final) return LoopProof{std::move(pass->preserved), pass->contents};
    registry.drop_alerts_since(records);
    *kept = std::move(pass->preserved);
    contents = pass->contents;
  }
}

bool block_mentions(const Block& b, const std::set<std::string>& names) {
  for (const Stmt& s : b.stmts) {
    bool hit = std::visit(Overload{
                              [&](const Property& n) { return mentions_any(n.value, names); },
                              [&](const Assign& n) { return mentions_any(n.value, names); },
                              [&](const If& n) { return mentions_any(n.cond, names); },
                              [&](const While& n) { return mentions_any(n.cond, names); },
                              [&](const ExprStmt& n) { return mentions_any(n.expr, names); },
                              [](const Import&) { return false; },
                              [](const TypeAlias&) { return false; },
                              [](const Val&) { return false; },
                              [](const Cell&) { return false; },
                              [](const Extern&) { return false; },
                              [](const Layout&) { return false; },
                              [](const Render&) { return false; },
                              [](const Flow&) { return false; },
                          },
                          s.node);
    if (hit) return true;
  }
  return b.tail && mentions_any(*b.tail, names);
}

}  // namespace

namespace {

std::optional<VerifyError> check_from(const Verifier& verifier, const parse::While& loop, VerifyEnv& env,
                                      const parse::Expr& invariant, nexus::NexusRegistry& registry,
                                      const std::optional<ContentsStart>& seed) {
  const std::set<std::string> assigned = names_changed(loop.body, env);
  auto proof = prove_loop(verifier, loop, env, invariant, assigned, registry, seed);
  if (!proof) return std::move(proof.error());

  // The loop has ended: its variables hold values of which the invariant
  // and the kept halves hold and the condition does not, and the elements
  // are as its passes found them. The constants are numbered so that the
  // facts of one loop never speak of another loop's exit values.
  record_rebound(env, rebind_fresh(env, assigned, "_after", loop.span, proof->kept, /*with_range=*/false));
  if (proof->contents.forget) forget_contents(env, proof->contents.halves, {env.contents.version});
  auto holds = encode_bool_expr(verifier, invariant, env, registry);
  if (!holds) return std::move(holds.error());
  auto cond = encode_bool_expr(verifier, loop.cond, env, registry);
  if (!cond) return std::move(cond.error());
  env.assumptions.push_back(std::move(*holds));
  env.assumptions.push_back(!*cond);
  return std::nullopt;
}

// The first candidate that passes, and how its passes found the contents.
struct Inferred {
  Expr invariant;
  ContentsStart contents;
};

std::expected<Inferred, VerifyError> infer(const Verifier& verifier, const parse::While& loop,
                                           const VerifyEnv& env, nexus::NexusRegistry& registry) {
  std::vector<Expr> candidates;
  if (auto c = condition_invariant(loop.cond, loop.body)) candidates.push_back(std::move(*c));
  candidates.push_back(trivial_invariant(loop.span));

  const std::set<std::string> assigned = names_changed(loop.body, env);
  for (Expr& candidate : candidates) {
    VerifyEnv base = env;
    if (auto proof = prove_loop(verifier, loop, base, candidate, assigned, registry)) {
      return Inferred{std::move(candidate), proof->contents};
    }
    // A spent budget is no reason to try the next candidate.
    if (env.budget->stop) return std::unexpected(*env.budget->stop);
  }
  return std::unexpected(plain_error(
      "inductive verifier: could not infer a safe invariant; please add `invariant <expr>`",
      loop.span));
}

}  // namespace

std::optional<VerifyError> check_invariant(const Verifier& verifier, const parse::While& loop,
                                           VerifyEnv& env, const parse::Expr& invariant,
                                           nexus::NexusRegistry& registry) {
  return check_from(verifier, loop, env, invariant, registry, std::nullopt);
}

std::expected<parse::Expr, VerifyError> infer_invariant(const Verifier& verifier,
                                                        const parse::While& loop,
                                                        const VerifyEnv& env,
                                                        nexus::NexusRegistry& registry) {
  auto inferred = infer(verifier, loop, env, registry);
  if (!inferred) return std::unexpected(std::move(inferred.error()));
  return std::move(inferred->invariant);
}

std::optional<VerifyError> verify_while(const Verifier& verifier, const parse::While& loop,
                                        VerifyEnv& env, nexus::NexusRegistry& registry) {
  if (loop.invariant) return check_invariant(verifier, loop, env, *loop.invariant, registry);
  auto inferred = infer(verifier, loop, env, registry);
  if (!inferred) return std::move(inferred.error());
  return check_from(verifier, loop, env, inferred->invariant, registry, inferred->contents);
}

std::optional<parse::Expr> condition_invariant(const parse::Expr& cond, const parse::Block& body) {
  std::set<std::string> assigned;
  collect_assigned(body, assigned);
  const auto* b = std::get_if<Binary>(&cond.node);
  if (b == nullptr) return std::nullopt;
  BinOp weak;
  switch (b->op) {
    case BinOp::Lt:
    case BinOp::Le:
      weak = BinOp::Le;
      break;
    case BinOp::Gt:
    case BinOp::Ge:
      weak = BinOp::Ge;
      break;
    default:
      return std::nullopt;
  }
  if (mentions_any(*b->rhs, assigned)) return std::nullopt;
  return Expr{Binary{weak, std::make_unique<Expr>(deep_copy(*b->lhs)),
                     std::make_unique<Expr>(deep_copy(*b->rhs)), cond.span()}};
}

parse::Expr trivial_invariant(Span span) {
  return Expr{Binary{BinOp::Eq, std::make_unique<Expr>(Expr{IntLit{0, span}}),
                     std::make_unique<Expr>(Expr{IntLit{0, span}}), span}};
}

bool mentions_any(const parse::Expr& e, const std::set<std::string>& names) {
  auto any_arg = [&](const std::vector<CallArg>& args) {
    for (const CallArg& a : args) {
      const Expr& value = std::visit([](const auto& x) -> const Expr& { return x.value; }, a);
      if (mentions_any(value, names)) return true;
    }
    return false;
  };
  return std::visit(Overload{
                        [&](const IdentExpr& n) { return names.contains(n.name); },
                        [](const IntLit&) { return false; },
                        [](const StrLit&) { return false; },
                        [&](const StyleLit& n) {
                          for (const StyleField& f : n.fields) {
                            if (mentions_any(f.value, names)) return true;
                          }
                          return false;
                        },
                        [&](const Unary& n) { return mentions_any(*n.operand, names); },
                        [&](const Binary& n) {
                          return mentions_any(*n.lhs, names) || mentions_any(*n.rhs, names);
                        },
                        [&](const Field& n) {
                          return names.contains(n.name) || mentions_any(*n.object, names);
                        },
                        [&](const Call& n) { return mentions_any(*n.callee, names) || any_arg(n.args); },
                        [&](const BlockExpr& n) { return block_mentions(*n.block, names); },
                        [&](const FlowExpr& n) {
                          return mentions_any(*n.source, names) || mentions_any(*n.target, names);
                        },
                    },
                    e.node);
}

}  // namespace vesk::verify
