/*
 * Tests for parse_source, the function that turns source text into either a Module or a Report.
 * The parse output is compared as text: show and error_of reduce either outcome to a string, and
 * the tree is printed by print, with spans if asked. The tests check tree shapes, source spans,
 * error messages together with the span marked by guillemets, and that lex errors come back
 * through the same Report. They also check the nesting bound kMaxNestingDepth, from huge inputs
 * down to the exact token that crosses it. Finally, they check that the benchmark's generated
 * program parses.
 */
#include "parse/parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "lex/lex_error.h"
#include "parse/parse_error.h"
#include "program_gen.h"
#include "support/marked.h"
#include "tree_print.h"

namespace vesk::parse {
namespace {

using testing::print;
using testing::tree_depth;
using vesk::testing::Marked;
using vesk::testing::mark;
using vesk::testing::Markers;

// The printed module, or "error: message @offset+length".
std::string show(std::string_view source, bool spans = false) {
  // On success the module is printed. On failure the Report may hold an error other than a
  // ParseError, for example a lex error, and get<ParseError> then yields null; that case gets its
  // own prefix so a test failure shows which kind came back. For "x.y = 1" the output is "error:
  // expected end of line @4+1": offset 4 is the `=`.
  auto r = parse_source(source);
  if (r) return print(*r, spans);
  const auto* e = r.error().get<ParseError>();
  if (!e) return "not a ParseError: " + r.error().message();
  return "error: " + e->message + " @" + std::to_string(e->span.offset) + "+" +
         std::to_string(e->span.length);
}

// Both views point at string literals in the case tables, which outlive every test that reads
// them.
struct TreeCase {
  std::string_view source;
  std::string_view tree;
};

// A source made only of blank lines and comments prints as the empty string, just like an empty
// source.
TEST(ParseTree, StatementsAndBlocks) {
  const TreeCase cases[] = {
      {.source = "", .tree = ""},
      {.source = "\n\n   \n# note\n// note\n", .tree = ""},
      {.source = "import a", .tree = "(import a)"},
      {.source = "import vesk::ui::core\n", .tree = "(import vesk::ui::core)"},
      {.source = "type T = Tensor<u32, [2, 3]>", .tree = "(type T Tensor<u32,[2,3]>)"},
      {.source = "val x = 1", .tree = "(val x 1)"},
      {.source = "val mut x: u32[0..255] = 7", .tree = "(val mut x : u32[0..255] 7)"},
      {.source = "cell f(a: u32, b: mut Tensor<u32>,) ->:\n  yield a\n",
       .tree = "(cell f [a:u32 b:mut Tensor<u32>] -> {yield a})"},
      {.source = "cell g() ~>:\n  x = 1\n", .tree = "(cell g [] ~> {(= x 1)})"},
      {.source = "cell g():\n  x = 1\n\n  y = 2\n", .tree = "(cell g [] {(= x 1); (= y 2)})"},
      {.source = "extern cell h(a: u32): u32", .tree = "(extern h [a:u32] u32)"},
      {.source = "layout:\n  width: 10\n", .tree = "(layout {(prop width 10)})"},
      {.source = "render: App()", .tree = "(render {yield (call App)})"},
      {.source = "render:\n  App()\n", .tree = "(render {(expr (call App))})"},
      {.source = "if a:\n  x = 1\nelse:\n  x = 2\n", .tree = "(if a {(= x 1)} else {(= x 2)})"},
      {.source = "if a:\n  x = 1\ny = 2\n", .tree = "(if a {(= x 1)})\n(= y 2)"},
      {.source = "while i < n invariant i <= n:\n  i = i + 1\n",
       .tree = "(while (Lt i n) invariant (Le i n) {(= i (Add i 1))})"},
      {.source = "x ->:\n  yield 1\n", .tree = "(flow x -> {yield 1})"},
      {.source = "x ~>:\n  yield 1\n", .tree = "(flow x ~> {yield 1})"},
      // An identifier-led line is told apart by the two tokens after the name.
      {.source = "x == 1", .tree = "(expr (Eq x 1))"},
      {.source = "x = 1", .tree = "(= x 1)"},
      {.source = "x: 1", .tree = "(prop x 1)"},
      {.source = "x -> y", .tree = "(expr (-> x y))"},
      {.source = "x.y = 1", .tree = "error: expected end of line @4+1"},
      // Statements inside braces end at `}` as well as at the end of a line.
      {.source = "f() { x = 1 }", .tree = "(expr (call f {(= x 1)}))"},
      {.source = "v = -> { yield 1 }", .tree = "(= v (-> {yield 1}))"},
      {.source = "x = -> {\n  y = 1\n  yield y\n}\n", .tree = "(= x (-> {(= y 1); yield y}))"},
      {.source = "f() {\n  if a:\n    x = 1\n}\n", .tree = "(expr (call f {(if a {(= x 1)})}))"},
  };
  // The source is streamed with each failure, so a mismatch names the case it came from.
  for (const auto& c : cases) EXPECT_EQ(show(c.source), c.tree) << c.source;
}

// Each expression is placed after "x = " and so is parsed in value position; the loop below wraps
// the expected tree to match.
TEST(ParseTree, Expressions) {
  const TreeCase cases[] = {
      {.source = "1 + 2 * 3", .tree = "(Add 1 (Mul 2 3))"},
      {.source = "1 * 2 + 3", .tree = "(Add (Mul 1 2) 3)"},
      {.source = "a - b - c", .tree = "(Sub (Sub a b) c)"},
      {.source = "a / b * c", .tree = "(Mul (Div a b) c)"},
      {.source = "a < b < c", .tree = "(Lt (Lt a b) c)"},
      {.source = "a == b != c >= d > e <= f", .tree = "(Le (Gt (Ge (Ne (Eq a b) c) d) e) f)"},
      {.source = "a && b || c", .tree = "(Or (And a b) c)"},
      {.source = "a || b && c", .tree = "(Or a (And b c))"},
      {.source = "a -> b ~> c", .tree = "(~> (-> a b) c)"},
      {.source = "a || b -> c", .tree = "(-> (Or a b) c)"},
      {.source = "-a.b", .tree = "(Neg (. a b))"},
      {.source = "!a == b", .tree = "(Eq (Not a) b)"},
      {.source = "- - x", .tree = "(Neg (Neg x))"},
      {.source = "-5", .tree = "(Neg 5)"},
      {.source = "(a + b) * c", .tree = "(Mul (Add a b) c)"},
      {.source = "(a).b", .tree = "(. a b)"},
      {.source = "a.b::c", .tree = "(. (. a b) c)"},
      {.source = "\"hi\"", .tree = "\"hi\""},
      {.source = "18446744073709551615", .tree = "18446744073709551615"},
      // A `<` starts a generic list only when the first `>` on the line is
      // directly followed by `(`; the list leaves no trace in the tree.
      {.source = "a < b", .tree = "(Lt a b)"},
      {.source = "f<T>(x)", .tree = "(call f x)"},
      {.source = "f<>()", .tree = "(call f)"},
      {.source = "f<T, u32[0..3]>(x)", .tree = "(call f x)"},
      {.source = "a < b > c", .tree = "(Gt (Lt a b) c)"},
      {.source = "a < b\nc > (d)", .tree = "(Lt a b)\n(expr (Gt c d))"},
      {.source = "f(x: 1, 2,)", .tree = "(call f x:1 2)"},
      {.source = "f(1, x: 2)", .tree = "(call f 1 x:2)"},
      {.source = "f(a)(b)", .tree = "(call (call f a) b)"},
      {.source = "io.println(\"a\")", .tree = "(call (. io println) \"a\")"},
      {.source = "f() { yield 1 }.g", .tree = "(. (call f {yield 1}) g)"},
      {.source = "Style {}", .tree = "(Style)"},
      {.source = "Style { a: 1, }", .tree = "(Style (a 1))"},
      {.source = "Style { a: 1, b: c + 1 }", .tree = "(Style (a 1) (b (Add c 1)))"},
      {.source = "Style", .tree = "Style"},
      {.source = "Style {\n    a: 1,\n      b: 2\n}\n", .tree = "(Style (a 1) (b 2))"},
      {.source = "Style {\n    a: 1\n    ,\n    b: 2\n}\n", .tree = "(Style (a 1) (b 2))"},
      {.source = "~> { }", .tree = "(~> {})"},
  };
  // The trees here describe only the value, so both the source and the expected output get the
  // assignment added around them.
  for (const auto& c : cases) {
    std::string source = "x = " + std::string(c.source);
    std::string tree = std::string(c.tree);
    // Multi-line cases print further statements after the assignment.
    std::size_t nl = tree.find('\n');
    // For "a < b\nc > (d)", nl is 8 and the expected output is "(= x (Lt a b))\n(expr (Gt c d))";
    // tree.substr(nl) keeps the newline. With no newline, substr(0, npos) takes the whole tree.
    std::string expected =
        "(= x " + tree.substr(0, nl) + ")" + (nl == std::string::npos ? "" : tree.substr(nl));
    EXPECT_EQ(show(source), expected) << source;
  }
}

// Types are checked in the right-hand side of a type alias, so every case shares the "(type T
// ...)" wrapper.
TEST(ParseTree, Types) {
  const TreeCase cases[] = {
      {.source = "u32", .tree = "u32"},
      {.source = "u32[0..n + 1]", .tree = "u32[0..(Add n 1)]"},
      {.source = "Tensor<u32, [2, 3]>", .tree = "Tensor<u32,[2,3]>"},
      {.source = "Tensor<u32, []>", .tree = "Tensor<u32,[]>"},
      {.source = "Tensor<u32, [4]>[0..9]", .tree = "Tensor<u32,[4]>[0..9]"},
      {.source = "Map<Tensor<u32>, u32[0..1]>", .tree = "Map<Tensor<u32>,u32[0..1]>"},
  };
  for (const auto& c : cases) {
    std::string source = "type T = " + std::string(c.source);
    EXPECT_EQ(show(source), "(type T " + std::string(c.tree) + ")") << source;
  }
}

// With spans on, each node prints "@offset+length" after itself. In "x = a.b::c" the outer `.`
// node starts at 4 (the `a`) and runs 6 bytes to the end of `c`.
TEST(ParseTree, Spans) {
  const TreeCase cases[] = {
      {.source = "import a", .tree = "(import a@7+1)@0+8"},
      // Parentheses add no node and are not covered by the span.
      {.source = "x = (a)", .tree = "(= x@0+1 a@5+1)@0+6"},
      {.source = "x = (a).b", .tree = "(= x@0+1 (. a@5+1 b@8+1)@5+4)@0+9"},
      {.source = "x = a.b::c", .tree = "(= x@0+1 (. (. a@4+1 b@6+1)@4+3 c@9+1)@4+6)@0+10"},
      {.source = "x = -a + b", .tree = "(= x@0+1 (Add (Neg a@5+1)@4+2 b@9+1)@4+6)@0+10"},
      {.source = "render: App()", .tree = "(render {yield (call App@8+3)@8+5}@8+5)@0+13"},
      {.source = "f(1) { yield 2 }", .tree = "(expr (call f@0+1 1@2+1 {yield 2@13+1}@5+11)@0+16)"},
      {.source = "v = -> { yield 1 }", .tree = "(= v@0+1 (-> {yield 1@15+1}@7+11)@4+14)@0+18"},
      {.source = "x = Style { a: 1 }", .tree = "(= x@0+1 (Style (a@12+1 1@15+1))@4+14)@0+18"},
      {.source = "type T = u32[0..10]",
       .tree = "(type T@5+1 u32@9+3[0@13+1..10@16+2]@12+7@9+10)@0+19"},
      {.source = "type T = Tensor<u32>",
       .tree = "(type T@5+1 Tensor@9+6<u32@16+3@16+3>@9+11)@0+20"},
      {.source = "extern cell f(a: mut u32): u32",
       .tree = "(extern f@12+1 [a@14+1:mut u32@21+3@21+3@14+10] u32@27+3@27+3)@0+30"},
      {.source = "val x = 1", .tree = "(val x@4+1 1@8+1)@0+9"},
      // An indented block runs from its Indent token to its Dedent token; the
      // last one sits at the end of the text.
      {.source = "layout:\n  w: 1", .tree = "(layout {(prop w@10+1 1@13+1)@10+4}@8+6)@0+14"},
      {.source = "if a:\n  x = 1\nelse:\n  y = 2\n",
       .tree = "(if a@3+1 {(= x@8+1 1@12+1)@8+5}@6+8 else {(= y@22+1 2@26+1)@22+5}@20+8)@0+28"},
      {.source = "x ->:\n  yield 1\n", .tree = "(flow x@0+1 -> {yield 1@14+1}@6+10)@0+16"},
  };
  // The second argument to show turns on span printing.
  for (const auto& c : cases) EXPECT_EQ(show(c.source, true), c.tree) << c.source;
}

// The message is compared bare; the Report's own message adds the "parse error: " prefix, which is
// checked separately.
struct ErrorCase {
  std::string_view source;  // the error span marked with « and »
  std::string_view message;
};

// The cases cover messages from statement dispatch, expected-token errors, misplaced yields,
// unterminated blocks and literals, generic lists, type shapes and range types.
TEST(ParseError, MessagesAndSpans) {
  const ErrorCase cases[] = {
      {.source = "«yield» 1", .message = "expected a statement"},
      {.source = "«5»\n", .message = "expected a statement"},
      {.source = "«(»a)\n", .message = "expected a statement"},
      {.source = "«-»x\n", .message = "expected a statement"},
      {.source = "a = 1\n«  »b = 2\n", .message = "expected a statement"},
      {.source = "cell f():\n  x = 1\n«    »y = 2\n", .message = "expected a statement"},
      {.source = "val x «mut» = 1", .message = "expected Eq"},
      {.source = "cell f(«,»):\n  yield 1\n", .message = "expected identifier"},
      {.source = "extern «f»", .message = "expected KwCell"},
      {.source = "if a:\n  x = 1\nelse «if» b:\n  y = 1\n", .message = "expected Colon"},
      {.source = "if x «{»", .message = "expected Colon"},
      {.source = "cell f(a «u32»):\n  yield 1\n", .message = "expected Colon"},
      {.source = "cell f() : «x»", .message = "expected Newline"},
      {.source = "cell f():\n«x» = 1\n", .message = "expected Indent"},
      {.source = "cell f «:»", .message = "expected LParen"},
      {.source = "cell f(a: u32 «b»: u32):\n  yield 1\n", .message = "expected RParen"},
      {.source = "x = (a «b»)", .message = "expected RParen"},
      {.source = "x = f(a «b»)", .message = "expected RParen"},
      {.source = "x = 1 «2»", .message = "expected end of line"},
      {.source = "import a «b»", .message = "expected end of line"},
      {.source = "x = style «{»", .message = "expected end of line"},
      {.source = "render: a «b»", .message = "expected end of line"},
      {.source = "cell f():\n  «yield» 1\n  x = 2\n",
       .message = "yield must be the last statement in a block"},
      {.source = "v = -> { «yield» 1 x }",
       .message = "yield must be the last statement in a block"},
      // The brace block swallows the Dedent that would have closed the cell.
      {.source = "cell f():\n«  »g() {\n}\n", .message = "unterminated block; expected dedent"},
      {.source = "v = -> «{» x = 1\n", .message = "unterminated brace block; expected '}'"},
      {.source = "x = «)»", .message = "expected an expression"},
      {.source = "x = «yield»", .message = "expected an expression"},
      {.source = "x = 1 +\n«»", .message = "expected an expression"},
      {.source = "x = f<Tensor<u32>«>»(x)", .message = "expected an expression"},
      {.source = "x = a < b «&&» c > (d)", .message = "expected Gt"},
      {.source = "val x: Tensor<u32 «=» 1", .message = "expected Gt"},
      {.source = "x = f<T «U»>(x)", .message = "expected Gt"},
      {.source = "x = f<T, «>»()", .message = "expected identifier"},
      {.source = "x = f<«[»2]>()", .message = "expected identifier"},
      {.source = "type T = Tensor<«>»", .message = "expected identifier"},
      {.source = "type T = Tensor<u32, «>»", .message = "expected identifier"},
      {.source = "x = a.«1»", .message = "expected identifier"},
      {.source = "x = a::«(»", .message = "expected identifier"},
      {.source = "x = Style { «1»: 2 }", .message = "expected identifier"},
      {.source = "x = -> «(»", .message = "expected LBrace"},
      {.source = "x = Style { a «1» }", .message = "expected Colon"},
      {.source = "x = Style { a: 1 «b»: 2 }", .message = "expected ',' or '}' in style literal"},
      {.source = "x = Style { a: 1«»", .message = "expected ',' or '}' in style literal"},
      {.source = "x = «Style {»\n  a: 1,\n", .message = "unterminated style literal; expected '}'"},
      {.source = "x = «Style {»", .message = "unterminated style literal; expected '}'"},
      {.source = "type T = Tensor<u32, [2, «]»>",
       .message = "shape dimensions must be integer literals"},
      {.source = "type T = Tensor<u32, [«n»]>",
       .message = "shape dimensions must be integer literals"},
      {.source = "type T = Tensor<u32, [2 «3»]>", .message = "expected RBracket"},
      {.source = "val x: u32[0..10 «=» 1", .message = "expected RBracket"},
      {.source = "val x: u32[0 «10»] = 1", .message = "expected DotDot"},
  };
  for (const auto& c : cases) {
    // The guillemets are removed from the text, and the span they enclosed becomes the expected
    // error span; adjacent markers, as in "x = 1 +\n«»", mark an empty span at that point.
    Marked m = mark(c.source, Markers::kGuillemets);
    auto r = parse_source(m.text);
    ASSERT_FALSE(r.has_value()) << m.text;
    const ParseError* e = r.error().get<ParseError>();
    ASSERT_NE(e, nullptr) << m.text << "\n" << r.error().message();
    // ParseError is compared whole, so the message and both the offset and the length of the span
    // must all match.
    EXPECT_EQ(*e, (ParseError{std::string(c.message), m.span()})) << m.text;
    // The Report's message is the ParseError's message with the "parse error: " prefix.
    EXPECT_EQ(r.error().message(), "parse error: " + std::string(c.message));
  }
}

// The `;` at offset 6 of "x = a ; b" is rejected by the lexer, not the parser. The Report
// therefore holds a LexError with span {6, 1} and no ParseError.
TEST(ParseError, LexErrorComesBackThroughTheReport) {
  auto r = parse_source("x = a ; b\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "lex error: unexpected token");
  EXPECT_EQ(r.error().get<ParseError>(), nullptr);
  ASSERT_NE(r.error().get<LexError>(), nullptr);
  EXPECT_EQ(*r.error().get<LexError>(), (LexError{"unexpected token", {6, 1}}));
  // A lex error reaching the Report carries no error code and no labels.
  EXPECT_FALSE(r.error().code().has_value());
  EXPECT_TRUE(r.error().labels().empty());
}

// ---- nesting depth ----

const std::string kTooDeep =
    "nesting too deep: more than " + std::to_string(kMaxNestingDepth) + " levels";

// Reserving up front sizes the buffer once for n copies; with n of 0 the result is empty.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Line i is indented by i spaces, so each `if` opens a block one level deeper than the last, and
// the body sits at n spaces. For n = 2 the text is "if a:\n if a:\n  x = 1\n".
std::string nested_ifs(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += std::string(i, ' ') + "if a:\n";
  return out + std::string(n, ' ') + "x = 1\n";
}

// Describes one way to nest the source: a generator that produces text with n levels of nesting,
// plus the settings for checking it.
struct DepthCase {
  std::string_view name;
  std::function<std::string(std::size_t)> make;  // a text with n levels
  // The default of 100000 levels checks that far-too-deep input ends in the nesting error.
  // Indented blocks use 1500 instead, because nested_ifs grows quadratically: 1500 levels already
  // need about 1.1 million indent spaces.
  std::size_t huge = 100000;
  // Where a construct spends nesting levels without adding tree nodes, the printed tree can stay
  // well short of the bound when the error arrives, so the closeness check is skipped.
  bool fills_bound = true;  // false where parentheses take levels but leave no node
};

// The cases cover recursive constructs (parentheses, unary operators, blocks, calls, literals,
// type arguments) and also left-associative chains. Chains nest the tree one level per link, so
// they are bounded too.
const DepthCase kDepthCases[] = {
    {.name = "parentheses",
     .make = [](std::size_t n) { return "x = " + repeat("(", n) + "a" + repeat(")", n); },
     .fills_bound = false},
    {.name = "unary operators",
     .make = [](std::size_t n) { return "x = " + repeat("-", n) + "a"; }},
    {.name = "arrow blocks",
     .make =
         [](std::size_t n) { return "x = " + repeat("-> { yield ", n) + "1" + repeat(" }", n); }},
    {.name = "trailing blocks",
     .make = [](std::size_t n) { return repeat("f() { ", n) + "g()" + repeat(" }", n); }},
    {.name = "call arguments",
     .make = [](std::size_t n) { return "x = " + repeat("f(", n) + "1" + repeat(")", n); }},
    {.name = "indented blocks", .make = nested_ifs, .huge = 1500},
    {.name = "style literals",
     .make =
         [](std::size_t n) { return "x = " + repeat("Style { a: ", n) + "1" + repeat(" }", n); }},
    {.name = "type arguments",
     .make =
         [](std::size_t n) { return "type T = " + repeat("Tensor<", n) + "u32" + repeat(">", n); }},
    {.name = "sum chain", .make = [](std::size_t n) { return "x = 1" + repeat(" + 1", n); }},
    {.name = "comparison chain", .make = [](std::size_t n) { return "x = a" + repeat(" < b", n); }},
    {.name = "field chain", .make = [](std::size_t n) { return "x = a" + repeat(".b", n); }},
    {.name = "call chain", .make = [](std::size_t n) { return "x = f" + repeat("()", n); }},
    {.name = "generic call chain",
     .make = [](std::size_t n) { return "x = f" + repeat("<T>()", n); }},
    {.name = "flow chain", .make = [](std::size_t n) { return "x = a" + repeat(" -> b", n); }},
    {.name = "right-nested sums",
     .make = [](std::size_t n) { return "x = " + repeat("1 + (", n) + "1" + repeat(")", n); },
     .fills_bound = false},
    {.name = "chain inside deep parentheses",
     .make =
         [](std::size_t n) {
           // The fixed 200 parentheses spend levels up front, leaving only the rest of the bound
           // for the `.b` chain inside them.
           return "x = " + repeat("(", 200) + "a" + repeat(".b", n) + repeat(")", 200);
         },
     .fills_bound = false},
    {.name = "chain on a deep operand",
     .make =
         [](std::size_t n) {
           // Here the depth comes from n parentheses, and a fixed chain of 200 `.b` links is then
           // applied to that deep operand.
           return "x = " + repeat("(", n) + "a" + repeat(")", n) + repeat(".b", 200);
         },
     .fills_bound = false},
};

// Gives "(parsed)" on success. Otherwise it gives the ParseError's bare message, or, for any other
// error, the Report's full message, so a lex error can't pass as the nesting error.
std::string error_of(const std::expected<Module, Report>& r) {
  if (r) return "(parsed)";
  const auto* e = r.error().get<ParseError>();
  return e ? e->message : r.error().message();
}

// Each huge input must fail with exactly the nesting message and nothing else.
TEST(NestingDepth, HugeNestingGivesOneCleanError) {
  for (const auto& c : kDepthCases) {
    auto r = parse_source(c.make(c.huge));
    EXPECT_EQ(error_of(r), kTooDeep) << c.name;
  }
}

// Up to the bound the text parses and no node of the tree lies deeper than
// it; past it comes the nesting error and nothing else.
TEST(NestingDepth, TreeStaysWithinTheBound) {
  for (const auto& c : kDepthCases) {
    std::size_t deepest_ok = 0;
    bool failed = false;
    // Going ten past the bound makes sure every case reaches a failing n.
    for (std::size_t n = 1; n <= kMaxNestingDepth + 10; ++n) {
      auto r = parse_source(c.make(n));
      if (!r) {
        // Any failure below or past the bound must be the nesting error itself, not some other
        // parse error.
        ASSERT_EQ(error_of(r), kTooDeep) << c.name << " n=" << n;
        failed = true;
        continue;
      }
      // Once some n has failed, every larger n must fail too; parsing again at a deeper n would
      // mean the bound is not enforced consistently.
      ASSERT_FALSE(failed) << c.name << ": parsed again at n=" << n << " after failing";
      std::size_t d = tree_depth(*r);
      ASSERT_LE(d, kMaxNestingDepth) << c.name << " n=" << n;
      deepest_ok = std::max(deepest_ok, d);
    }
    EXPECT_TRUE(failed) << c.name;
    // The bound is not reached much earlier than needed.
    if (c.fills_bound) {
      // The deepest accepted tree must reach within 3 of the bound. With the bound at 256, some n
      // must parse to a tree at least 253 levels deep.
      EXPECT_GE(deepest_ok + 3, kMaxNestingDepth) << c.name;
    }
  }
}

// With n = kMaxNestingDepth - 1 = 255, each source puts exactly one token past the bound of 256,
// and that token must be where the error is reported.
TEST(NestingDepth, ErrorSitsAtTheTokenThatCrossesTheBound) {
  // `x = ...`: the assignment is level 1 and its value level 2.
  const std::size_t n = kMaxNestingDepth - 1;
  // For unary minus, 255 `-` signs put `a` at level 257. For the sum, 254 ` + 1` links followed by
  // the marked `+` make that `+` the 255th link, which is the first one past the bound.
  const std::string sources[] = {
      // The 255th pair of parentheses would put `a` at level 257.
      "x = " + repeat("(", n) + "«a»" + repeat(")", n),
      "x = " + repeat("-", n) + "«a»",
      // `a` sits at level 2; the 255th `.` would move it to level 257.
      "x = a" + repeat(".b", n - 1) + "«.»b",
      "x = 1" + repeat(" + 1", n - 1) + " «+» 1",
  };
  for (const auto& source : sources) {
    Marked m = mark(source, Markers::kGuillemets);
    auto r = parse_source(m.text);
    ASSERT_FALSE(r.has_value());
    const ParseError* e = r.error().get<ParseError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e, (ParseError{kTooDeep, m.span()})) << m.text;
  }
}

// The benchmarks' generated program must stay valid Vesk for every seed.
TEST(GeneratedProgram, Parses) {
  // Three fixed seeds keep the check repeatable while still trying more than one generated
  // program.
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    // The first argument is 64 << 10, that is 65536.
    std::string text = bench::generate_program(64 << 10, seed);
    auto r = parse_source(text);
    // On failure, show prints the parse error with its offset, so the failing spot can be found in
    // the generated text.
    ASSERT_TRUE(r.has_value()) << "seed " << seed << ": " << show(text);
    // Requiring more than 100 top-level statements ensures a parse that succeeds really covered a
    // sizeable program.
    EXPECT_GT(r->stmts.size(), 100u);
  }
}

}  // namespace
}  // namespace vesk::parse
