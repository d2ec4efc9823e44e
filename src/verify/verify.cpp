#include "verify/verify.h"

#include <string>

#include "base/panic.h"
#include "verify/env.h"
#include "verify/prepass.h"
#include "verify/stmt.h"

namespace vesk::verify {

namespace {

using namespace parse;

std::optional<VerifyError> verify_bodies(const Module& module, const Verifier& verifier,
                                         QueryBudget& budget, nexus::NexusRegistry& registry) {
  for (const Stmt& s : module.stmts) {
    std::optional<VerifyError> error;
    if (const auto* cell = std::get_if<Cell>(&s.node)) {
      VerifyEnv env = new_env(verifier.ctx, budget);
      for (const ParamDecl& p : cell->params) {
        declare_param(env, p.name, p.name_span);
        if (auto dims = tensor_shape_of(&p.ty)) {
          z3::expr term = bound_int(env, p.name);
          assume_tensor_shape(env, term, *dims);
        }
      }
      error = verify_block(verifier, cell->body, env, registry);
    } else if (const auto* layout = std::get_if<Layout>(&s.node)) {
      VerifyEnv env = new_env(verifier.ctx, budget);
      error = verify_block(verifier, layout->body, env, registry);
    } else if (const auto* render = std::get_if<Render>(&s.node)) {
      VerifyEnv env = new_env(verifier.ctx, budget);
      error = verify_block(verifier, render->body, env, registry);
    } else if (const auto* flow = std::get_if<Flow>(&s.node)) {
      VerifyEnv env = new_env(verifier.ctx, budget);
      error = verify_block(verifier, flow->body, env, registry);
    }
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
