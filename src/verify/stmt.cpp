#include "verify/stmt.h"

#include <algorithm>
#include <utility>

#include "verify/effects.h"
#include "verify/encode.h"
#include "verify/loop.h"
#include "base/overload.h"
#include "verify/solver.h"
#include "verify/stand_in.h"
#include "verify/u32_bound.h"

namespace vesk::verify {

namespace {

using namespace parse;

using Result = std::optional<VerifyError>;

class BlockVerifier {
 public:
  BlockVerifier(const Verifier& verifier, VerifyEnv& env, nexus::NexusRegistry& registry)
      : v_(verifier), env_(env), registry_(registry) {}

  Result block(const Block& b) {
    for (const Stmt& s : b.stmts) {
      if (auto e = stmt(s)) return e;
    }
    if (b.tail) return expr_stmt(*b.tail);
    return std::nullopt;
  }

 private:
  Result stmt(const Stmt& s) {
    return std::visit(Overload{
                          [&](const Val& n) { return val(n); },
                          [&](const Assign& n) { return assign(n); },
                          [&](const If& n) { return if_stmt(n); },
                          [&](const While& n) { return while_stmt(n); },
                          [&](const Layout& n) { return block(n.body); },
                          [&](const Render& n) { return block(n.body); },
                          [&](const Flow& n) { return block(n.body); },
                          [&](const ExprStmt& n) { return expr_stmt(n.expr); },
                          [](const Import&) { return Result(); },
                          [](const TypeAlias&) { return Result(); },
                          [](const Cell&) { return Result(); },
                          [](const Extern&) { return Result(); },
                          [&](const Property& n) { return property(n); },
                      },
                      s.node);
  }

  // A property line's value is not itself an obligation, but a call in it
  // runs, and what the callee assumes of its arguments must be proved.
  Result property(const Property& n) { return run_calls_in(v_, n.value, env_, registry_); }

  Result expr_stmt(const Expr& e) {
    auto value = encode_value(v_, e, env_, registry_);
    if (!value) return std::move(value.error());
    return std::nullopt;
  }

  Result val(const Val& n) {
    auto value = encode_value(v_, n.value, env_, registry_);
    if (!value) return std::move(value.error());
    // A range belongs to its declaration. One left by a nested layout or
    // render, whose names the checker has closed, must not constrain a later
    // declaration of the same name.
    env_.ranges.erase(n.name);
    if (auto* b = std::get_if<SmtBool>(&*value)) {
      bind_bool(env_, n.name, bound_term(env_, n.name, b->term), n.name_span);
      return std::nullopt;
    }
    bind_int(env_, n.name, bound_term(env_, n.name, std::get<SmtInt>(*value).term), n.name_span);
    const TypeExpr* ty = n.ty ? &*n.ty : nullptr;
    if (auto dims = tensor_shape_of(ty)) {
      z3::expr term = bound_int(env_, n.name);
      // Held as a node, not a list: a copy would part the solver's path
      // there even where no question looks back.
      const std::shared_ptr<FactNode> before = env_.assumptions.head();
      assume_tensor_shape(env_, term, *dims);
      if (!agrees_with_new_tensor(before.get(), term, *dims)) {
        if (auto e = check_shape_agrees(FactList(before), ty->span)) return e;
      }
    }
    if (auto range = declared_range(v_, n)) {
      record_range(env_, n.name, *range);
      z3::expr term = bound_int(env_, n.name);
      if (auto e = prove_in_range(v_.ctx, env_, term, range->lo, range->hi, n.name_span,
                                  "range-annotated val may be out of bounds")) {
        return e;
      }
      assume_range(env_, term, *range);
    }
    return std::nullopt;
  }

  // A written shape that contradicts what is known of the value (a model's
  // output shape, say) would leave the path without a state, and every
  // later obligation would hold. A path that had none before is dead code
  // and gets nothing new.
  // Settles the question without a solver in the common case: the value is
  // the tensor that `tensor.new` made just now with a numeral length (its
  // three facts end the path, and no other fact can speak of it), and the
  // shape holds that many elements.
  bool agrees_with_new_tensor(const FactNode* before, const z3::expr& term,
                              const std::vector<std::uint64_t>& dims) {
    z3::context& ctx = v_.ctx;
    const FactNode* len = before;
    const FactNode* upper = len ? len->parent.get() : nullptr;
    const FactNode* lower = upper ? upper->parent.get() : nullptr;
    if (lower == nullptr) return false;
    const z3::expr& made = len->fact;
    std::uint64_t n = 0;
    if (!made.is_app() || made.decl().decl_kind() != Z3_OP_EQ || made.num_args() != 2 ||
        !z3::eq(made.arg(0), tensor_len_fn(ctx)(term)) || !made.arg(1).is_numeral_u64(n) ||
        !z3::eq(upper->fact, term <= numeral(ctx, kU32Range.hi)) ||
        !z3::eq(lower->fact, term >= numeral(ctx, kU32Range.lo))) {
      return false;
    }
    if (std::find(dims.begin(), dims.end(), 0) != dims.end()) return n == 0;
    std::uint64_t product = 1;
    for (std::uint64_t d : dims) {
      if (__builtin_mul_overflow(product, d, &product)) return true;  // no length fact
    }
    return product == n;
  }

  Result check_shape_agrees(const FactList& before, Span written) {
    z3::expr any = v_.ctx.bool_val(true);
    auto after = ask_solver(env_, any, written, ModelRequest{.text = false});
    if (!after) return std::move(after.error());
    if (after->result != z3::unsat) return std::nullopt;
    auto prior = ask_solver(env_, before, any, written, ModelRequest{.text = false});
    if (!prior) return std::move(prior.error());
    // Undecided before counts as a state: the contradiction is reported.
    if (prior->result == z3::unsat) return std::nullopt;
    return plain_error("declared tensor shape contradicts the value's known shape", written);
  }

