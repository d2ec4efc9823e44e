// The style pass through the verifier, and its rules decided without a
// solver held against the solver's answers.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "plugin-ui/style.h"
#include "ui_fixture.h"
#include "verify/solver.h"

namespace vesk::ui {
namespace {

using testing::UiCase;

// Messages of the two range rules. Cases give their notes explicitly, since the fixture's default
// (the text after the last ": ") would be the rule text itself.
const std::string kRadius = "Ondrel Style: radius must be within 0..64";
const std::string kPadding = "Ondrel Style: padding must be within 0..128";
std::string contrast(const std::string& fg, const std::string& bg) {
  return "Ondrel Style: insufficient contrast between fg='" + fg + "' and bg='" + bg +
         "' (requires >= 4.5:1)";
}
const std::string kContrastNote = "increase contrast between text and background";

// One element with the given arguments, under the import.
std::string element(const std::string& args) {
  // The arguments go in verbatim, so they may carry [[...]] markers; the result is one Button
  // under the import.
  return "\nimport vesk_ondrel\nrender:\n    Button(" + args + ")\n";
}

// Worked contrasts, using the rule in solver_says_contrast, 10 * (max + 50) >= 45 * (min + 50).
// White 1000 on Black 0 gives 10500 >= 2250 and passes. Red 212 on White gives 10500 against 45 *
// 262 = 11790 and fails. An unknown or lower-case name, or fg without bg, skips the check.
const UiCase kRules[] = {
    {.name = "radius 0", .source = element("radius: 0")},
    {.name = "radius 64", .source = element("radius: 64")},
    {.name = "radius 65", .source = element("radius: [[65]]"), .message = kRadius,
     .note = "radius out of bounds"},
    {.name = "radius -1", .source = element("radius: [[\"-1\"]]"), .message = kRadius,
     .note = "radius out of bounds"},
    {.name = "radius at the largest signed value",
     .source = element("radius: [[\"9223372036854775807\"]]"), .message = kRadius,
     .note = "radius out of bounds"},
    {.name = "radius at the smallest signed value",
     .source = element("radius: [[\"-9223372036854775808\"]]"), .message = kRadius,
     .note = "radius out of bounds"},
    {.name = "a radius that is no number is ignored",
     .source = element("radius: \"9223372036854775808\", padding: \"12px\"")},
    {.name = "padding 128", .source = element("padding: 128")},
    {.name = "padding 129", .source = element("padding: [[129]]"), .message = kPadding,
     .note = "padding out of bounds"},
    {.name = "padding from a style literal",
     .source = element("style: Style { padding: [[\"-1\"]] }"), .message = kPadding,
     .note = "padding out of bounds"},
    {.name = "White on Black", .source = element("fg: \"White\", bg: \"Black\"")},
    {.name = "Blue on White", .source = element("fg: \"Blue\", bg: \"White\"")},
    {.name = "White on Gold", .source = element("fg: [[\"White\"]], bg: \"Gold\""),
     .message = contrast("White", "Gold"), .note = kContrastNote},
    {.name = "Red on White", .source = element("fg: [[\"Red\"]], bg: \"White\""),
     .message = contrast("Red", "White"), .note = kContrastNote},
    {.name = "Black on Blue", .source = element("bg: \"Blue\", fg: [[\"Black\"]]"),
     .message = contrast("Black", "Blue"), .note = kContrastNote},
    {.name = "the same colour twice", .source = element("fg: [[\"Green\"]], bg: \"Green\""),
     .message = contrast("Green", "Green"), .note = kContrastNote},
    {.name = "an unknown colour", .source = element("fg: \"Purple\", bg: \"Black\"")},
    {.name = "names are case-sensitive", .source = element("fg: \"white\", bg: \"White\"")},
    {.name = "fg without bg", .source = element("fg: \"Black\"")},
    {.name = "the radius is read as a variable: no attribute",
     .source = "\nimport vesk_ondrel\nrender:\n    val r = 100\n    Button(radius: r)\n"},
    {.name = "a module without the import is never examined",
     .source = "\nrender:\n    Button(radius: 100, padding: 500, fg: \"Red\", bg: \"Red\")\n"},
};

// These cases fix the order. On one element it is radius, then padding, then contrast, whatever
// the argument order. Elements go depth first, a node before its children, and the first root
// first. The geometry pass comes before the style pass.
const UiCase kOrder[] = {
    {.name = "radius before padding before contrast",
     .source = element("fg: \"Red\", bg: \"Red\", padding: 500, radius: [[100]]"),
     .message = kRadius,
     .note = "radius out of bounds"},
    {.name = "padding before contrast",
     .source = element("fg: \"Red\", bg: \"Red\", padding: [[500]], radius: 3"),
     .message = kPadding,
     .note = "padding out of bounds"},
    {.name = "a node before its children",
     .source = R"~(
import vesk_ondrel
render:
    VStack(radius: [[100]]) {
        Text(fg: "Red", bg: "Red")
    }
)~",
     .message = kRadius,
     .note = "radius out of bounds"},
    {.name = "children in order, depth first",
     .source = R"~(
import vesk_ondrel
render:
    App() {
        Card() {
            Text(padding: 3) {
                Text(fg: [["Gold"]], bg: "White")
            }
        }
        Text(radius: 100)
    }
)~",
     .message = contrast("Gold", "White"),
     .note = kContrastNote},
    {.name = "the first root first",
     .source = R"~(
import vesk_ondrel
cell a():
    Text(padding: [[200]])
render:
    Text(radius: 100)
)~",
     .message = kPadding,
     .note = "padding out of bounds"},
    {.name = "the first fg and the first bg decide",
     .source = R"~(
import vesk_ondrel
render:
    Text(style: Style { fg: [["Gold"]] }, bg: "White") {
        fg: "Black"
        bg: "Black"
    }
)~",
     .message = contrast("Gold", "White"),
     .note = kContrastNote},
    {.name = "the first radius decides, even when it is no number",
     .source = element("radius: \"wide\", radius: 100")},
    {.name = "geometry before style",
     .source = R"~(
import vesk_ondrel
render:
    [[App(width: 800, radius: 100)]]
)~",
     .message = "Ondrel Duredavi: geometry constraints are unsatisfiable for screen 1920x1080",
     .note = "UI layout may overflow the screen"},
};

