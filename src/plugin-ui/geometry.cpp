#include "plugin-ui/geometry.h"

#include "plugin-ui/ui_error.h"
#include "verify/solver.h"

namespace vesk::ui {

namespace {

constexpr std::string_view kScreen = "1920x1080";

// Children of a stack follow each other along one axis and share the other.
enum class Axis { Vertical, Horizontal };

void add_stacked_children(z3::context& ctx, z3::solver& solver, const UiNode& node,
                          std::string_view name, const LayoutConsts& c, Axis axis) {
  const auto spacing = node_int_attr(node, "spacing");
  const z3::expr s = ctx.int_val(spacing ? spacing->first : std::int64_t{0});
  std::optional<LayoutConsts> prev;
  for (std::size_t k = 0; k < node.children.size(); ++k) {
    const std::string child_name = std::string(name) + "_c" + std::to_string(k);
    LayoutConsts child = node_layout_consts(ctx, child_name);
    add_layout_constraints(ctx, solver, node.children[k], child_name, child, c);
    if (axis == Axis::Vertical) {
      solver.add(prev ? child.y >= prev->y + prev->h + s : child.y >= c.y);
      solver.add(child.x == c.x);
    } else {
      solver.add(prev ? child.x >= prev->x + prev->w + s : child.x >= c.x);
      solver.add(child.y == c.y);
    }
    prev = std::move(child);
  }
}

}  // namespace

std::optional<verify::VerifyError> ui_geometry_pass(const parse::Module& module,
                                                    z3::context& ctx, nexus::NexusRegistry&) {
  if (!has_ondrel_import(module.stmts)) return std::nullopt;
  const std::vector<UiNode> roots = module_ui_roots(module);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const UiNode& root = roots[i];
    if (auto overflow = check_literal_overflow(root)) {
      auto& [detail, span] = *overflow;
      std::string message =
          "Ondrel Duredavi: geometry overflow on " + std::string(kScreen) + ": " + detail;
      return ui_error(std::move(message), std::move(detail), span, span);
    }
    // One solver per root: the roots' constants never meet.
    z3::solver solver = verify::make_solver(ctx);
    const std::string name = "ui_root_" + std::to_string(i);
    add_layout_constraints(ctx, solver, root, name, node_layout_consts(ctx, name), std::nullopt);
    if (verify::check_solver(solver) != z3::sat) {
      return ui_error("Ondrel Duredavi: geometry constraints are unsatisfiable for screen " +
                          std::string(kScreen),
                      "UI layout may overflow the screen", root.span, root.span);
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, Span>> check_literal_overflow(const UiNode& node) {
  if (auto w = node_int_attr(node, "width"); w && w->first > kScreenWidth) {
    return std::pair{"'" + node.name + "' width=" + std::to_string(w->first) +
                         " exceeds screen width " + std::to_string(kScreenWidth),
                     w->second};
  }
  if (auto h = node_int_attr(node, "height"); h && h->first > kScreenHeight) {
    return std::pair{"'" + node.name + "' height=" + std::to_string(h->first) +
                         " exceeds screen height " + std::to_string(kScreenHeight),
                     h->second};
  }
  for (const UiNode& child : node.children) {
    if (auto found = check_literal_overflow(child)) return found;
  }
  return std::nullopt;
}

LayoutConsts node_layout_consts(z3::context& ctx, std::string_view name) {
  const std::string n(name);
  return {ctx.int_const((n + "_x").c_str()), ctx.int_const((n + "_y").c_str()),
          ctx.int_const((n + "_w").c_str()), ctx.int_const((n + "_h").c_str())};
}

void add_layout_constraints(z3::context& ctx, z3::solver& solver, const UiNode& node,
                            std::string_view name, const LayoutConsts& c,
                            const std::optional<LayoutConsts>& parent) {
  const z3::expr zero = ctx.int_val(std::int64_t{0});
  const z3::expr screen_w = ctx.int_val(kScreenWidth);
  const z3::expr screen_h = ctx.int_val(kScreenHeight);
  solver.add(c.x >= zero);
  solver.add(c.y >= zero);
  solver.add(c.w >= zero);
  solver.add(c.h >= zero);
  solver.add(c.x + c.w <= screen_w);
  solver.add(c.y + c.h <= screen_h);
  if (parent) {
    const LayoutConsts& p = *parent;
    solver.add(c.x >= p.x);
    solver.add(c.y >= p.y);
    solver.add(c.x + c.w <= p.x + p.w);
    solver.add(c.y + c.h <= p.y + p.h);
  }
  if (auto w = node_int_attr(node, "width")) solver.add(c.w == ctx.int_val(w->first));
  if (auto h = node_int_attr(node, "height")) solver.add(c.h == ctx.int_val(h->first));
  if (!parent) {
    solver.add(c.x == zero);
    solver.add(c.y == zero);
    solver.add(c.w == screen_w);
    solver.add(c.h == screen_h);
  }

  if (node.name == "VStack") {
    add_stacked_children(ctx, solver, node, name, c, Axis::Vertical);
  } else if (node.name == "HStack") {
    add_stacked_children(ctx, solver, node, name, c, Axis::Horizontal);
  } else {
    // Siblings of other elements are not related to each other.
    for (std::size_t k = 0; k < node.children.size(); ++k) {
      const std::string child_name = std::string(name) + "_c" + std::to_string(k);
      add_layout_constraints(ctx, solver, node.children[k], child_name,
                             node_layout_consts(ctx, child_name), c);
    }
  }
}

}  // namespace vesk::ui