  Result assign(const Assign& n) {
    auto value = encode_value(v_, n.value, env_, registry_);
    if (!value) return std::move(value.error());
    if (auto* b = std::get_if<SmtBool>(&*value)) {
      bind_bool(env_, n.name, bound_term(env_, n.name, b->term), n.name_span);
      return std::nullopt;
    }
    z3::expr term = bound_term(env_, n.name, std::get<SmtInt>(*value).term);
    std::optional<ValueRange> range;
    if (auto it = env_.ranges.find(n.name); it != env_.ranges.end()) range = it->second;
    if (range) {
      if (auto e = prove_in_range(v_.ctx, env_, term, range->lo, range->hi, n.span,
                                  "assignment may violate range")) {
        return e;
      }
    }
    bind_int(env_, n.name, std::move(term), n.name_span);
    if (range) assume_range(env_, bound_int(env_, n.name), *range);
    return std::nullopt;
  }

  Result if_stmt(const If& n) {
    auto cond = encode_bool_expr(v_, n.cond, env_, registry_);
    if (!cond) return std::move(cond.error());
    std::set<std::string> assigned = names_changed(n.then_block, env_);
    if (n.else_block) assigned.merge(names_changed(*n.else_block, env_));
    HalvesByName halves = all_halves(env_, assigned);
    // A recorded range within the bound is assumed of the merged value anyway.
    std::erase_if(halves, [&](const auto& h) {
      auto r = env_.ranges.find(h.first);
      return r != env_.ranges.end() && r->second.hi <= kU32Range.hi;
    });

    // Each path into the merge keeps the halves that hold at its end.
    VerifyEnv then_env = env_;
    then_env.assumptions.push_back(*cond);
    if (auto e = verify_block(v_, n.then_block, then_env, registry_)) return e;
    if (auto e = narrow(then_env, halves, n.span)) return e;
    std::optional<VerifyEnv> else_env;
    if (n.else_block || !halves.empty()) {
      else_env = env_;
      else_env->assumptions.push_back(!*cond);
      if (n.else_block) {
        if (auto e = verify_block(v_, *n.else_block, *else_env, registry_)) return e;
      }
      if (auto e = narrow(*else_env, halves, n.span)) return e;
    }
    if (auto e = merge_contents(then_env, else_env ? &*else_env : nullptr, n.span)) return e;

    // Nothing a branch learned survives: each assigned variable continues
    // as a new constant, known only to keep its recorded range and the
    // halves of the u32 bound that every path kept.
    record_rebound(env_, rebind_fresh(env_, assigned, "_if", n.span, halves, /*with_range=*/true));
    return std::nullopt;
  }

  // Where a branch stored (or called a cell), the elements are forgotten
  // after the `if`, keeping what held of them at the end of every path; a
  // missing else path leaves them as they were before, under the negated
  // condition. Branches that changed nothing leave the contents as they are.
  Result merge_contents(const VerifyEnv& then_env, const VerifyEnv* else_env, Span span) {
    const bool changed = !same_contents(env_.contents, then_env.contents) ||
                         (else_env != nullptr && !same_contents(env_.contents, else_env->contents));
    if (!changed) return std::nullopt;
    const VerifyEnv& other_path = else_env != nullptr ? *else_env : env_;
    auto halves = settled_halves(then_env, span);
    if (!halves) return std::move(halves.error());
    auto other = settled_halves(other_path, span);
    if (!other) return std::move(other.error());
    forget_contents(env_, both_keep(*halves, *other), {then_env.contents.version, other_path.contents.version});
    return std::nullopt;
  }

  // Keeps of `halves` what holds at the end of `path`.
  static Result narrow(const VerifyEnv& path, HalvesByName& halves, Span span) {
    if (halves.empty()) return std::nullopt;
    auto kept = keep_proved_halves(path, halves, std::nullopt, span);
    if (!kept) return std::move(kept.error());
    halves = std::move(*kept);
    return std::nullopt;
  }

  Result while_stmt(const While& n) {
    if (auto cond = encode_bool_expr(v_, n.cond, env_, registry_); !cond) {
      return std::move(cond.error());
    }
    return verify_while(v_, n, env_, registry_);
  }

  const Verifier& v_;
  VerifyEnv& env_;
  nexus::NexusRegistry& registry_;
};

}  // namespace

std::optional<VerifyError> verify_block(const Verifier& verifier, const parse::Block& block,
                                        VerifyEnv& env, nexus::NexusRegistry& registry) {
  return BlockVerifier(verifier, env, registry).block(block);
}

void collect_assigned(const parse::Block& block, std::set<std::string>& names) {
  for (const Stmt& s : block.stmts) {
    std::visit(Overload{
                   [&](const Assign& n) { names.insert(n.name); },
                   [&](const Layout& n) { collect_assigned(n.body, names); },
                   [&](const Render& n) { collect_assigned(n.body, names); },
                   [&](const If& n) {
                     collect_assigned(n.then_block, names);
                     if (n.else_block) collect_assigned(*n.else_block, names);
                   },
                   [&](const While& n) { collect_assigned(n.body, names); },
                   [](const Import&) {},
                   [](const TypeAlias&) {},
                   [](const Val&) {},
                   [](const Cell&) {},
                   [](const Extern&) {},
                   [](const Property&) {},
                   [](const Flow&) {},
                   [](const ExprStmt&) {},
               },
               s.node);
  }
}

}  // namespace vesk::verify