TEST(Style, EachRuleAtItsBoundaries) {
  for (const UiCase& c : kRules) testing::expect_ui_verdict(c);
}

TEST(Style, WhichErrorComesFirst) {
  for (const UiCase& c : kOrder) testing::expect_ui_verdict(c);
}

// Exact names only: a change of case or a trailing space gives no brightness.
TEST(Style, ColourTable) {
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"Red", 212},  {"Blue", 72},     {"Gold", 815},         {"Black", 0},
      {"White", 1000}, {"Green", 715}, {"white", std::nullopt}, {"Purple", std::nullopt},
      {"", std::nullopt}, {"Red ", std::nullopt},
  };
  for (const auto& [name, brightness] : cases) {
    EXPECT_EQ(named_colour_brightness(name), brightness) << name;
  }
}

// The rules as a fresh solver states them: satisfiable means the rule holds.
bool solver_says_within(z3::context& ctx, std::int64_t value, std::int64_t lo, std::int64_t hi) {
  // Only constants are asserted, so the solver answers sat exactly when lo <= value <= hi,
  // computed over unbounded integers.
  z3::solver s = verify::make_solver(ctx);
  const z3::expr v = ctx.int_val(value);
  s.add(v >= ctx.int_val(lo));
  s.add(v <= ctx.int_val(hi));
  return verify::check_solver(s) == z3::sat;
}

bool solver_says_contrast(z3::context& ctx, std::int64_t fg, std::int64_t bg) {
  z3::solver s = verify::make_solver(ctx);
  const z3::expr a = ctx.int_val(fg);
  const z3::expr b = ctx.int_val(bg);
  // ite picks the brighter and the darker of the two, so the result does not depend on which one
  // is fg.
  const z3::expr max = z3::ite(a >= b, a, b);
  const z3::expr min = z3::ite(a >= b, b, a);
  // Encodes (max + 50) / (min + 50) >= 4.5, multiplied by 10 to stay in integers. Green 715 on
  // itself gives 10 * 765 = 7650 < 45 * 765 = 34425, so it fails.
  s.add(ctx.int_val(10) * (max + ctx.int_val(50)) >= ctx.int_val(45) * (min + ctx.int_val(50)));
  return verify::check_solver(s) == z3::sat;
}

// The native decisions against the solver's, over values around each bound and at the 64-bit
// limits, where the solver's integers cannot overflow.
TEST(Style, DecisionsEqualTheSolversOnEveryBoundary) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t values[] = {kMin, kMin + 1, -65, -1, 0, 1, 63, 64, 65, 127, 128, 129,
                                 1000, kMax - 1, kMax};
  auto ctx = verify::make_solver_context();
  // The upper bounds of the radius and padding rules; the lower bound is 0 for both.
  for (std::int64_t hi : {kRadiusMax, kPaddingMax}) {
    for (std::int64_t v : values) {
      EXPECT_EQ(style_value_within(v, 0, hi), solver_says_within(*ctx, v, 0, hi))
          << v << " in 0.." << hi;
    }
  }
  // Every ordered pair of the table, and the extremes of the brightness
  // domain that no table entry reaches.
  std::vector<std::int64_t> brightness;
  for (std::string_view name : {"Red", "Blue", "Gold", "Black", "White", "Green"}) {
    brightness.push_back(*named_colour_brightness(name));
  }
  // -50 makes min + 50 zero, so any brighter colour passes. 180 against 1 sits just past the
  // threshold: 10 * 230 = 2300 against 45 * 51 = 2295. kMin and kMax drive the products far
  // outside the int64 range.
  for (std::int64_t extra : std::initializer_list<std::int64_t>{kMin, -50, 1, 180, 181, kMax}) brightness.push_back(extra);
  for (std::int64_t fg : brightness) {
    for (std::int64_t bg : brightness) {
      // Both orders of every pair are checked, so the decision must be symmetric like the
      // solver's.
      EXPECT_EQ(colours_contrast(fg, bg), solver_says_contrast(*ctx, fg, bg))
          << "fg " << fg << ", bg " << bg;
    }
  }
}

}  // namespace
}  // namespace vesk::ui
