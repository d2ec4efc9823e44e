#include "plugin-ui/geometry.h"

#include <algorithm>

#include "plugin-ui/ui_error.h"

namespace vesk::ui {

namespace {

constexpr std::string_view kScreen = "1920x1080";

// Sums of a few 64-bit values (an extent, a position and a spacing) never
// overflow here.
__extension__ using Wide = __int128;

// The least width and height an element's subtree can take.
struct Extent {
  Wide w;
  Wide h;
};

// The least extent along one axis an element can have, given what its
// content needs: its fixed size, when it has one that holds the content,
// else the content's need. None when no size works, or when the element
// would be larger than the screen (the root is exactly the screen, and every
// element lies inside it).
std::optional<Wide> own_extent(const UiNode& node, std::string_view size_key, Wide content,
                               Wide screen) {
  Wide extent = content;
  if (auto fixed = node_int_attr(node, size_key)) {
    // The content never needs less than 0, so a negative size fails here too.
    if (fixed->first < content) return std::nullopt;
    extent = fixed->first;
  }
  if (extent > screen) return std::nullopt;
  return extent;
}

// Every constraint keeps the axes apart and, apart from the root's, relates
// edges only through differences, so an element's subtree fits into any
// interval at least as long as its least extent and into none shorter (a
// fixed size admits just that size). Children of a stack are placed as early
// as their predecessors allow, each at its least extent; that placement ends
// no later than any other, so its furthest end is the stack's need. Every
// other relation needs only the children's largest extent. None when some
// element cannot be laid out at all.
std::optional<Extent> least_extent(const UiNode& node) {
  const bool vertical = node.name == "VStack";
  const bool stacked = vertical || node.name == "HStack";
  Wide spacing = 0;
  if (stacked) {
    if (auto s = node_int_attr(node, "spacing")) spacing = s->first;
  }
  Extent content{0, 0};
  Wide& along = vertical ? content.h : content.w;  // the stacking axis, when stacked
  Wide& across = vertical ? content.w : content.h;
  const Wide along_screen = vertical ? kScreenHeight : kScreenWidth;
  Wide prev_end = 0;
  for (std::size_t k = 0; k < node.children.size(); ++k) {
    const std::optional<Extent> child = least_extent(node.children[k]);
    if (!child) return std::nullopt;
    const Wide child_along = vertical ? child->h : child->w;
    const Wide child_across = vertical ? child->w : child->h;
    across = std::max(across, child_across);
    if (!stacked) {
      along = std::max(along, child_along);
      continue;
    }
    // After the one before plus the spacing, which may be negative (children
    // then overlap), but never before the parent's own edge.
    const Wide pos = k == 0 ? 0 : std::max(Wide{0}, prev_end + spacing);
    prev_end = pos + child_along;
    // With a negative spacing a later child may end before an earlier one:
    // the furthest end counts, not the last.
    along = std::max(along, prev_end);
    // Ends only grow; once past the screen nothing can bring them back.
    if (along > along_screen) return std::nullopt;
  }
  const std::optional<Wide> w = own_extent(node, "width", content.w, kScreenWidth);
  if (!w) return std::nullopt;
  const std::optional<Wide> h = own_extent(node, "height", content.h, kScreenHeight);
  if (!h) return std::nullopt;
  return Extent{*w, *h};
}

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

std::optional<verify::VerifyError> ui_geometry_pass(const parse::Module& module, z3::context&,
                                                    nexus::NexusRegistry&) {
  if (!has_ondrel_import(module.stmts)) return std::nullopt;
  const std::vector<UiNode> roots = module_ui_roots(module);
  for (const UiNode& root : roots) {
    if (auto overflow = check_literal_overflow(root)) {
      auto& [detail, span] = *overflow;
      std::string message =
          "Ondrel Duredavi: geometry overflow on " + std::string(kScreen) + ": " + detail;
      return ui_error(std::move(message), std::move(detail), span, span);
    }
    if (!root_layout_fits(root)) {
      return ui_error("Ondrel Duredavi: geometry constraints are unsatisfiable for screen " +
                          std::string(kScreen),
                      "UI layout may overflow the screen", root.span, root.span);
    }
  }
  return std::nullopt;
}

bool root_layout_fits(const UiNode& root) {
  // The root is the screen itself, so a fixed size must be the screen's.
  if (auto w = node_int_attr(root, "width"); w && w->first != kScreenWidth) return false;
  if (auto h = node_int_attr(root, "height"); h && h->first != kScreenHeight) return false;
  return least_extent(root).has_value();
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

// The Z3 formulation: the reference the decision above is tested against,
// and the floor the benchmark measures.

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
