#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <z3++.h>

#include "core/sema.h"
#include "nexus/alert.h"
#include "nexus/plugin_set.h"
#include "nexus/registry.h"
#include "parse/ast.h"
#include "verify/budget.h"
#include "verify/verify_error.h"

namespace vesk::verify {

// A pass run over the whole module after every body has been verified (the
// UI geometry and style checks), given the run's context and registry.
using PostPass = std::function<std::optional<VerifyError>(
    const parse::Module&, z3::context&, nexus::NexusRegistry&)>;

// Verifies a module that the semantic checker accepted: the range pre-pass,
// every cell, layout, render and flow body in an environment of its own,
// then the post-passes in order. Returns the proof records the plugins left
// in the registry, or the first error (the records then stay in the
// registry). Z3 failures while building terms are broken invariants and
// panic; Z3 running out of memory throws std::bad_alloc. `options` bound the
// solver work of the call. `val_types`: what the checker that accepted the
// module resolved its vals' types to; without it, the module is checked
// again for them.
std::expected<std::vector<nexus::NexusAlert>, VerifyError> verify_program(
    const parse::Module& module, z3::context& ctx, nexus::NexusRegistry& registry,
    const nexus::PluginSet& plugins, std::span<const PostPass> post_passes = {},
    const VerifyOptions& options = {}, const core::ValTypes* val_types = nullptr);

}  // namespace vesk::verify
