/*
 * Maps a statement to the block the verifier examines and the parameters in scope there. Cells
 * carry their own parameters; layouts, renders and flows get an empty list; the other listed
 * statement kinds yield none.
 */
#include "verify/bodies.h"

#include "base/overload.h"

namespace vesk::verify {

using namespace parse;

std::optional<VerifiedBody> verified_body(const parse::Stmt& s) {
  using Result = std::optional<VerifiedBody>;
  // Every alternative is handled explicitly, so a statement kind without a matching lambda fails
  // to compile here. The result refers into the statement, so s must outlive it.
  return std::visit(Overload{
                        [](const Cell& n) -> Result { return VerifiedBody{n.body, n.params}; },
                        [](const Layout& n) -> Result { return VerifiedBody{n.body, {}}; },
                        [](const Render& n) -> Result { return VerifiedBody{n.body, {}}; },
                        [](const Flow& n) -> Result { return VerifiedBody{n.body, {}}; },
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
}

}  // namespace vesk::verify
