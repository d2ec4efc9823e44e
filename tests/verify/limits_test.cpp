// What bounds the verifier's work: the per-query time limit, the budget of
// one document, and programs shaped to make the work explode.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "fixture.h"
#include "program_gen.h"
#include "verify/budget.h"
#include "verify/solver.h"

namespace vesk::verify {
namespace {

using namespace testing;

std::string indent(std::size_t level) { return std::string(4 * level, ' '); }

// The test run's options with another solver-time budget.
VerifyOptions with_solver_time(std::chrono::milliseconds budget) {
  VerifyOptions options = vesk::testing::verify_options();
  options.max_solver_time = budget;
  return options;
}

TEST(Limits, AQueryThatRunsOutOfTimeIsUndecided) {
  // x * y equal to a prime: nonlinear, and too hard for the solver.
  auto start = std::chrono::steady_clock::now();
  expect_verdict({.name = "factoring a prime",
                  .source = R"~(
cell f(x: u32, y: u32):
    if x > 1 && y > 1 && x * y == 2305843009213693951:
        val [[z]]: u32[0..0] = x
)~",
                  .message = "range-annotated val may be out of bounds (Z3 returned unknown)"},
                 declining_plugins());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(3 * kSolverTimeoutMs));
}

TEST(Limits, SlowQueriesStopAtTheSolverTimeBudget) {
  // x * y == p for a prime p: decidable, but nonlinear and slow (tens to
  // hundreds of milliseconds each), each question under its own limit.
  std::string many = "cell f(x: u32, y: u32):\n";
  for (int p : {5003, 5009, 5011, 5021, 5023, 5039, 5051, 5059, 5077, 5081, 5087, 5099}) {
    many += indent(1) + "if x > 1 && y > 1 && x * y == " + std::to_string(p) + ":\n" + indent(2) +
            "val z: u32[0..0] = x\n";
  }
  // Undecidable in time: the budget cuts the question itself short.
  std::string hard = R"~(
cell f(x: u32, y: u32):
    if x > 1 && y > 1 && x * y == 2305843009213693951:
        val z: u32[0..0] = x
)~";
  struct Case {
    std::string name;
    std::string source;
    std::chrono::milliseconds budget;
  };
  const Case cases[] = {
      {.name = "a dozen slow queries", .source = many, .budget = std::chrono::milliseconds(150)},
      {.name = "one query longer than the budget", .source = hard,
       .budget = std::chrono::milliseconds(300)},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto outcome = verify_source(c.source, declining_plugins(), true, {}, with_solver_time(c.budget));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(outcome.has_value()) << c.name;
    ASSERT_FALSE(outcome->has_value()) << c.name;
    EXPECT_EQ(outcome->error().message, "verification stopped: solver queries took more than " +
                                            std::to_string(c.budget.count()) + " ms")
        << c.name;
    EXPECT_LT(took, c.budget + std::chrono::seconds(2)) << c.name;
  }
}

// Side questions decide only halves of the u32 bound, and their time counts
// in the run's solver time. Once that is spent, each open half is dropped
// unasked and the run goes on: it stops at its next obligation, never at a
// side question.
TEST(Limits, SideQuestionsPastTheSolverTimeDropTheirHalves) {
  // A merge of n - 2 (when n > 2) and 3, then `rest`: the merge's halves are
  // side questions.
  auto merge = [](std::string_view rest) {
    return R"~(
cell f(t: Tensor<u32, [4]>, n: u32):
    val mut m: u32 = 0
    if n > 2:
        m = n - 2
    else:
        m = 3
)~" + std::string(rest);
  };
  const std::string stopped = "verification stopped: solver queries took more than 0 ms";
  const ProgramCase cases[] = {
      {.name = "a merge and nothing to prove", .source = merge("    m = m + 1\n")},
      {.name = "a merge, then an access", .source = merge("    if m < 4:\n        t.get([[m]])\n"),
       .message = stopped},
      {.name = "a written invariant",
       .source = R"~(
cell f(t: Tensor<u32, [8]>, n: u32):
    val mut i: u32 = 0
    while i < n invariant [[i <= n]]:
        i = i + 1
)~",
       .message = stopped},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    QueryLog asked;
    VerifyOptions spent = with_solver_time(std::chrono::milliseconds(0));
    spent.log = &asked;
    expect_verdict(c, declining_plugins(), spent);
    EXPECT_TRUE(asked.empty()) << asked.size() << " questions asked";
  }
}

