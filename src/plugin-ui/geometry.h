#pragma once

// The geometry pass: every UI element must fit on a 1920x1080 screen, inside
// its parent, stacked as its parent's kind says, at its fixed sizes.
//
// The layout rules are stated as integer constraints in Z3 below, and that
// formulation is the reference. The pass itself decides each root exactly on
// the numbers, bottom-up, without a solver: every constraint is a bound on
// the edges of one axis, so an element's least extent settles it. The tests
// hold the decision against the Z3 formulation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <z3++.h>

#include "base/span.h"
#include "nexus/registry.h"
#include "parse/ast.h"
#include "plugin-ui/ui_node.h"
#include "verify/verify_error.h"

namespace vesk::ui {

inline constexpr std::int64_t kScreenWidth = 1920;
inline constexpr std::int64_t kScreenHeight = 1080;

// An element's left edge, top edge, width and height.
struct LayoutConsts {
  z3::expr x;
  z3::expr y;
  z3::expr w;
  z3::expr h;
};

// Rejects literal sizes larger than the screen, then decides the layout of
// each root in turn; the first root that cannot be laid out is the error.
// Does nothing without the Ondrel import. Neither the context nor the
// registry is used: no solver is made.
std::optional<verify::VerifyError> ui_geometry_pass(const parse::Module& module,
                                                    z3::context& ctx,
                                                    nexus::NexusRegistry& registry);

// True when the root's layout can be placed on the screen: exactly when the
// constraints of add_layout_constraints for it are satisfiable. Linear in the
// tree; the arithmetic is wide enough for any 64-bit sizes and spacings.
bool root_layout_fits(const UiNode& root);

// The first width above 1920 or height above 1080 in the tree, a node
// before its children: the detail text and the attribute's span.
std::optional<std::pair<std::string, Span>> check_literal_overflow(const UiNode& node);

// The reference formulation: the constraints root_layout_fits answers for.

// The constants {name}_x, {name}_y, {name}_w and {name}_h.
LayoutConsts node_layout_consts(z3::context& ctx, std::string_view name);

// Asserts the layout of `node` (named `name`, with constants `consts`) and of
// its whole subtree; a root has no parent.
void add_layout_constraints(z3::context& ctx, z3::solver& solver, const UiNode& node,
                            std::string_view name, const LayoutConsts& consts,
                            const std::optional<LayoutConsts>& parent);

}  // namespace vesk::ui
