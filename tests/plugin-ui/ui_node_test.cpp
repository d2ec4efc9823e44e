// Which calls become UI elements, what they record, and when the checks
// apply at all.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "parse/parser.h"
#include "plugin-ui/ui_node.h"
#include "support/marked.h"
#include "ui_print.h"

namespace vesk::ui {
namespace {

using vesk::testing::Marked;
using vesk::testing::mark;
using vesk::testing::Markers;

// Records a parse error together with the source but returns an empty Module instead of stopping,
// so the caller's own expectations then fail visibly.
parse::Module parse_ok(const std::string& text) {
  auto module = parse::parse_source(text);
  EXPECT_TRUE(module.has_value()) << (module ? "" : module.error().message()) << "\n" << text;
  return module ? std::move(*module) : parse::Module{};
}

// The gate opens for a top-level import whose path is exactly vesk::ondrel, or ends in the segment
// vesk_ondrel after other segments. A longer path, another prefix before vesk::ondrel, a change of
// case, or an import inside a cell or render body keeps it shut. Statements before the import do
// not matter.
TEST(ImportGate, OpensOnlyForTheOndrelModuleAtTheTopLevel) {
  struct Case {
    std::string_view source;
    bool open;
  };
  const Case cases[] = {
      {.source = "import vesk_ondrel\n", .open = true},
      {.source = "import ui::vesk_ondrel\n", .open = true},
      {.source = "import a::b::c::vesk_ondrel\n", .open = true},
      {.source = "import vesk::ondrel\n", .open = true},
      {.source = "val a = 1\nimport vesk::ondrel\n", .open = true},
      {.source = "import vesk::ondrel::widgets\n", .open = false},
      {.source = "import vesk_ondrel::widgets\n", .open = false},
      {.source = "import x::vesk::ondrel\n", .open = false},
      {.source = "import ondrel\n", .open = false},
      {.source = "import vesk\n", .open = false},
      {.source = "import Vesk::ondrel\n", .open = false},
      {.source = "import vesk_Ondrel\n", .open = false},
      {.source = "import ondrel::ui\n", .open = false},
      {.source = "cell f():\n    import vesk_ondrel\n    yield 1\n", .open = false},
      {.source = "render:\n    import vesk::ondrel\n    App()\n", .open = false},
      {.source = "", .open = false},
  };
  for (const Case& c : cases) {
    parse::Module m = parse_ok(std::string(c.source));
    EXPECT_EQ(has_ondrel_import(m.stmts), c.open) << c.source;
  }
}

// Only plain decimal digits with at most one leading sign are read, over the full signed 64-bit
// range. "+9223372036854775807" is kMax, one past either limit gives nothing, and spaces,
// underscores, hex and non-ASCII digits give nothing too.
TEST(NodeIntAttr, ReadsTheFirstAttributeAsASigned64BitNumber) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::vector<std::string> widths;  // the values of the node's width attributes, in order
    std::optional<std::int64_t> value;
    std::size_t from = 0;  // which attribute gave it
  };
  const Case cases[] = {
      {.widths = {"300"}, .value = 300},
      {.widths = {"0"}, .value = 0},
      {.widths = {"007"}, .value = 7},
      {.widths = {"-20"}, .value = -20},
      {.widths = {"+7"}, .value = 7},
      {.widths = {"-0"}, .value = 0},
      {.widths = {"9223372036854775807"}, .value = kMax},
      {.widths = {"-9223372036854775808"}, .value = kMin},
      {.widths = {"+9223372036854775807"}, .value = kMax},
      {.widths = {"9223372036854775808"}, .value = std::nullopt},
      {.widths = {"-9223372036854775809"}, .value = std::nullopt},
      {.widths = {"18446744073709551615"}, .value = std::nullopt},
      {.widths = {"99999999999999999999999999"}, .value = std::nullopt},
      {.widths = {""}, .value = std::nullopt},
      {.widths = {"+"}, .value = std::nullopt},
      {.widths = {"-"}, .value = std::nullopt},
      {.widths = {"12px"}, .value = std::nullopt},
      {.widths = {" 12"}, .value = std::nullopt},
      {.widths = {"12 "}, .value = std::nullopt},
      {.widths = {"+-5"}, .value = std::nullopt},
      {.widths = {"--5"}, .value = std::nullopt},
      {.widths = {"1_000"}, .value = std::nullopt},
      {.widths = {"0x10"}, .value = std::nullopt},
      {.widths = {"\xD9\xA3"}, .value = std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {.widths = {"<callback>"}, .value = std::nullopt},
      // The first attribute decides, even when it cannot be read.
      {.widths = {"10", "20"}, .value = 10},
      {.widths = {"12px", "20"}, .value = std::nullopt},
      {.widths = {}, .value = std::nullopt},
  };
  for (const Case& c : cases) {
    // The decoy attributes "height" and "widths" come first, so only an exact name match can pass.
    // The width attributes get spans {10 + i, 3}, so the returned span shows which one was read.
    UiNode node{"Button", {{"height", "5", {1, 1}}, {"widths", "6", {2, 1}}}, {}, {0, 9}};
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      node.attrs.push_back({"width", c.widths[i], {10 + i, 3}});
    }
    auto got = node_int_attr(node, "width");
    const std::string shown = c.widths.empty() ? "(none)" : c.widths.front();
    // ASSERT ends the test on a mismatch in presence, before the checks below could dereference an
    // empty optional.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << shown;
    if (!got) continue;
    EXPECT_EQ(got->first, *c.value) << shown;
    EXPECT_EQ(got->second, (Span{10 + c.from, 3})) << shown;
  }
}

