#include "verify/stmt.h"

#include <utility>

#include "verify/encode.h"
#include "verify/loop.h"
#include "base/overload.h"
#include "verify/solver.h"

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
                          [](const Property&) { return Result(); },
                      },
                      s.node);
  }

  Result expr_stmt(const Expr& e) {
    auto value = encode_value(v_, e, env_, registry_);
    if (!value) return std::move(value.error());
    return std::nullopt;
  }

  Result val(const Val& n) {
    auto value = encode_value(v_, n.value, env_, registry_);
    if (!value) return std::move(value.error());
    if (auto* b = std::get_if<SmtBool>(&*value)) {
      bind_bool(env_, n.name, std::move(b->term), n.name_span);
      return std::nullopt;
    }
    bind_int(env_, n.name, std::move(std::get<SmtInt>(*value).term), n.name_span);
    const TypeExpr* ty = n.ty ? &*n.ty : nullptr;
    if (auto dims = tensor_shape_of(ty)) {
      z3::expr term = bound_int(env_, n.name);
      assume_tensor_shape(env_, term, *dims);
    }
    if (auto range = literal_range(ty)) {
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

  Result assign(const Assign& n) {
    auto value = encode_value(v_, n.value, env_, registry_);
    if (!value) return std::move(value.error());
    if (auto* b = std::get_if<SmtBool>(&*value)) {
      bind_bool(env_, n.name, std::move(b->term), n.name_span);
      return std::nullopt;
    }
    z3::expr term = std::move(std::get<SmtInt>(*value).term);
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
    {
      VerifyEnv then_env = env_;
      then_env.assumptions.push_back(*cond);
      if (auto e = verify_block(v_, n.then_block, then_env, registry_)) return e;
    }
    if (n.else_block) {
      VerifyEnv else_env = env_;
      else_env.assumptions.push_back(!*cond);
      if (auto e = verify_block(v_, *n.else_block, else_env, registry_)) return e;
    }

    // Nothing a branch learned survives: each assigned variable continues
    // as a new u32 constant, known only to keep its recorded range.
    std::set<std::string> assigned;
    collect_assigned(n.then_block, assigned);
    if (n.else_block) collect_assigned(*n.else_block, assigned);
    for (const std::string& name : assigned) {
      auto kind = env_.is_int.find(name);
      if (kind == env_.is_int.end()) continue;
      if (kind->second) {
        z3::expr c = fresh_int_const(env_, name + "_if");
        bind_int(env_, name, c, n.span);
        assume_range(env_, c, kU32Range);
        if (auto r = env_.ranges.find(name); r != env_.ranges.end()) assume_range(env_, c, r->second);
      } else {
        // Numbered like the integers: a loop's exit facts may already speak
        // of an earlier merge constant of this name.
        bind_bool(env_, name, fresh_bool_const(env_, name + "_if"), n.span);
      }
    }
    return std::nullopt;
  }

  Result while_stmt(const While& n) {
    if (auto cond = encode_bool_expr(v_, n.cond, env_, registry_); !cond) {
      return std::move(cond.error());
    }
    if (n.invariant) return check_invariant(v_, n, env_, *n.invariant, registry_);
    auto inferred = infer_invariant(v_, n, env_, registry_);
    if (!inferred) return std::move(inferred.error());
    return check_invariant(v_, n, env_, *inferred, registry_);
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