// The wall of the analysis: no question runs past it, and the run stops with
// its message at the span of the question it cut, or of the first one asked
// after it.
TEST(Limits, TheWallStopsTheRunAtTheQuestionItReaches) {
  const std::string factoring = R"~(
cell f(x: u32, y: u32):
    if x > 1 && y > 1 && x * y == 2305843009213693951:
        val [[z]]: u32[0..0] = x
)~";
  struct Case {
    std::string name;
    std::string source;
    std::chrono::milliseconds left;
  };
  const Case cases[] = {
      {.name = "a wall already reached", .source = "cell f(t: Tensor<u32, [4]>):\n    t.get([[1]])\n",
       .left = std::chrono::milliseconds(-1)},
      {.name = "a question cut by the wall", .source = factoring, .left = std::chrono::milliseconds(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyOptions options = vesk::testing::verify_options();
    options.deadline = std::chrono::steady_clock::now() + c.left;
    options.wall = std::chrono::milliseconds(1234);
    expect_verdict({.name = c.name,
                    .source = c.source,
                    .message = "verification stopped: the analysis took more than 1234 ms"},
                   declining_plugins(), options);
  }
}

// `a = a * a`, `lines` times: a power of degree 2^lines of x + 1.
std::string squares(int lines) {
  std::string text = "cell f(x: u32, t: Tensor<u32, [4]>):\n    val mut a: u32 = x + 1\n";
  for (int k = 0; k < lines; ++k) text += "    a = a * a\n";
  return text + "    tensor.get(t, [[a]])\n";
}

// c = a * b, then a = b and b = c, `rounds` times: degrees in the Fibonacci
// numbers.
std::string fibonacci_products(int rounds) {
  std::string text =
      "cell f(x: u32, y: u32, t: Tensor<u32, [4]>):\n    val mut a: u32 = x\n    val mut b: u32 = y\n"
      "    val mut c: u32 = 0\n";
  for (int k = 0; k < rounds; ++k) text += "    c = a * b\n    a = b\n    b = c\n";
  return text + "    tensor.get(t, [[b]])\n";
}

// `a = a * a`, `lines` times, from `start`.
std::string squares_of(std::string_view start, int lines) {
  std::string text = "cell f(t: Tensor<u32, [4]>):\n    val mut a: u32 = " + std::string(start) + "\n";
  for (int k = 0; k < lines; ++k) text += "    a = a * a\n";
  return text + "    tensor.get(t, [[a]])\n";
}

// The solver simplifies a fact as it is asserted, flattening a product of
// products into all its factors and multiplying out its numerals; a long
// enough chain held it there for minutes, out of the watchdog's reach, and
// nonlinear arithmetic over quotients by unknowns ran seconds past it. Each
// is a real fault (the index can be past 3), found well within the run's
// limit.
TEST(Limits, ChainsOfProductsGetTheirAnswerInTime) {
  const ProgramCase cases[] = {
      out_of_bounds("16 squarings", squares(16)),
      out_of_bounds("24 squarings", squares(24)),
      out_of_bounds("30 rounds of a product of two values", fibonacci_products(30)),
      out_of_bounds("44 rounds of a product of two values", fibonacci_products(44)),
      // 10^(2^24): millions of digits.
      out_of_bounds("24 squarings of a numeral", squares_of("10", 24)),
      // A quotient by zero is an unknown, not a numeral.
      out_of_bounds("8 squarings of a quotient by zero", squares_of("625 / 0 + 1", 8)),
      // Found by random programs: the solver ran 15 s past its interrupt.
      out_of_bounds("products over quotients by a parameter", R"(
cell c5(t0: Tensor<u32, [1]>, p1: u32[0..3]):
    val n9: Tensor<u32, [5]> = tensor.new(5)
    val mut m10: u32 = p1 - 5
    m10 = m10 * m10
    m10 = m10 * m10
    m10 = m10 * m10 / p1 + 1
    m10 = m10 * m10
    m10 = m10 * m10
    m10 = m10 * m10
    m10 = m10 * m10
    m10 = m10 * m10 / p1 + 1
    m10 = m10 * (p1 + 2)
    m10 = m10 * m10 / p1 + 1
    m10 = m10 * m10
    m10 = m10 * (p1 + 2)
    m10 = m10 * m10
    m10 = m10 * m10
    m10 = m10 * m10 / p1 + 1
    m10 = m10 * m10
    m10 = m10 * m10
    if m10 <= 4:
        val e11 = n9.get(m10)
    if (n9 -> [[tensor.get(m10)]]) != 2:
        m10 = m10
)"),
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    expect_verdict(c, declining_plugins());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kMaxSolverTime + std::chrono::seconds(2));
  }
}

