#include "verify/verify.h"

#include <new>
#include <string>
#include <string_view>

#include "base/panic.h"
#include "core/sema.h"
#include "verify/bodies.h"
#include "verify/effects.h"
#include "verify/env.h"
#include "verify/prepass.h"
#include "verify/stmt.h"

namespace vesk::verify {

namespace {

using namespace parse;

// The names more than one top-level cell or extern declares.
NameSet redeclared_names(const Module& module) {
  NameSet seen;
  NameSet twice;
  for (const Stmt& s : module.stmts) {
    const std::string* name = nullptr;
    if (const auto* cell = std::get_if<Cell>(&s.node)) name = &cell->name;
    if (const auto* ext = std::get_if<Extern>(&s.node)) name = &ext->name;
    if (name != nullptr && !seen.insert(*name).second) twice.insert(*name);
  }
  return twice;
}

// The signature that calls of `cell` bind to and prove their arguments
// against, when it is this cell's own: the body may then rest on it. A cell
// whose name is declared again (every call binds to the last declaration,
// and might run either body) rests on no more than the u32 bound.
const core::Signature* own_contract(const Verifier& verifier, const Cell& cell) {
  if (verifier.redeclared.contains(cell.name)) return nullptr;
  auto sig = verifier.signatures.find(cell.name);
  if (sig == verifier.signatures.end()) return nullptr;
  const auto* declared = std::get_if<const Cell*>(&sig->second.declared_by);
  if (declared == nullptr || *declared != &cell || sig->second.params.size() != cell.params.size()) return nullptr;
  return &sig->second;
}

// Every cell, layout, render and flow body, each in an environment of its
// own; a cell's parameters are bound first, within the ranges and of the
// shapes its calls prove. Top-level vals, ifs, loops, assignments and
// expressions are not verified.
std::optional<VerifyError> verify_bodies(const Module& module, const Verifier& verifier,
                                         QueryBudget& budget, nexus::NexusRegistry& registry) {
  std::uint64_t bodies = 0;
  for (const Stmt& s : module.stmts) {
    auto body = verified_body(s);
    if (!body) continue;
    VerifyEnv env = new_env(verifier.ctx, budget);
    env.body = ++bodies;
    const auto* cell = std::get_if<Cell>(&s.node);
    const core::Signature* contract = cell != nullptr ? own_contract(verifier, *cell) : nullptr;
    for (std::size_t k = 0; k < body->params.size(); ++k) {
      const ParamDecl& p = body->params[k];
      std::optional<ValueRange> range;
      std::optional<std::vector<std::uint64_t>> shape;
      if (contract != nullptr) {
        range = u32_range(contract->params[k].ty);
        shape = tensor_shape(contract->params[k].ty);
      }
      declare_param(env, p.name, p.name_span, range, std::move(shape));
    }
    env.callbacks = std::make_shared<const CallbackEffects>(callback_effects(body->block));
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
    const NameSet redeclared = redeclared_names(module);
    Verifier verifier{ctx, plugins, signatures, val_types ? *val_types : checked, redeclared};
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
