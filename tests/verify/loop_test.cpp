// Loops: the base case, one pass from an arbitrary state of the loop, the
// invariant candidates, and what holds after the loop.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "parse/parser.h"
#include "verify/loop.h"

namespace vesk::verify {
namespace {

using namespace testing;

// Each case is a cell program and its expected verdict. A case with no message expects no error,
// and `[[...]]` marks where the error is expected. In the first case i starts at 5, so the written
// invariant i <= 3 is false before any pass. In the second case i <= 5 holds at entry, but from i
// = 5 with i < 10 one pass makes i = 6, which is why the reported state is i_loop0 = 5. In the
// later-pass case only i in 4..7 fails: past the tensor's length 4 but still below the loop bound
// 8.
const ProgramCase kLoops[] = {
    {.name = "the invariant must hold at the entry",
     .source = R"~(
cell f():
    val mut i = 5
    while i < 10 invariant [[i <= 3]]:
        i = i + 1
)~",
     .message = "loop invariant base case failed"},
    {.name = "the invariant must survive a pass",
     .source = R"~(
cell f():
    val mut i = 0
    while i < 10 invariant [[i <= 5]]:
        i = i + 1
)~",
     .message = R"(loop invariant inductive step failed \(failed when i_loop0 = 5\))",
     .pattern = true},
    {.name = "a written invariant that holds",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(n)
    val mut i = 0
    while i < n invariant i <= n:
        val x = tensor.get(t, i)
        i = i + 1
)~"},
    {.name = "a body fails on a later pass than the first",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    val mut i = 0
    while i < 8 invariant i <= 8:
        val x = tensor.get(t, [[i]])
        i = i + 1
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*i_loop\d+ = [4-7](, .*)?\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "without a written invariant a failing body gives the inference message",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    val mut i = 0
    [[while i < 8:
        val x = tensor.get(t, i)
        i = i + 1
]])~",
     .message = "inductive verifier: could not infer a safe invariant; please add "
                "`invariant <expr>`"},
    {.name = "a body that stays in bounds on every pass",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    val mut i = 0
    while i < 4:
        val x = tensor.get(t, i)
        tensor.set(t, i, x + 1)
        i = i + 1
)~"},
    {.name = "the condition's candidate pins the exit value",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(n + 1)
    val mut i = 0
    while i < n:
        i = i + 1
    val x = tensor.get(t, i)
)~"},
    {.name = "a right operand the body assigns gives no candidate",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(n + 1)
    val mut i = 0
    while n > i:
        i = i + 1
    val x = tensor.get(t, [[i]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a member name the body assigns counts as a mention",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(n)
    val mut i = 0
    val mut len = 0
    while i < t.len():
        i = i + 1
        len = i
    val x = tensor.get(t, [[i - 1]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "the member's candidate when nothing is called len",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(n + 1)
    val mut i = 0
    while i < t.len():
        i = i + 1
    val x = tensor.get(t, i - 1)
)~"},
    {.name = "after the loop a range is not assumed again",
     .source = R"~(
cell f(n: u32):
    val mut x: u32[0..10] = 0
    val mut i = 0
    while i < n:
        i = i + 1
        x = 5
    val t = tensor.new(11)
    val y = tensor.get(t, [[x]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*x_after\d+ = .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "inside the body an assigned variable keeps its range",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(11)
    val mut x: u32[0..10] = 0
    val mut i = 0
    while i < n:
        val y = tensor.get(t, x)
        x = 10
        i = i + 1
)~"},
    {.name = "two loops over one variable keep their exit values apart",
     .source = R"~(
cell f():
    val t = tensor.new(5)
    val mut i = 0
    while i < 10:
        i = i + 1
    i = 0
    while i < 3:
        i = i + 1
    val x = tensor.get(t, [[i + 4]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a Boolean merged twice is two unrelated values",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(20)
    val mut b = n > 3
    if n > 5:
        b = n > 10
    val mut i = 0
    while b && i < 10:
        i = i + 1
    if n > 5:
        b = n > 4
    if b:
        val x = tensor.get(t, [[25 - i]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a Boolean the body assigns",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(4)
    val mut done = n > 100
    val mut i = 0
    while !done && i < 4:
        val x = tensor.get(t, i)
        i = i + 1
        done = i > 2
    if !done:
        val y = tensor.get(t, [[i]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "nested loops with written invariants",
     .source = R"~(
cell f(m: Tensor<u32, [4, 8]>):
    val out = tensor.new(32)
    val mut row = 0
    while row < 4 invariant row <= 4:
        val mut col = 0
        while col < 8 invariant col <= 8:
            val idx = row * 8 + col
            tensor.set(out, idx, tensor.get(m, idx))
            col = col + 1
        row = row + 1
)~"},
    {.name = "an inner loop's error inside an outer loop",
     .source = R"~(
cell f():
    val out = tensor.new(31)
    val mut row = 0
    while row < 4 invariant row <= 4:
        val mut col = 0
        while col < 8 invariant col <= 8:
            tensor.set(out, [[row * 8 + col]], 1)
            col = col + 1
        row = row + 1
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
};

// With `while i < n` the condition's candidate i <= n, joined at exit with i < n being false, pins
// i to n, so index i fits a tensor of length n + 1. Written as `n > i`, the right operand is a
// name the body assigns, so no candidate is made and the same access may fail.
TEST(Loops, Verdicts) {
  // Two loops over one variable: the second loop resets i and exits with i = 3, so index i + 4 = 7
  // is past length 5, and that failure is what the case expects.
  for (const ProgramCase& c : kLoops) {
    // A failing case is reported with its name and whole source; loop sources are short enough to
    // print in full.
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

// The value of `x = <text>`, parsed.
parse::Module parse_value(const std::string& text) {
  // Wrapping the text as the value of an assignment lets the module parser read a lone expression
  // as part of one statement; the newline ends that statement.
  auto m = parse::parse_source("x = " + text + "\n");
  EXPECT_TRUE(m.has_value()) << text;
  // On a parse failure the test is already marked failed, and an empty module comes back, which
  // callers skip by checking for no statements.
  return m ? std::move(*m) : parse::Module{};
}

const parse::Expr& value_of(const parse::Module& m) {
  // Needs a module built by parse_value: its first statement must exist and be an Assign, or `at`
  // or `std::get` throws.
  return std::get<parse::Assign>(m.stmts.at(0).node).value;
}

// Expected answers, worked: `t.len()` mentions both the object `t` and the member name `len`.
// Inside a flow's block, a name counts through yield, an assignment's value and call arguments,
// but not through a `val` declaration. A trailing block after a call does not count, and the text
// of a string literal is never a name.
TEST(Loops, MentionsAny) {
  struct Case {
    std::string expr;
    std::set<std::string> names;
    bool mentions;
  };
  const Case cases[] = {
      {.expr = "i < n", .names = {"n"}, .mentions = true},
      {.expr = "i < n", .names = {"m"}, .mentions = false},
      {.expr = "-a + !b", .names = {"b"}, .mentions = true},
      {.expr = "t.len()", .names = {"len"}, .mentions = true},
      {.expr = "t.len()", .names = {"t"}, .mentions = true},
      {.expr = "f(a, k: b)", .names = {"b"}, .mentions = true},
      {.expr = "f(a) { yield b }", .names = {"b"}, .mentions = false},
      {.expr = "a -> g(b)", .names = {"b"}, .mentions = true},
      {.expr = "Style { color: c }", .names = {"c"}, .mentions = true},
      {.expr = "-> { yield r }", .names = {"r"}, .mentions = true},
      {.expr = "-> { y = q }", .names = {"q"}, .mentions = true},
      {.expr = "-> { g(q) }", .names = {"q"}, .mentions = true},
      {.expr = "-> { val v = q }", .names = {"q"}, .mentions = false},
      {.expr = "5 + \"s\"", .names = {"s"}, .mentions = false},
  };
  for (const Case& c : cases) {
    parse::Module m = parse_value(c.expr);
    // A case that failed to parse was already reported inside parse_value and is not checked
    // further.
    if (m.stmts.empty()) continue;
    EXPECT_EQ(mentions_any(value_of(m), c.names), c.mentions) << c.expr;
  }
}

// condition_invariant turns a comparison into a non-strict one on the same operands: `<` and `<=`
// give Le, and `>` and `>=` give Ge. No candidate comes for `!=`, or when the right operand
// mentions a name the body assigns: i in `n + i > i` and in `i < n + i`, or n assigned only under
// an if.
TEST(Loops, ConditionCandidate) {
  struct Case {
    std::string loop;
    std::optional<parse::BinOp> op;  // the candidate's operator; none: no candidate
  };
  const Case cases[] = {
      {.loop = "while i < n:\n    i = i + 1\n", .op = parse::BinOp::Le},
      {.loop = "while i <= n:\n    i = i + 1\n", .op = parse::BinOp::Le},
      {.loop = "while i > n:\n    i = i - 1\n", .op = parse::BinOp::Ge},
      {.loop = "while i >= n:\n    i = i - 1\n", .op = parse::BinOp::Ge},
      {.loop = "while n + i > i:\n    i = i + 1\n", .op = std::nullopt},
      {.loop = "while i < n + i:\n    i = i + 1\n", .op = std::nullopt},
      {.loop = "while i != n:\n    i = i + 1\n", .op = std::nullopt},
      {.loop = "while i < n:\n    if i > 2:\n        n = n - 1\n", .op = std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = parse::parse_source(c.loop);
    ASSERT_TRUE(m.has_value()) << c.loop;
    // Each case's source is one while statement, so the first statement is the loop.
    const auto& loop = std::get<parse::While>(m->stmts.at(0).node);
    auto candidate = condition_invariant(loop.cond, loop.body);
    ASSERT_EQ(candidate.has_value(), c.op.has_value()) << c.loop;
    if (!candidate) continue;
    const auto& b = std::get<parse::Binary>(candidate->node);
    EXPECT_EQ(b.op, *c.op) << c.loop;
    // The candidate and both of its operands carry the condition's own spans, so a failure of the
    // candidate points at the condition as written.
    EXPECT_EQ(b.span, loop.cond.span()) << c.loop;
    const auto& cond = std::get<parse::Binary>(loop.cond.node);
    EXPECT_EQ(b.lhs->span(), cond.lhs->span()) << c.loop;
    EXPECT_EQ(b.rhs->span(), cond.rhs->span()) << c.loop;
  }
}

// trivial_invariant builds `0 == 0`, true in every state, and puts the given span on the
// comparison and on both literals; any span value serves for this check.
TEST(Loops, TrivialCandidateIsZeroEqualsZeroAtTheLoop) {
  Span at{7, 30};
  parse::Expr e = trivial_invariant(at);
  const auto& b = std::get<parse::Binary>(e.node);
  EXPECT_EQ(b.op, parse::BinOp::Eq);
  EXPECT_EQ(b.span, at);
  for (const auto* side : {b.lhs.get(), b.rhs.get()}) {
    const auto& lit = std::get<parse::IntLit>(side->node);
    EXPECT_EQ(lit.value, 0u);
    EXPECT_EQ(lit.span, at);
  }
}

}  // namespace
}  // namespace vesk::verify