// A product past the degree the solver is given stands for what its
// interval shows; one within it is the solver's to decide.
TEST(Limits, AProductTooHighInDegreeKeepsItsInterval) {
  auto power = [](int degree, std::string_view factor) {
    std::string product(factor);
    for (int k = 1; k < degree; ++k) product += " * " + std::string(factor);
    return product;
  };
  const ProgramCase cases[] = {
      {.name = "degree 8, decided by the solver",
       .source = "cell f(x: u32, t: Tensor<u32, [2]>):\n    if x < 2:\n        t.get(" + power(8, "x") + ")\n"},
      // x^9 is past the degree: its interval is unbounded above, and the
      // solver no longer sees that x is 0 or 1.
      out_of_bounds("degree 9, by its interval alone",
                    "cell f(x: u32, t: Tensor<u32, [2]>):\n    if x < 2:\n        t.get([[" + power(9, "x") + "]])\n"),
      {.name = "degree 9 of a value whose interval is 0..0",
       .source = "cell f(x: u32, t: Tensor<u32, [1]>):\n    val b = x / 4294967296\n    t.get(" + power(9, "b") + ")\n"},
      {.name = "a multiple of a quotient by an unknown, decided by the solver",
       .source = "cell f(x: u32, y: u32, t: Tensor<u32, [16]>):\n    if x < 8 && y > 0:\n        t.get(2 * (x / y))\n"},
      // Two unknown factors over a quotient by an unknown: the solver no
      // longer sees that the quotient is 0 or 1.
      out_of_bounds("a product over a quotient by an unknown, by its interval alone",
                    "cell f(x: u32, y: u32, t: Tensor<u32, [2]>):\n    if x < 2 && y > 0:\n"
                    "        val q = x / y\n        t.get([[q * q]])\n"),
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

// Counting budgets must decide these tests, not the clock: a loaded machine
// would otherwise spend the solver-time budget first.
const VerifyOptions kNoTimeBudget = with_solver_time(std::chrono::hours(24));

// `lines` vals, each the one before joined with `conjuncts`, then a loop on
// the last: the conjunction's parts nest as deep as the body is long, and a
// part joined with itself (`c0`) is shared exponentially often.
std::string conditions(int lines, std::string_view conjuncts) {
  std::string text = "cell f(x: u32, n: u32):\n    val mut i: u32 = 0\n    val c0 = x > 1\n";
  for (int k = 1; k <= lines; ++k) {
    const std::string before = "c" + std::to_string(k - 1);
    std::string joined(conjuncts);
    for (std::size_t at = joined.find('@'); at != std::string::npos; at = joined.find('@')) joined.replace(at, 1, before);
    text += "    val c" + std::to_string(k) + " = " + before + " && " + joined + "\n";
  }
  return text + "    while c" + std::to_string(lines) + " && i < n:\n        i = i + 1\n";
}

// `a = a <step>`, `lines` times from `start`, then `tail`.
std::string chain(std::string_view params, std::string_view start, std::string_view step, int lines,
                  std::string_view tail) {
  std::string text = "cell f(" + std::string(params) + "):\n    val mut a: u32 = " + std::string(start) + "\n";
  for (int k = 0; k < lines; ++k) text += "    a = a " + std::string(step) + "\n";
  return text + std::string(tail);
}

// Terms as deep as the body is long, and shared parts: each gets its answer,
// the one it got where it was not deep (a failure's notes name the
// program's variables, not the constants that hold the deep terms).
TEST(Limits, DeepAndSharedTermsGetTheirAnswer) {
  std::string many_conjuncts = "x > 1";
  for (int k = 2; k < 250; ++k) many_conjuncts += " && x > " + std::to_string(k);
  const std::vector<NoteCase> x_and_t = {{R"(x defined here \(counterexample: x = \d+\))", 0},
                                         {R"(x last assigned here \(counterexample: x = \d+\))", 0},
                                         {R"(t defined here \(counterexample: t = \d+\))", 1},
                                         {R"(t last assigned here \(counterexample: t = \d+\))", 1}};
  constexpr const char* kOutOfBoundsByName = R"(tensor access may be out of bounds \(failed when [^@]*\))";
  const ProgramCase cases[] = {
      {.name = "45 lines joining the line before with itself", .source = conditions(45, "@")},
      {.name = "255 lines of 250 conjuncts", .source = conditions(255, many_conjuncts)},
      {.name = "100,000 lines of two conjuncts", .source = conditions(100000, "x > 1")},
      {.name = "20,000 additions of 1",
       .source = chain("t: Tensor<u32, [1]>", "0", "+ 1", 20000, "    tensor.get(t, a - 20000)\n")},
      {.name = "100 additions of 1 to a parameter, then past the tensor",
       .source = chain("[[x]]: u32, [[t]]: Tensor<u32, [4]>", "x", "+ 1", 100, "    t.get([[a]])\n"),
       .message = kOutOfBoundsByName,
       .pattern = true,
       .span = 2,
       .notes = x_and_t},
      {.name = "100 additions of 1 to a parameter, then within the tensor",
       .source = chain("x: u32, t: Tensor<u32, [4]>", "x", "+ 1", 100,
                       "    if a < 104 && a >= 100:\n        t.get(a - 100)\n")},
      {.name = "60 vals of a condition and one more conjunct, too weak for the index",
       .source = "cell f([[x]]: u32, [[t]]: Tensor<u32, [98]>):\n    val c0 = x > 1\n" +
                 [] {
                   std::string vals;
                   for (int k = 1; k <= 60; ++k) {
                     vals += "    val c" + std::to_string(k) + " = c" + std::to_string(k - 1) + " && x < 101\n";
                   }
                   return vals;
                 }() + "    if c60:\n        t.get([[x - 2]])\n",
       .message = kOutOfBoundsByName,
       .pattern = true,
       .span = 2,
       .notes = x_and_t},
      {.name = "40 additions in a loop body, within the tensor on every pass",
       .source = "cell f(t: Tensor<u32, [100]>):\n    val mut i: u32 = 0\n    while i < 50:\n"
                 "        val mut a: u32 = i\n" +
                 [] {
                   std::string adds;
                   for (int k = 0; k < 40; ++k) adds += "        a = a + 1\n";
                   return adds;
                 }() + "        t.get(a)\n        i = i + 1\n"},
      // Past degree 8, the product is known by its interval, which looks
      // through all 500 additions: 0..0 (past 400 levels it was unbounded).
      {.name = "degree 9 of a value whose interval is 0..0, 500 additions of 0 deep",
       .source = chain("x: u32, t: Tensor<u32, [1]>", "x / 4294967296", "+ 0", 500,
                       "    t.get(a * a * a * a * a * a * a * a * a)\n")},
  };
  expect_verdicts(cases, declining_plugins(), kNoTimeBudget);
}

TEST(Limits, NestedLoopsWithoutInvariantsStopAtTheQueryBudget) {
  // Each level's body is verified for its candidate and again when the
  // candidate is checked, so the work doubles with every level.
  const std::size_t depth = 13;
  std::string src = "cell f(n: u32):\n";
  for (std::size_t d = 0; d < depth; ++d) {
    std::string v = "i" + std::to_string(d);
    src += indent(d + 1) + "val mut " + v + " = 0\n";
    src += indent(d + 1) + "while " + v + " < n:\n";
  }
  for (std::size_t d = depth; d-- > 0;) {
    std::string v = "i" + std::to_string(d);
    src += indent(d + 2) + v + " = " + v + " + 1\n";
  }
  auto outcome = verify_source(src, declining_plugins(), true, {}, kNoTimeBudget);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().message, "verification stopped: more than " +
                                          std::to_string(kMaxSolverQueries) + " solver queries");
}

TEST(Limits, BodiesVerifiedOverAndOverStopAtTheFactBudget) {
  // Each level of loops without invariants verifies its body twice, and
  // every pass asserts the innermost body's facts anew (2 per unknown call).
  const std::size_t depth = 8;
  std::string src = "cell f(n: u32):\n";
  for (std::size_t d = 0; d < depth; ++d) {
    std::string v = "i" + std::to_string(d);
    src += indent(d + 1) + "val mut " + v + " = 0\n";
    src += indent(d + 1) + "while " + v + " < n:\n";
  }
  for (std::size_t k = 0; k < 1000; ++k) {
    src += indent(depth + 1) + "val a" + std::to_string(k) + " = foo()\n";
  }
  for (std::size_t d = depth; d-- > 0;) {
    std::string v = "i" + std::to_string(d);
    src += indent(d + 2) + v + " = " + v + " + 1\n";
  }
  auto outcome = verify_source(src, declining_plugins(), true, {}, kNoTimeBudget);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().message, "verification stopped: solver queries asserted more than " +
                                          std::to_string(kMaxAssertedFacts) + " facts");
}

