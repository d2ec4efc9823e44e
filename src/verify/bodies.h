#pragma once

#include <optional>
#include <span>

#include "parse/ast.h"

namespace vesk::verify {

// The body of a statement that the verifier examines: a cell's (with its
// parameters), a layout's, a render's or a flow's.
struct VerifiedBody {
  const parse::Block& block;
  std::span<const parse::ParamDecl> params;
};

// None for every other kind of statement.
std::optional<VerifiedBody> verified_body(const parse::Stmt& s);

}  // namespace vesk::verify
