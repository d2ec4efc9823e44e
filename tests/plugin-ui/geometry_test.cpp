// The geometry pass through the verifier: literal sizes beyond the screen,
// layouts that fit next to those that do not, and which error comes first.
// Then the pass's decision held against the Z3 formulation, on every program
// here and on random trees, and that formulation's constraints themselves.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>

#include "parse/parser.h"
#include "plugin-ui/geometry.h"
#include "support/marked.h"
#include "ui_fixture.h"
#include "ui_print.h"
#include "verify/solver.h"

namespace vesk::ui {
namespace {

using testing::UiCase;

// Full message when a root's layout constraints have no solution. Layout cases pair it with
// kLayoutNote, because the fixture's default note (the text after the last ": ") would give
// something else.
const std::string kUnsat = "Ondrel Duredavi: geometry constraints are unsatisfiable for screen 1920x1080";
const std::string kLayoutNote = "UI layout may overflow the screen";
// Builds the message for one literal size beyond the screen. These cases name no note, so the
// fixture expects the detail alone. For "'Button' width=2000 exceeds screen width 1920", the last
// ": " in the message is the one just before the detail.
std::string overflow(const std::string& detail) {
  return "Ondrel Duredavi: geometry overflow on 1920x1080: " + detail;
}

// Cases for the literal-size check. Marker 0 wraps the offending value, not its element, and is
// the span the error must carry; a case with no message must verify clean. The messages fix the
// search order: depth first, a node before its children, width before height, and this check
// before that root's layout solver. A size equal to the screen passes. Text that is not a signed
// 64-bit number, such as "9223372036854775808" or "12px", is skipped rather than reported.
const UiCase kLiteralOverflow[] = {
    {.name = "a width beyond the screen anywhere under a root",
     .source = R"~(
import vesk_ondrel
render:
    App() {
        VStack() {
            Button(width: [[2000]])
        }
    }
)~",
     .message = overflow("'Button' width=2000 exceeds screen width 1920")},
    {.name = "a height beyond the screen, written as a string",
     .source = R"~(
import vesk_ondrel
render:
    App() {
        Text(height: [["1081"]])
    }
)~",
     .message = overflow("'Text' height=1081 exceeds screen height 1080")},
    {.name = "the width is looked at before the height",
     .source = R"~(
import vesk_ondrel
render:
    Button(height: 5000, width: [[5000]])
)~",
     .message = overflow("'Button' width=5000 exceeds screen width 1920")},
    {.name = "a node before its children, children in order",
     .source = R"~(
import vesk_ondrel
render:
    App() {
        Card(height: [[2000]]) {
            Button(width: 3000)
        }
        Button(width: 4000)
    }
)~",
     .message = overflow("'Card' height=2000 exceeds screen height 1080")},
    {.name = "the first child with an overflow wins",
     .source = R"~(
import vesk_ondrel
render:
    App() {
        Card() {
            Button(width: 1920)
            Button(height: [[1200]])
        }
        Button(width: 4000)
    }
)~",
     .message = overflow("'Button' height=1200 exceeds screen height 1080")},
    {.name = "the overflow is found before the root's own solver says no",
     .source = R"~(
import vesk_ondrel
render:
    App(width: 800) {
        Button(width: [[2000]])
    }
)~",
     .message = overflow("'Button' width=2000 exceeds screen width 1920")},
    {.name = "the largest signed value is still a number",
     .source = R"~(
import vesk_ondrel
render:
    App() {
        Button(width: [["9223372036854775807"]])
    }
)~",
     .message = overflow("'Button' width=9223372036854775807 exceeds screen width 1920")},
    {.name = "the style literal's sizes count too",
     .source = R"~(
import vesk::ondrel
render:
    App() {
        Button(style: Style { width: [[1921]] })
    }
)~",
     .message = overflow("'Button' width=1921 exceeds screen width 1920")},
    {.name = "a module without the import is never examined",
     .source = R"~(
render:
    App(width: 800) {
        Button(width: 99999)
    }
)~"},
    {.name = "the screen's own size passes, sizes that are no numbers are ignored",
     .source = R"~(
import vesk_ondrel
render:
    App(width: 1920, height: 1080) {
        Button(width: "9223372036854775808", height: "12px")
        Button(width: "+", height: "-")
        Button(width: "", height: "99999999999999999999")
    }
)~"},
};