// A program and its roots, printed by print_roots with @i naming marker i.
struct TreeCase {
  std::string name;
  std::string source;
  // Roots are joined by " | ", children go in braces separated by "; ", and each attribute is
  // name=value@marker, with positional ones named _ plus the argument index.
  std::string roots;
};

// App, VStack, HStack, Button and Text are elements on any call; other capitalised names are
// elements only with a trailing block. Dotted callees and button() never are. An attribute needs a
// literal value: -1 and -5 are not literals, and a block value becomes <callback>. Only a style
// literal named style expands into its literal fields.
const TreeCase kTrees[] = {
    {.name = "a positional string literal",
     .source = R"~(
render:
    [[Button([["OK"]])]]
)~",
     .roots = "Button@0(_0=OK@1)"},
    {.name = "positions count named arguments too",
     .source = R"~(
render:
    [[Text(size: [[12]], [["Hi"]])]]
)~",
     .roots = "Text@0(size=12@1, _1=Hi@2)"},
    {.name = "only literals give positional attributes",
     .source = R"~(
render:
    val n = 3
    [[Text(-5, n, n + 1, Style { a: 1 }, -> { yield 1 }, [["last"]])]]
)~",
     .roots = "Text@0(_5=last@1)"},
    {.name = "a block value is a callback",
     .source = R"~(
render:
    [[Button(on_click: [[-> { io.println("hi") }]])]]
)~",
     .roots = "Button@0(on_click=<callback>@1)"},
    {.name = "a named argument that is no literal gives nothing",
     .source = R"~(
render:
    val w = 300
    [[Button(width: w, height: -1, label: "a" -> b)]]
)~",
     .roots = "Button@0()"},
    {.name = "a string literal keeps its text, escapes resolved",
     .source = R"~(
render:
    [[Button(width: [["300"]], label: [["say \"hi\""]])]]
)~",
     .roots = "Button@0(width=300@1, label=say \"hi\"@2)"},
    {.name = "integer literals beyond the signed range keep their digits",
     .source = R"~(
render:
    [[Button(width: [[18446744073709551615]])]]
)~",
     .roots = "Button@0(width=18446744073709551615@1)"},
    {.name = "the style literal named style gives its literal fields",
     .source = R"~(
render:
    [[VStack(style: Style { radius: [[8]], fg: [["White"]], size: n, bold: 1 < 2 })]]
)~",
     .roots = "VStack@0(radius=8@1, fg=White@2)"},
    {.name = "a style literal under any other name gives nothing",
     .source = R"~(
render:
    [[VStack(theme: Style { radius: 8, fg: "White" })]]
)~",
     .roots = "VStack@0()"},
    {.name = "unknown names need a trailing block",
     .source = R"~(
render:
    Card()
    [[Card() {
    }]]
    ui.Button()
    ui.Card() {
    }
    [[App()]]
    [[VStack()]]
    [[HStack()]]
    [[Button()]]
    [[Text()]]
    button()
)~",
     .roots = "Card@0() | App@1() | VStack@2() | HStack@3() | Button@4() | Text@5()"},
    {.name = "a trailing block gives properties and children in order",
     .source = R"~(
render:
    [[VStack(spacing: [[8]]) {
        width: [[640]]
        style: Style { padding: [[4]] }
        label: x
        [[Text([["a"]])]]
        val b = Button("hidden")
        if 1 < 2:
            Button("hidden too")
        render:
            [[Button([["b"]])]]
            Helper(1)
        yield [[Text([["c"]])]]
    }]]
)~",
     .roots = "VStack@0(spacing=8@1, width=640@2, padding=4@3) "
              "{Text@4(_0=a@5); Button@6(_0=b@7); Text@8(_0=c@9)}"},
    {.name = "elements nest through trailing blocks",
     .source = R"~(
render:
    [[App() {
        [[HStack() {
            [[Box() { [[Text()]] }]]
        }]]
    }]]
)~",
     .roots = "App@0() {HStack@1() {Box@2() {Text@3()}}}"},
    {.name = "a val is not collected, a yield value is",
     .source = R"~(
render:
    val b = Button("x")
    yield [[Button([["y"]])]]
)~",
     .roots = "Button@0(_0=y@1)"},
    {.name = "a one-line render body is its tail",
     .source = R"~(
render: [[App()]]
)~",
     .roots = "App@0()"},
    {.name = "bodies are searched in order, nested renders but not nested layouts",
     .source = R"~(
cell f(n: u32):
    [[Text([["cell"]])]]
    layout:
        Text("nested layout")
    render:
        [[Text([["nested render"]])]]
    if n > 1:
        Text("in a branch")
    while n > 1:
        Text("in a loop")
layout:
    width: 3
    [[Text([["layout"]])]]
flow ->:
    Text("flow")
Text("top level")
render:
    [[Text([["render"]])]]
)~",
     .roots = "Text@0(_0=cell@1) | Text@2(_0=nested render@3) | Text@4(_0=layout@5) | "
              "Text@6(_0=render@7)"},
    {.name = "a callee with arguments that are elements does not adopt them",
     .source = R"~(
render:
    [[VStack(Button("a"), [["b"]])]]
)~",
     .roots = "VStack@0(_1=b@1)"},
};

