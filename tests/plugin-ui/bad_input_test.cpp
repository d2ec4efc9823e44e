// Inputs at the limits: trees as deep as the parser allows, roots and
// children by the thousand. Each gets the verdict the rules give it, without
// a crash or a stall.

#include <gtest/gtest.h>

#include <string>

#include "parse/parser.h"
#include "plugin-ui/ondrel.h"
#include "support/marked.h"
#include "ui_fixture.h"

namespace vesk::ui {
namespace {

using verify::testing::declining_plugins;
using verify::testing::verify_source;

// `levels` nested elements of kind `kind` on one line, `leaf` innermost.
std::string nested(std::size_t levels, const std::string& kind, const std::string& leaf) {
  std::string text = "import vesk_ondrel\nrender:\n    ";
  for (std::size_t i = 0; i < levels; ++i) text += kind + "() { ";
  text += leaf;
  for (std::size_t i = 0; i < levels; ++i) text += " }";
  return text + "\n";
}

// The most levels of `kind` around `leaf` that the parser accepts.
std::size_t deepest_nesting(const std::string& kind, const std::string& leaf) {
  std::size_t levels = 0;
  while (parse::parse_source(nested(levels + 1, kind, leaf)).has_value()) ++levels;
  return levels;
}

const std::string kUnsat =
    "Ondrel Duredavi: geometry constraints are unsatisfiable for screen 1920x1080";

TEST(BadInput, TreesAsDeepAsTheParserAllows) {
  struct Case {
    std::string name;
    std::string kind;
    std::string leaf;
    std::string message;  // empty: clean
  };
  const Case cases[] = {
      {.name = "nested stacks that fit", .kind = "VStack", .leaf = "Button(height: 1080)",
       .message = ""},
      {.name = "a literal overflow at the bottom", .kind = "HStack",
       .leaf = "Button(width: 2000)",
       .message = "Ondrel Duredavi: geometry overflow on 1920x1080: 'Button' width=2000 "
                  "exceeds screen width 1920"},
      {.name = "a layout that fails at the bottom", .kind = "Card", .leaf = "Button(height: \"-1\")",
       .message = kUnsat},
      {.name = "a style rule that fails at the bottom", .kind = "VStack",
       .leaf = "Button(radius: 65)", .message = "Ondrel Style: radius must be within 0..64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t levels = deepest_nesting(c.kind, c.leaf);
    ASSERT_GT(levels, 60u);
    auto outcome = verify_source(nested(levels, c.kind, c.leaf), declining_plugins(), /*run_checker=*/true,
                                 ondrel_post_passes());
    ASSERT_TRUE(outcome.has_value());
    if (c.message.empty()) {
      EXPECT_TRUE(outcome->has_value()) << outcome->error().message;
    } else {
      ASSERT_FALSE(outcome->has_value());
      EXPECT_EQ(outcome->error().message, c.message);
    }
  }
}

TEST(BadInput, RootsAndChildrenByTheThousand) {
  // Every root before the last fits, so the last one is the one reported.
  std::string roots = "import vesk_ondrel\nrender:\n";
  for (int i = 0; i < 1000; ++i) roots += "    Text(\"" + std::to_string(i) + "\", radius: 4)\n";
  const vesk::testing::Marked last =
      vesk::testing::mark(roots + "    [[App(width: 800)]]\n", vesk::testing::Markers::kBrackets);
  auto failed = verify_source(last.text, declining_plugins(), /*run_checker=*/true, ondrel_post_passes());
  ASSERT_TRUE(failed.has_value());
  ASSERT_FALSE(failed->has_value());
  EXPECT_EQ(failed->error().message, kUnsat);
  EXPECT_EQ(failed->error().span, last.spans[0]);

  // 2,000 stacked children: 1080 / 2000 rounds to 0, so heights of 1 cannot fit.
  std::string stack = "import vesk_ondrel\nrender:\n    VStack() {\n";
  for (int i = 0; i < 2000; ++i) stack += "        Button(height: 1)\n";
  stack += "    }\n";
  auto stacked = verify_source(stack, declining_plugins(), /*run_checker=*/true, ondrel_post_passes());
  ASSERT_TRUE(stacked.has_value());
  ASSERT_FALSE(stacked->has_value());
  EXPECT_EQ(stacked->error().message, kUnsat);
}

}  // namespace
}  // namespace vesk::ui
