// The geometry pass through the verifier: literal sizes beyond the screen,
// layouts that fit next to those that do not, and which error comes first.

#include <gtest/gtest.h>

#include <string>

#include "parse/parser.h"
#include "plugin-ui/geometry.h"
#include "ui_fixture.h"
#include "verify/solver.h"

namespace vesk::ui {
namespace {

using testing::UiCase;

const std::string kUnsat = "Ondrel Duredavi: geometry constraints are unsatisfiable for screen 1920x1080";
const std::string kLayoutNote = "UI layout may overflow the screen";
std::string overflow(const std::string& detail) {
  return "Ondrel Duredavi: geometry overflow on 1920x1080: " + detail;
}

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

TEST(Geometry, LiteralSizesBeyondTheScreen) {
  for (const UiCase& c : kLiteralOverflow) testing::expect_ui_verdict(c);
}

TEST(Geometry, LayoutsThatFitAndLayoutsThatDoNot) {
  for (const UiCase& c : kLayouts) testing::expect_ui_verdict(c);
}

// The constraints of a small tree, in assertion order, against the same
// constraints written out by hand (both solvers print what they were given
// the same way).
TEST(Geometry, ConstraintsAreAssertedInTheirOrder) {
  auto module = parse::parse_source(
      "render:\n    VStack(spacing: 8, height: 900) {\n        Button(width: 10)\n        Text()\n"
      "    }\n");
  ASSERT_TRUE(module.has_value());
  const std::vector<UiNode> roots = module_ui_roots(*module);
  ASSERT_EQ(roots.size(), 1u);
  auto ctx = verify::make_solver_context();
  z3::context& z = *ctx;
  auto printed = [](const z3::solver& s) {
    std::vector<std::string> out;
    for (const z3::expr& e : s.assertions()) out.push_back(e.to_string());
    return out;
  };
  std::vector<std::string> got;
  std::vector<std::string> expected;
  {
    z3::solver solver = verify::make_solver(z);
    add_layout_constraints(z, solver, roots[0], "ui_root_0", node_layout_consts(z, "ui_root_0"),
                           std::nullopt);
    got = printed(solver);

    z3::solver want = verify::make_solver(z);
    auto consts = [&](const std::string& n) {
      return LayoutConsts{z.int_const((n + "_x").c_str()), z.int_const((n + "_y").c_str()),
                          z.int_const((n + "_w").c_str()), z.int_const((n + "_h").c_str())};
    };
    auto num = [&](std::int64_t v) { return z.int_val(v); };
    auto own = [&](const LayoutConsts& c) {
      for (const z3::expr& e : {c.x >= num(0), c.y >= num(0), c.w >= num(0), c.h >= num(0),
                                c.x + c.w <= num(1920), c.y + c.h <= num(1080)}) {
        want.add(e);
      }
    };
    auto inside = [&](const LayoutConsts& c, const LayoutConsts& p) {
      for (const z3::expr& e : {c.x >= p.x, c.y >= p.y, c.x + c.w <= p.x + p.w,
                                c.y + c.h <= p.y + p.h}) {
        want.add(e);
      }
    };
    const LayoutConsts r = consts("ui_root_0"), c0 = consts("ui_root_0_c0"),
                       c1 = consts("ui_root_0_c1");
    own(r);
    want.add(r.h == num(900));
    for (const z3::expr& e : {r.x == num(0), r.y == num(0), r.w == num(1920), r.h == num(1080)}) {
      want.add(e);
    }
    own(c0);
    inside(c0, r);
    want.add(c0.w == num(10));
    want.add(c0.y >= r.y);
    want.add(c0.x == r.x);
    own(c1);
    inside(c1, r);
    want.add(c1.y >= c0.y + c0.h + num(8));
    want.add(c1.x == r.x);
    expected = printed(want);
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vesk::ui