// In a trailing block, name: literal lines become attributes after the arguments' ones and a style
// literal expands. Elements standing as statements, yields or in a nested render become children;
// vals, if bodies and blockless helpers do not. Roots come from a cell's body and its nested
// render and from top-level layout and render. Nested layouts, branches, loops, flows and
// top-level statements give none.
TEST(UiNodes, ProgramsGiveTheirElementTrees) {
  for (const TreeCase& c : kTrees) {
    SCOPED_TRACE(c.name);
    Marked src = mark(c.source, Markers::kBrackets);
    parse::Module m = parse_ok(src.text);
    // Markers are numbered by where their opening brackets appear, so an element's marker comes
    // before those of its attributes and children.
    EXPECT_EQ(testing::print_roots(module_ui_roots(m), src.spans), c.roots) << src.text;
  }
}

// A flow whose left side is a call is not itself a call, so it gives no node. Its Button marker
// still takes number 0, which is why the Text prints as @1.
TEST(UiNodes, ExprToUiNodeLooksOnlyAtCalls) {
  Marked src = mark("val a = [[Button(\"x\")]] -> f\nval b = [[Text([[\"y\"]])]]\n", Markers::kBrackets);
  parse::Module m = parse_ok(src.text);
  // std::get throws if the first statement is not a Val, ending the test with an error rather than
  // reading a wrong node.
  const auto& flow = std::get<parse::Val>(m.stmts[0].node).value;
  EXPECT_FALSE(expr_to_ui_node(flow).has_value());
  auto text = expr_to_ui_node(std::get<parse::Val>(m.stmts[1].node).value);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(testing::print_roots({*text}, src.spans), "Text@1(_0=y@2)");
}

}  // namespace
}  // namespace vesk::ui
