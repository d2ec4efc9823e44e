#pragma once

// The semantic checker's entry: one Checker per analysis run, one
// check_module call, then the checker is dropped whatever the outcome.

#include <expected>
#include <unordered_map>

#include "core/checker.h"
#include "core/semantic_error.h"
#include "parse/ast.h"

namespace vesk::core {

// Checks the whole module in two passes (declarations, then bodies) and
// returns the first SemanticError, if any.
std::expected<void, vesk::SemanticError> check_module(Checker& c, const parse::Module& m);

// The signatures that check_module binds call arguments against, for a
// later stage that must bind them alike: the built-ins, then each top-level
// cell and extern, a later one replacing an earlier. A cell's result stays
// unknown (binding reads parameter names only); a declaration the checker
// would reject adds nothing.
NameMap<Signature> call_signatures(const parse::Module& m);

// The types check_module resolves for the vals' written annotations, by val,
// for a later stage that must read an annotation as the checker did (an
// alias as it stood where the val was checked). The vals of a module the
// checker rejects have one up to the first error.
using ValTypes = std::unordered_map<const parse::Val*, Ty>;
ValTypes val_types(const parse::Module& m);

}  // namespace vesk::core