// Cases for the layout solver: marker 0 wraps the whole failing root. The exact cases turn on sums
// along a stack's axis. Two heights of 500 with spacing 80 give 500 + 80 + 500 = 1080, which fits,
// while spacing 81 gives 1081. Across, 950 + 20 + 950 = 1920 fits and spacing 21 does not. Spacing
// is added only between children, so one child with spacing 1000 still fits.
const UiCase kLayouts[] = {
    {.name = "a root fills the screen, so it cannot be narrower",
     .source = R"~(
import vesk_ondrel
render:
    [[App(width: 800)]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a VStack whose children and spacing exceed the height",
     .source = R"~(
import vesk_ondrel
render:
    [[VStack(spacing: 100) {
        Button(height: 500)
        Button(height: 500)
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a VStack whose children and spacing fill the height exactly",
     .source = R"~(
import vesk_ondrel
render:
    VStack(spacing: 80) {
        Button(height: 500)
        Button(height: 500)
    }
)~"},
    {.name = "a VStack one unit over the height",
     .source = R"~(
import vesk_ondrel
render:
    [[VStack(spacing: 81) {
        Button(height: 500)
        Button(height: 500)
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "an HStack of two children of width 1000",
     .source = R"~(
import vesk_ondrel
render:
    [[HStack() {
        Button(width: 1000)
        Button(width: 1000)
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a VStack of the same children",
     .source = R"~(
import vesk_ondrel
render:
    VStack() {
        Button(width: 1000)
        Button(width: 1000)
    }
)~"},
    {.name = "an HStack filling the width exactly, spacing from a style literal",
     .source = R"~(
import vesk_ondrel
render:
    HStack(style: Style { spacing: 20 }) {
        Button(width: 950)
        Button(width: 950)
    }
)~"},
    {.name = "an HStack one unit over the width",
     .source = R"~(
import vesk_ondrel
render:
    [[HStack(spacing: 21) {
        Button(width: 950)
        Button(width: 950)
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "spacing counts between children, not before the first",
     .source = R"~(
import vesk_ondrel
render:
    VStack(spacing: 1000) {
        Button(height: 80)
    }
)~"},
    {.name = "a VStack's children share its left edge",
     .source = R"~(
import vesk_ondrel
render:
    App() {
        [[VStack(width: 100) {
            Button(width: 100)
        }]]
    }
)~"},
    {.name = "a negative size",
     .source = R"~(
import vesk_ondrel
render:
    [[App() {
        Button(height: "-1")
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a negative spacing lets children overlap",
     .source = R"~(
import vesk_ondrel
render:
    VStack(spacing: "-100") {
        Button(height: 600)
        Button(height: 580)
    }
)~"},
    {.name = "children of other elements may overlap freely",
     .source = R"~(
import vesk_ondrel
render:
    App() {
        Card() {
            Button(width: 1920, height: 1080)
            Button(width: 1920, height: 1080)
        }
    }
)~"},
    {.name = "a child no larger than its parent",
     .source = R"~(
import vesk_ondrel
render:
    [[App() {
        Card(width: 100) {
            Button(width: 101)
        }
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "nested stacks sum up along their axes",
     .source = R"~(
import vesk_ondrel
render:
    [[VStack() {
        HStack(height: 600) {
            Button(width: 900)
            Button(width: 900)
        }
        HStack(height: 481) {
            Button()
        }
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a free parent grows to its child, but not past a fixed grandparent",
     .source = R"~(
import vesk_ondrel
render:
    [[App() {
        Card(width: 100) {
            Card() {
                Button(width: 101)
            }
        }
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "under a negative spacing the furthest end counts, not the last",
     .source = R"~(
import vesk_ondrel
render:
    [[App() {
        VStack(height: 50, spacing: "-100") {
            Button(height: 100)
            Button(height: 0)
        }
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a root of the screen's own size still has to hold its children",
     .source = R"~(
import vesk_ondrel
render:
    [[HStack(width: 1920) {
        Button(width: 1000)
        Button(width: 921)
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "the first of two failing roots is reported",
     .source = R"~(
import vesk_ondrel
layout:
    [[App(width: 800)]]
render:
    [[App(width: 700)]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "the second root is examined once the first fits",
     .source = R"~(
import vesk_ondrel
cell main():
    App()
render:
    [[App(height: 700)]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a failing root ends the pass before a later root's overflow",
     .source = R"~(
import vesk_ondrel
render:
    [[App(width: 800)]]
    App() {
        Button(width: 5000)
    }
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a spacing at the largest signed value",
     .source = R"~(
import vesk_ondrel
render:
    [[HStack(spacing: "9223372036854775807") {
        Button()
        Button()
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
    {.name = "a spacing at the smallest signed value",
     .source = R"~(
import vesk_ondrel
render:
    HStack(spacing: "-9223372036854775808") {
        Button(width: 1920)
        Button(width: 1920)
        Button(width: 1920)
    }
)~"},
    {.name = "a size at the smallest signed value",
     .source = R"~(
import vesk_ondrel
render:
    [[App() {
        Button(width: "-9223372036854775808")
    }]]
)~",
     .message = kUnsat,
     .note = kLayoutNote},
};

// Each case goes through the whole verifier via expect_ui_verdict, which compares the one error
// reported, or its absence.
TEST(Geometry, LiteralSizesBeyondTheScreen) {
  for (const UiCase& c : kLiteralOverflow) testing::expect_ui_verdict(c);
}

TEST(Geometry, LayoutsThatFitAndLayoutsThatDoNot) {
  for (const UiCase& c : kLayouts) testing::expect_ui_verdict(c);
}

// The Z3 formulation's answer for one root, from a fresh solver. No time
// limit: the trees are small, and each answer must be a verdict.
z3::check_result reference_verdict(z3::context& ctx, const UiNode& root) {
  // Called as asserted_for calls it for a root, so the assertions are those ConstraintOrder spells
  // out: the root pinned to 0,0 and 1920x1080, then each descendant in turn.
  z3::solver solver(ctx, z3::solver::simple());
  add_layout_constraints(ctx, solver, root, "ui_root_0", node_layout_consts(ctx, "ui_root_0"),
                         std::nullopt);
  return solver.check();
}

// The verdict on one root when the decision and the reference agree on it;
// none, with a failure naming the tree, when they do not.
std::optional<bool> agreed_verdict(z3::context& ctx, const UiNode& root) {
  // An unknown answer counts as a disagreement, so a reference that cannot decide fails the test
  // instead of passing silently. Otherwise root_layout_fits must return true exactly when Z3 finds
  // the constraints satisfiable.
  const z3::check_result reference = reference_verdict(ctx, root);
  const bool fits = root_layout_fits(root);
  if (reference != z3::unknown && fits == (reference == z3::sat)) return fits;
  // Non-fatal, so the caller goes on to the next root. The tree is printed with an empty marker
  // list, which is enough to rebuild the mismatching case.
  ADD_FAILURE() << "decided " << (fits ? "sat" : "unsat") << ", Z3 says " << reference << ": "
                << testing::print_node(root, {});
  return std::nullopt;
}

// Compares the decision with the reference on every root of every case in both tables, whatever
// verdict the verifier gives. verdicts[0] counts roots that do not fit and verdicts[1] roots that
// fit.
TEST(Geometry, DecisionEqualsTheReferenceOnEveryTestProgram) {
  auto ctx = verify::make_solver_context();
  std::size_t verdicts[2] = {0, 0};
  auto each = [&](std::span<const UiCase> table) {
    for (const UiCase& c : table) {
      SCOPED_TRACE(c.name);
      // The markers are stripped so the parser sees plain source; their spans are not needed here.
      auto module = parse::parse_source(vesk::testing::mark(c.source, vesk::testing::Markers::kBrackets).text);
      ASSERT_TRUE(module.has_value());
      // Every root, also those the pass never reaches after an earlier error.
      for (const UiNode& root : module_ui_roots(*module)) {
        // The bool indexes the counters directly: false is 0, true is 1. A disagreement has
        // already failed the test and is not counted.
        if (auto fits = agreed_verdict(*ctx, root)) ++verdicts[*fits];
      }
    }
  };
  each(kLiteralOverflow);
  each(kLayouts);
  // More than five roots of each kind, so the tables do not exercise only one answer.
  EXPECT_GT(verdicts[0], 5u);
  EXPECT_GT(verdicts[1], 5u);
}

// Random element trees: every kind that matters, stacks nested in stacks,
// sizes and spacings drawn mostly from the values where the answer turns
// (screen edges, halves and thirds of the screen, off-by-ones, negatives,
// the 64-bit limits). Seeded, so every run sees the same trees.
class TreeGen {
 public:
  // std::mt19937_64 is fully specified by the standard, so a given seed yields the same trees on
  // every platform.
  explicit TreeGen(std::uint64_t seed) : rng_(seed) {}

  UiNode root() { return node(0); }

 private:
  static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  static constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

  // A value in 0..n-1, taken as the remainder of one draw; n must be non-zero.
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  bool percent(std::uint64_t p) { return below(100) < p; }
  template <typename T, std::size_t N>
  const T& pick(const T (&values)[N]) {
    return values[below(N)];
  }

  // Two draws decide the kind of size. 2 in 100 give text that is no number, which leaves the size
  // free. Of the rest, 85 in 100 come from kCommon and 15 from kEdges, the values where a fit
  // turns, such as 1920 against 1921 or the 64-bit limits.
  std::string size_text() {
    static constexpr std::int64_t kCommon[] = {0, 1, 10, 20, 100, 359, 360, 500, 540, 640, 960};
    static constexpr std::int64_t kEdges[] = {-1,   1000, 1079, 1080,         1081, 1919,
                                              1920, 1921, std::int64_t{1} << 40, kMax, kMin};
    if (percent(2)) return "12px";  // no number: a free size
    return std::to_string(percent(85) ? pick(kCommon) : pick(kEdges));
  }

  // 0 appears twice, so 2 in 16 spacings are zero; the rest run from kMin to kMax through the
  // screen's sizes and their neighbours.
  std::string spacing_text() {
    static constexpr std::int64_t kSpacings[] = {kMin, -1921, -1080, -500, -100, -1, 0,   0,
                                                 1,    2,     10,    100,  500,  1079, 1921, kMax};
    return std::to_string(pick(kSpacings));
  }

  // Kinds are weighted by repetition: 3 in 10 VStack, 3 in 10 HStack, and 1 in 10 each of Card,
  // App, Button and Text.
  UiNode node(int depth) {
    static constexpr const char* kKinds[] = {"VStack", "VStack", "VStack", "HStack", "HStack",
                                             "HStack", "Card",   "App",    "Button", "Text"};
    UiNode n{pick(kKinds), {}, {}, Span{}};
    // A root of any size but the screen's is unsatisfiable: keep sizes on
    // roots rare, and mostly the screen's own.
    const bool root = depth == 0;
    // Each of width and height is set with chance 8 in 100 on a root and 30 in 100 below it.
    const std::uint64_t size_chance = root ? 8 : 30;
    if (percent(size_chance)) {
      // On a root, 70 in 100 sizes are the screen's own, which keeps most roots satisfiable. Below
      // the root, && skips that draw and the size always comes from size_text.
      n.attrs.push_back({"width", root && percent(70) ? "1920" : size_text(), {}});
    }
    if (percent(size_chance)) {
      n.attrs.push_back({"height", root && percent(70) ? "1080" : size_text(), {}});
    }
    if (percent(50)) n.attrs.push_back({"spacing", spacing_text(), {}});
    // A root has 0 to 4 children, nodes at depth 1 and 2 have 0 to 3, and depth 3 has none, so a
    // tree is at most four levels deep.
    const std::uint64_t fan_out = depth >= 3 ? 0 : below(depth == 0 ? 5 : 4);
    for (std::uint64_t k = 0; k < fan_out; ++k) n.children.push_back(node(depth + 1));
    return n;
  }

  // Shared by every root() call, so successive roots are different trees.
  std::mt19937_64 rng_;
};

// Up to 2000 trees, compared root by root. After five mismatches the loop stops, so a broken
// decision does not bury the first failures under thousands more.
TEST(Geometry, DecisionEqualsTheReferenceOnRandomTrees) {
  constexpr int kTrees = 2000;
  auto ctx = verify::make_solver_context();
  // A fixed seed: a failure names its tree index, and rerunning reproduces the same tree.
  TreeGen gen(0x0d1e'1a70'2ee5);
  std::size_t verdicts[2] = {0, 0};
  int mismatches = 0;
  for (int i = 0; i < kTrees && mismatches < 5; ++i) {
    SCOPED_TRACE("tree " + std::to_string(i));
    if (auto fits = agreed_verdict(*ctx, gen.root())) {
      ++verdicts[*fits];
    } else {
      ++mismatches;
    }
  }
  // Both answers well represented, or the comparison proves little.
  EXPECT_GT(verdicts[0], kTrees / 4u);
  // kTrees / 4u is 500, so each answer must come from more than a quarter of the trees.
  EXPECT_GT(verdicts[1], kTrees / 4u);
}

// The constraints of a small tree, in assertion order, against the same
// constraints written out by hand (both solvers print what they were given
// the same way).
// The Z3 formulation of one root, asserted as add_layout_constraints does,
// beside the same constraints written out by hand.
class ConstraintOrder : public ::testing::Test {
 protected:
  // Parses the source without markers, requires exactly one root, and returns the formulation's
  // assertions as printed text in assertion order. On a parse failure or another root count it
  // records a failure and returns nothing, so the comparison that follows fails too instead of
  // reading a missing root.
  std::vector<std::string> asserted_for(std::string_view source) {
    auto module = parse::parse_source(source);
    EXPECT_TRUE(module.has_value());
    if (!module) return {};
    const std::vector<UiNode> roots = module_ui_roots(*module);
    EXPECT_EQ(roots.size(), 1u);
    if (roots.size() != 1) return {};
    z3::solver solver = verify::make_solver(z_);
    add_layout_constraints(z_, solver, roots[0], "ui_root_0", node_layout_consts(z_, "ui_root_0"),
                           std::nullopt);
    return printed(solver);
  }
  // One string per assertion in the order added, so a change of order alone makes the comparison
  // fail.
  static std::vector<std::string> printed(const z3::solver& s) {
    std::vector<std::string> out;
    for (const z3::expr& e : s.assertions()) out.push_back(e.to_string());
    return out;
  }
  // Builds the four integer constants for a node name. The formulation must use the same names:
  // the root's name plus _c and the child index for each level, as in ui_root_0_c0_c1.
  LayoutConsts consts(const std::string& n) {
    return LayoutConsts{z_.int_const((n + "_x").c_str()), z_.int_const((n + "_y").c_str()),
                        z_.int_const((n + "_w").c_str()), z_.int_const((n + "_h").c_str())};
  }
  z3::expr num(std::int64_t v) { return z_.int_val(v); }
  // Constraints every node gets: a non-negative box lying inside 1920x1080.
  void own(const LayoutConsts& c) {
    for (const z3::expr& e : {c.x >= num(0), c.y >= num(0), c.w >= num(0), c.h >= num(0),
                              c.x + c.w <= num(1920), c.y + c.h <= num(1080)}) {
      want_.add(e);
    }
  }
  // The child's box inside its parent's box, the rule that makes Card(width: 100) holding
  // Button(width: 101) unsatisfiable.
  void inside(const LayoutConsts& c, const LayoutConsts& p) {
    for (const z3::expr& e : {c.x >= p.x, c.y >= p.y, c.x + c.w <= p.x + p.w, c.y + c.h <= p.y + p.h}) {
      want_.add(e);
    }
  }
  // The root is pinned to the origin and the full screen. This is why App(width: 800) is
  // unsatisfiable: it asks for w == 800 and w == 1920 at once.
  void screen(const LayoutConsts& r) {
    for (const z3::expr& e : {r.x == num(0), r.y == num(0), r.w == num(1920), r.h == num(1080)}) {
      want_.add(e);
    }
  }

  // Declared before z_ and want_, which are initialised from it in declaration order. Below them,
  // z_ would dereference the pointer before it is set.
  std::unique_ptr<z3::context> ctx_ = verify::make_solver_context();
  z3::context& z_ = *ctx_;
  z3::solver want_ = verify::make_solver(z_);
};

// Expected order for a root: its general bounds, its literal sizes, then the screen pinning. Each
// child then gets its bounds, its parent's box, its literal sizes, and last its place in the
// stack. The root's height of 900 conflicts with the pinned 1080, but only the assertions' text is
// compared here, not their satisfiability.
TEST_F(ConstraintOrder, AVerticalStack) {
  const auto got = asserted_for(
      "render:\n    VStack(spacing: 8, height: 900) {\n        Button(width: 10)\n        Text()\n"
      "    }\n");
  const LayoutConsts r = consts("ui_root_0"), c0 = consts("ui_root_0_c0"), c1 = consts("ui_root_0_c1");
  own(r);
  want_.add(r.h == num(900));
  screen(r);
  own(c0);
  inside(c0, r);
  want_.add(c0.w == num(10));
  // The first child only has to start at or below the stack's top; no spacing comes before it.
  want_.add(c0.y >= r.y);
  want_.add(c0.x == r.x);
  own(c1);
  inside(c1, r);
  // Each later child starts at least the spacing below the previous child's bottom: with c0 at y
  // and height h, c1.y >= y + h + 8.
  want_.add(c1.y >= c0.y + c0.h + num(8));
  // In a vertical stack every child's left edge is the stack's.
  want_.add(c1.x == r.x);
  EXPECT_EQ(got, printed(want_));
}

// The other axis with the spacing absent (0), and an element of another
// kind whose children are constrained, and named, before its own place in
// the stack.
TEST_F(ConstraintOrder, AHorizontalStackAroundACard) {
  const auto got = asserted_for(
      "render:\n    HStack() {\n        Card() {\n            Button(height: 40)\n            Text()\n"
      "        }\n        Text()\n    }\n");
  const LayoutConsts r = consts("ui_root_0"), c0 = consts("ui_root_0_c0"), c1 = consts("ui_root_0_c1"),
                     g0 = consts("ui_root_0_c0_c0"), g1 = consts("ui_root_0_c0_c1");
  own(r);
  screen(r);
  own(c0);
  inside(c0, r);
  own(g0);
  inside(g0, c0);
  want_.add(g0.h == num(40));
  own(g1);
  inside(g1, c0);
  want_.add(c0.x >= r.x);
  // The other axis: in a horizontal stack children share the top edge.
  want_.add(c0.y == r.y);
  own(c1);
  inside(c1, r);
  // The absent spacing is still written as + 0, so the printed text carries it.
  want_.add(c1.x >= c0.x + c0.w + num(0));
  want_.add(c1.y == r.y);
  EXPECT_EQ(got, printed(want_));
}

}  // namespace
}  // namespace vesk::ui
