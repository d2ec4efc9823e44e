#pragma once

// A compact s-expression form of syntax trees for the parser tests, and the
// depth of a tree as the parser bounds it.

#include <cstddef>
#include <string>

#include "parse/ast.h"

namespace vesk::parse::testing {

// With `spans`, every node and name is followed by "@offset+length" (a
// type by its name's span, then its own).
std::string print(const Module& m, bool spans = false);
std::string print(const Stmt& s, bool spans = false);
std::string print(const Expr& e, bool spans = false);
std::string print(const TypeExpr& t, bool spans = false);

// The level of the deepest node: top-level statements at 1, each expression,
// block, statement or type one level below the node that holds it.
std::size_t tree_depth(const Module& m);

}  // namespace vesk::parse::testing
