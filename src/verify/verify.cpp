#include "verify/verify.h"

#include <string>

#include "base/overload.h"
#include "base/panic.h"
#include "verify/env.h"
#include "verify/prepass.h"
#include "verify/stmt.h"

namespace vesk::verify {

namespace {

using namespace parse;

// A body in an environment of its own; a cell's parameters are bound first.
std::optional<VerifyError> verify_body(const Verifier& verifier, const Block& body,
                                       const std::vector<ParamDecl>& params, QueryBudget& budget,
                                       nexus::NexusRegistry& registry) {
  VerifyEnv env = new_env(verifier.ctx, budget);
  for (const ParamDecl& p : params) {
    declare_param(env, p.name, p.name_span);
    if (auto dims = tensor_shape_of(&p.ty)) {
      z3::expr term = bound_int(env, p.name);
      assume_tensor_shape(env, term, *dims);
    }
  }
  return verify_block(verifier, body, env, registry);
}

std::optional<VerifyError> verify_bodies(const Module& module, const Verifier& verifier,
                                         QueryBudget& budget, nexus::NexusRegistry& registry) {
  using Result = std::optional<VerifyError>;
  const std::vector<ParamDecl> none;
  auto body = [&](const Block& b, const std::vector<ParamDecl>& params) {
    return verify_body(verifier, b, params, budget, registry);
  };
  for (const Stmt& s : module.stmts) {
    // Top-level vals, ifs, loops, assignments and expressions are not
    // verified: only bodies are.
    Result error = std::visit(Overload{
                                  [&](const Cell& n) { return body(n.body, n.params); },
                                  [&](const Layout& n) { return body(n.body, none); },
                                  [&](const Render& n) { return body(n.body, none); },
                                  [&](const Flow& n) { return body(n.body, none); },
                                  [](const Import&) { return Result(); },
                                  [](const TypeAlias&) { return Result(); },
                                  [](const Val&) { return Result(); },
                                  [](const Extern&) { return Result(); },
                                  [](const Property&) { return Result(); },
                                  [](const Assign&) { return Result(); },
                                  [](const If&) { return Result(); },
                                  [](const While&) { return Result(); },
                                  [](const ExprStmt&) { return Result(); },
                              },
                              s.node);
    if (error) return error;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<nexus::NexusAlert>, VerifyError> verify_program(
    const parse::Module& module, z3::context& ctx, nexus::NexusRegistry& registry,
    const nexus::PluginSet& plugins, std::span<const PostPass> post_passes,
    const VerifyOptions& options) {
  try {
    QueryBudget budget;
    budget.options = options;
    if (auto e = range_prepass(module.stmts, ctx, budget)) return std::unexpected(std::move(*e));
    Verifier verifier{ctx, plugins};
    if (auto e = verify_bodies(module, verifier, budget, registry)) {
      return std::unexpected(std::move(*e));
    }
    for (const PostPass& pass : post_passes) {
      if (auto e = pass(module, ctx, registry)) return std::unexpected(std::move(*e));
    }
    return registry.take_alerts();
  } catch (const z3::exception& e) {
    // A sort or context mismatch while building a term: the encoder is broken.
    vesk::panic(std::string("z3: ") + e.msg());
  }
}

}  // namespace vesk::verify
