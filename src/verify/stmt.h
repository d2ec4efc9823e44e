#pragma once

#include <optional>
#include <set>
#include <string>

#include "nexus/registry.h"
#include "parse/ast.h"
#include "verify/env.h"
#include "verify/verify_error.h"

namespace vesk::verify {

// Verifies the statements of a block in order, keeping `env` in step with
// the program; after the block, `env` holds the facts of its end.
std::optional<VerifyError> verify_block(const Verifier& verifier, const parse::Block& block,
                                        VerifyEnv& env, nexus::NexusRegistry& registry);

// Adds the target of every assignment in the block, also inside nested
// layout, render, if and while bodies (not cell or flow bodies, not vals,
// not blocks inside expressions). The set keeps byte-wise ascending order.
void collect_assigned(const parse::Block& block, std::set<std::string>& names);

}  // namespace vesk::verify
