#include "verify/verify.h"

#include <new>
#include <string>
#include <string_view>

#include "base/panic.h"
#include "core/sema.h"
#include "verify/bodies.h"
#include "verify/env.h"
#include "verify/prepass.h"
#include "verify/stmt.h"

namespace vesk::verify {

namespace {

using namespace parse;

// Every cell, layout, render and flow body, each in an environment of its
// own; a cell's parameters are bound first. Top-level vals, ifs, loops,
// assignments and expressions are not verified.
std::optional<VerifyError> verify_bodies(const Module& module, const Verifier& verifier,
                                         QueryBudget& budget, nexus::NexusRegistry& registry) {
  for (const Stmt& s : module.stmts) {
    auto body = verified_body(s);
    if (!body) continue;
    VerifyEnv env = new_env(verifier.ctx, budget);
    for (const ParamDecl& p : body->params) {
      declare_param(env, p.name, p.name_span);
      if (auto dims = tensor_shape_of(&p.ty)) {
        z3::expr term = bound_int(env, p.name);
        assume_tensor_shape(env, term, *dims);
      }
    }
    if (auto error = verify_block(verifier, body->block, env, registry)) return error;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<nexus::NexusAlert>, VerifyError> verify_program(
    const parse::Module& module, z3::context& ctx, nexus::NexusRegistry& registry,
    const nexus::PluginSet& plugins, std::span<const PostPass> post_passes,
    const VerifyOptions& options, const core::ValTypes* val_types) {
  try {
    QueryBudget budget;
    budget.options = options;
    if (auto e = range_prepass(module.stmts, ctx, budget)) return std::unexpected(std::move(*e));
    const NameMap<core::Signature> signatures = core::call_signatures(module);
    const core::ValTypes checked = val_types ? core::ValTypes{} : core::val_types(module);
    Verifier verifier{ctx, plugins, signatures, val_types ? *val_types : checked};
    if (auto e = verify_bodies(module, verifier, budget, registry)) {
      return std::unexpected(std::move(*e));
    }
    for (const PostPass& pass : post_passes) {
      if (auto e = pass(module, ctx, registry)) return std::unexpected(std::move(*e));
    }
    return registry.take_alerts();
  } catch (const z3::exception& e) {
    // Z3 reports a failed allocation as an error of its own; it is no broken
    // invariant, and the caller handles it as any failed allocation.
    if (std::string_view(e.msg()) == "out of memory") throw std::bad_alloc();
    // A sort or context mismatch while building a term: the encoder is broken.
    vesk::panic(std::string("z3: ") + e.msg());
  }
}

}  // namespace vesk::verify
