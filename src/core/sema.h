#pragma once

// The semantic checker's entry: one Checker per analysis run, one
// check_module call, then the checker is dropped whatever the outcome.

#include <expected>

#include "core/checker.h"
#include "core/semantic_error.h"
#include "parse/ast.h"

namespace vesk::core {

// Checks the whole module in two passes (declarations, then bodies) and
// returns the first SemanticError, if any.
std::expected<void, vesk::SemanticError> check_module(Checker& c, const parse::Module& m);

}  // namespace vesk::core