TEST(Limits, DeepAndWideProgramsVerify) {
  struct Case {
    std::string name;
    std::string source;
  };
  std::string deep = "cell f(n: u32):\n" + indent(1) + "val t = tensor.new(200)\n";
  for (std::size_t d = 0; d < 100; ++d) {
    deep += indent(d + 1) + "if n > " + std::to_string(d) + ":\n";
  }
  deep += indent(101) + "val x = tensor.get(t, 100)\n";

  std::string wide = "cell f(n: u32):\n" + indent(1) + "val t = tensor.new(400)\n" + indent(1) +
                     "val mut k: u32 = 0\n";
  for (std::size_t b = 0; b < 400; ++b) {
    std::string i = std::to_string(b);
    wide += indent(1) + "if n == " + i + ":\n" + indent(2) + "k = tensor.get(t, " + i + ")\n" +
            indent(1) + "else:\n" + indent(2) + "k = " + i + "\n";
  }

  std::string loops = "cell f(n: u32):\n" + indent(1) + "val t = tensor.new(n)\n";
  for (std::size_t d = 0; d < 4; ++d) {
    std::string v = "i" + std::to_string(d);
    loops += indent(d + 1) + "val mut " + v + " = 0\n" + indent(d + 1) + "while " + v + " < n:\n";
  }
  loops += indent(5) + "val x = tensor.get(t, i3)\n";
  for (std::size_t d = 4; d-- > 0;) {
    std::string v = "i" + std::to_string(d);
    loops += indent(d + 2) + v + " = " + v + " + 1\n";
  }

  // Every question asserted the whole path once: this one stopped at the
  // fact budget, and the long body below ended at it half-way.
  std::string long_path = "cell f(n: u32):\n";
  for (std::size_t k = 0; k < 700; ++k) {
    long_path += indent(1) + "val t" + std::to_string(k) + " = tensor.new(" + std::to_string(k + 1) + ")\n";
  }
  for (std::size_t k = 0; k < 300; ++k) {
    long_path += indent(1) + "val x" + std::to_string(k) + " = tensor.get(t" + std::to_string(k) + ", 0)\n";
  }

  const Case cases[] = {
      {.name = "300 questions on a path of 2,100 facts", .source = long_path},
      {.name = "one body of 800 tensor accesses (1,603 lines)", .source = bench::long_body_program(800)},
      {.name = "100 nested ifs", .source = deep},
      {.name = "400 branches in a row", .source = wide},
      {.name = "four nested loops without invariants", .source = loops},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto outcome = verify_source(c.source, declining_plugins(), true, {}, kNoTimeBudget);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_TRUE(outcome->has_value()) << c.name << ": " << outcome->error().message;
    // A guard against runaway work; the differential run asks every
    // question twice, once of a fresh solver.
    if (!kNoTimeBudget.differential) {
      EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
    }
  }
}

}  // namespace
}  // namespace vesk::verify
