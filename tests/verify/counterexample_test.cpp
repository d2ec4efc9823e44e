// How a refuted obligation reads: the model's pairs, the message's
// failed-when part and the notes at the variables' declarations.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <z3++.h>

#include "fixture.h"
#include "support/marked.h"
#include "verify/model_text.h"
#include "verify/solver.h"

namespace vesk::verify {
namespace {

using namespace testing;
using vesk::testing::Marked;
using vesk::testing::mark;
using vesk::testing::Markers;

// The cases pin down what the parser takes from a model's text. A line opening with `(define-fun`
// and carrying a name and at least a parameter list and a sort is paired with the next line that
// is neither blank nor only closing parentheses. A further definition line met first drops the
// pending name. The value is trimmed, and it loses trailing closing parentheses but keeps any open
// one. A definition with no value before the end gives no pair.
TEST(Counterexample, ModelAssignments) {
  struct Case {
    std::string name;
    std::string model;
    std::vector<ModelAssignment> pairs;
  };
  const Case cases[] = {
      {.name = "constants, a negative value keeps its open parenthesis",
       .model = "(define-fun x () Int\n  5)\n(define-fun y () Int\n  (- 3))\n",
       .pairs = {{"x", "5"}, {"y", "(- 3"}}},
      {.name = "carriage returns before line feeds",
       .model = "(define-fun x () Int\r\n  5)\r\n(define-fun b () Bool\r\n  true)\r\n",
       .pairs = {{"x", "5"}, {"b", "true"}}},
      {.name = "a definition followed by a definition gives no pair",
       .model = "(define-fun a () Int\n(define-fun b () Int\n  2)",
       .pairs = {{"b", "2"}}},
      {.name = "lines of closing parentheses and blank lines are skipped",
       .model = "(define-fun a () Int\n  ))\n\n   \n  7)\n",
       .pairs = {{"a", "7"}}},
      {.name = "a definition with too few pieces is ignored",
       .model = "(define-fun a\n  7)\n(define-fun\n  8)\n",
       .pairs = {}},
      {.name = "a definition at the end without a value",
       .model = "(define-fun x () Int\n  5)\n(define-fun a () Int",
       .pairs = {{"x", "5"}}},
      {.name = "a function's interpretation counts like a constant",
       .model = "(define-fun tensor_len ((x!0 Int)) Int\n  (ite (= x!0 1) 4\n    5))\n",
       .pairs = {{"tensor_len", "(ite (= x!0 1) 4"}}},
      {.name = "other lines and an empty text",
       .model = "x -> 5\n((define-fun x () Int\n",
       .pairs = {}},
      {.name = "empty", .model = "", .pairs = {}},
  };
  // Each case is named in the failure message, so one bad case does not hide which one it was.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_model_assignments(c.model), c.pairs) << c.name;
  }
}

// Pairs are shown as "name = value" for the first n only. An n past the end, here 4 against 3
// pairs, yields all of them rather than failing.
TEST(Counterexample, FailedPairsAreTheFirstN) {
  std::vector<ModelAssignment> pairs = {{"a", "1"}, {"b", "(- 2"}, {"c", "3"}};
  EXPECT_EQ(format_failed_pairs(pairs, 2), (std::vector<std::string>{"a = 1", "b = (- 2"}));
  EXPECT_EQ(format_failed_pairs(pairs, 4).size(), 3u);
}

// Verifies `source` and hands back its error.
VerifyError failure_of(const std::string& source) {
  // None means the source did not parse or the checker rejected it, and that failure is already
  // recorded. A present outcome holding a value means it verified clean, which these tests count
  // as a failure too.
  auto outcome = verify_source(source, declining_plugins());
  if (!outcome || outcome->has_value()) {
    ADD_FAILURE() << "expected a failure:\n" << source;
    // A default error lets the caller go on to its own checks, which then fail against the empty
    // fields.
    return {};
  }
  return outcome->error();
}

// y's declared range is 0..10, so any counterexample must put x above 10. The error sits at y's
// marker (spans[1]). x is never reassigned in the body, so both of its notes point at the
// parameter (spans[0]).
TEST(Counterexample, NamesTheParameterWithItsValue) {
  Marked src = mark(R"~(
cell f([[x]]: u32):
    if 0 == 0:
        val [[y]]: u32[0..10] = x
)~", Markers::kBrackets);
  VerifyError e = failure_of(src.text);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      e.message, m, std::regex(R"(range-annotated val may be out of bounds \(failed when x = (\d+)\))")))
      << e.message;
  // The captured digits are used verbatim in the expected pairs and notes, so the test holds
  // whatever value Z3 picks for x.
  std::string k = m[1];
  EXPECT_GT(std::stoull(k), 10u);
  EXPECT_EQ(e.span, src.spans[1]);
  ASSERT_TRUE(e.model_text.has_value());
  EXPECT_NE(e.model_text->find("(define-fun x () Int"), std::string::npos) << *e.model_text;
  ASSERT_TRUE(e.counterexample.has_value());
  EXPECT_EQ(e.counterexample->model_text, e.model_text);
  EXPECT_EQ(e.counterexample->assignments, (std::vector<ModelAssignment>{{"x", k}}));
  // Each counterexample variable gets two notes, one defined and one last assigned, both carrying
  // its value.
  std::vector<nexus::RelatedNote> notes = {
      {"x defined here (counterexample: x = " + k + ")", src.spans[0]},
      {"x last assigned here (counterexample: x = " + k + ")", src.spans[0]},
  };
  EXPECT_EQ(e.counterexample->notes, notes);
}

// Six parameters give six pairs, all kept in the counterexample. The message shows only the first
// four. With two notes for each pair the notes come to 12.
TEST(Counterexample, ShowsFourPairsAndKeepsThemAll) {
  VerifyError e = failure_of(R"~(
cell f(a: u32, b: u32, c: u32, d: u32, e: u32, g: u32):
    if 0 == 0:
        val y: u32[0..10] = a + b + c + d + e + g
)~");
  ASSERT_TRUE(e.counterexample.has_value());
  const auto& pairs = e.counterexample->assignments;
  ASSERT_EQ(pairs.size(), 6u) << e.message;
  std::string shown;
  // The expected message is rebuilt from the same formatting the message uses, joined with ", ".
  for (const std::string& p : format_failed_pairs(pairs, 4)) shown += (shown.empty() ? "" : ", ") + p;
  EXPECT_EQ(e.message, "range-annotated val may be out of bounds (failed when " + shown + ")");
  EXPECT_EQ(e.counterexample->notes.size(), 12u);
}

TEST(Counterexample, LastAssignedNoteFollowsTheVariable) {
  // A parameter assigned in the body: the last-assigned note moves to the
  // assignment's name, the defined note stays at the parameter.
  Marked src = mark(R"~(
cell f([[x]]: mut u32, n: u32):
    val t = tensor.new(3)
    if 0 == 0:
        [[x]] = n
        val a = tensor.get(t, n)
)~", Markers::kBrackets);
  auto outcome = verify_source(src.text, declining_plugins());
  ASSERT_TRUE(outcome && !outcome->has_value());
  const auto& notes = outcome->error().counterexample->notes;
  // x and n each contribute two notes. The scan below does not depend on their order.
  ASSERT_EQ(notes.size(), 4u) << outcome->error().message;
  bool defined = false, assigned = false;
  for (const auto& note : notes) {
    // Each flag takes its value from the last note that matches, so a duplicate pointing elsewhere
    // would clear it.
    if (note.message.starts_with("x defined here")) defined = note.span == src.spans[0];
    if (note.message.starts_with("x last assigned here")) assigned = note.span == src.spans[1];
  }
  EXPECT_TRUE(defined && assigned) << outcome->error().message;
}

// base^exponent as an integer numeral, worked out by Z3.
z3::expr power(z3::context& ctx, const char* base, unsigned exponent) {
  z3::params params(ctx);
  // Raising max_degree to the exponent lets simplify expand the power into a numeral instead of
  // leaving it symbolic.
  params.set("max_degree", exponent);
  const z3::expr real = z3::pw(ctx.int_val(base), ctx.int_val(exponent)).simplify(params);
  // The simplified power goes through Z3's real-to-int conversion and is simplified again, so
  // callers get an integer numeral.
  return z3::expr(ctx, Z3_mk_real2int(ctx, real)).simplify();
}

// What an abbreviation must show, from the integer's decimal digits.
std::string expected_abbreviation(const z3::expr& numeral) {
  // Precision 0 is enough here, since an integer numeral prints all its digits.
  std::string digits = numeral.get_decimal_string(0);
  const bool negative = digits.front() == '-';
  if (negative) digits.erase(0, 1);
  // The shape is: the first five digits, an ellipsis, the last five, then the count. For 10^1000
  // that is "10000…00000 (1001 digits)". A negative value is wrapped as "(- …)", and its minus
  // sign is not counted.
  const std::string shown = digits.substr(0, 5) + "\u2026" + digits.substr(digits.size() - 5) + " (" +
                            std::to_string(digits.size()) + " digits)";
  return negative ? "(- " + shown + ")" : shown;
}

// The threshold shows in the first two cases: 10^1000 − 1 has 1000 digits and stays whole, while
// 10^1000, at 1001 digits, is abbreviated.
TEST(Counterexample, IntegersPastAThousandDigitsAreAbbreviated) {
  z3::context ctx;
  struct Case {
    std::string name;
    z3::expr numeral;
    bool abbreviated;
  };
  const z3::expr ten_to_1000 = power(ctx, "10", 1000);
  const z3::expr ten_to_5000 = power(ctx, "10", 5000);
  const Case cases[] = {
      {.name = "1000 digits", .numeral = (ten_to_1000 - 1).simplify(), .abbreviated = false},
      {.name = "1001 digits", .numeral = ten_to_1000, .abbreviated = true},
      {.name = "negative", .numeral = (-ten_to_1000 - 7).simplify(), .abbreviated = true},
      {.name = "just past 3400 bits", .numeral = (power(ctx, "2", 3400) + 12345).simplify(), .abbreviated = true},
      {.name = "a power of three, by its top bits", .numeral = power(ctx, "3", 20000), .abbreviated = true},
      // Its first digits and length lie right at a change, where its top
      // bits leave them in doubt.
      {.name = "a power of ten", .numeral = ten_to_5000, .abbreviated = true},
      {.name = "all nines", .numeral = (ten_to_5000 - 1).simplify(), .abbreviated = true},
      {.name = "negative, of 33,804 digits", .numeral = (-power(ctx, "7", 40000)).simplify(), .abbreviated = true},
  };
  for (const Case& c : cases) {
    // None means the numeral is short enough to be printed whole.
    const std::optional<std::string> shown = abbreviated_integer(c.numeral);
    if (!c.abbreviated) {
      // gtest evaluates the streamed message only on failure, and failure means shown holds a
      // value, so dereferencing it here is sound.
      EXPECT_FALSE(shown.has_value()) << c.name << ": " << *shown;
      continue;
    }
    // ASSERT returns from the whole test, so any later cases are skipped once an expected
    // abbreviation is missing.
    ASSERT_TRUE(shown.has_value()) << c.name;
    EXPECT_EQ(*shown, expected_abbreviation(c.numeral)) << c.name;
  }
}

TEST(Counterexample, AModelShowsItsLongIntegersAbbreviated) {
  z3::context ctx;
  z3::func_decl x = ctx.int_const("x").decl();
  z3::func_decl y = ctx.int_const("y").decl();
  z3::func_decl f = z3::function("f", ctx.int_sort(), ctx.int_sort());
  z3::expr small = ctx.int_val(5);
  z3::expr long_value = power(ctx, "3", 20000);
  z3::expr negative = (-long_value).simplify();

  z3::model short_only(ctx);
  short_only.add_const_interp(x, small);
  // A model with no long integers is left exactly as Z3 prints it.
  EXPECT_EQ(model_text(short_only), short_only.to_string());

  z3::model with_long(ctx);
  with_long.add_const_interp(x, long_value);
  with_long.add_const_interp(y, negative);
  // f's else value and its one entry's argument are both the long value, so the model holds it
  // four times: x, y inside its negation, the entry and the else.
  z3::func_interp f_interp = with_long.add_func_interp(f, long_value);
  z3::expr_vector at(ctx);
  at.push_back(long_value);
  f_interp.add_entry(at, small);
  const std::string text = model_text(with_long);
  const std::string shown = expected_abbreviation(long_value);
  // The full value has thousands of digits, so a text this short is only possible if every
  // occurrence is abbreviated.
  EXPECT_LT(text.size(), 400u) << text;
  EXPECT_EQ(text.find(long_value.get_decimal_string(0).substr(0, 50)), std::string::npos) << text;
  const std::vector<ModelAssignment> pairs = parse_model_assignments(text);
  // f's interpretation may add a pair of its own, so only the first two are checked.
  ASSERT_GE(pairs.size(), 2u) << text;
  EXPECT_EQ(pairs[0], (ModelAssignment{"x", shown})) << text;
  EXPECT_EQ(pairs[1], (ModelAssignment{"y", "(- " + shown})) << text;
  // The function's entry and its else value, each abbreviated too.
  std::size_t count = 0;
  for (std::size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at + 1)) ++count;
  EXPECT_EQ(count, 4u) << text;
}

// A model whose numbers run to 631,306 digits: Z3's own text took 108 s and
// its message 720 KB. The program's products past degree 8 stand for
// constants, and the condition ties each to the eighth power of the one
// before.
TEST(Counterexample, AModelOfLongNumbersIsReadableAndComesInTime) {
  const std::string names = "abcdef";
  // power_of('x', 3) gives "x * x * x".
  auto power_of = [](char v, int n) {
    std::string p(1, v);
    for (int k = 1; k < n; ++k) p += std::string(" * ") + v;
    return p;
  };
  // t has 2 elements, so t.get(5) fails whenever the condition can hold. The proof therefore comes
  // down to finding a model.
  std::string source = "cell f(x: u32, t: Tensor<u32, [2]>):\n    val a = " + power_of('x', 9) + "\n";
  std::string condition = "a == 18446744073709551615";
  for (std::size_t k = 1; k < names.size(); ++k) {
    source += std::string("    val ") + names[k] + " = " + power_of(names[k - 1], 9) + "\n";
    // For k = 1 the source adds "val b = a * … * a" (nine factors), and the condition adds "b == a
    // * … * a" (eight factors).
    condition += std::string(" && ") + names[k] + " == " + power_of(names[k - 1], 8);
  }
  source += "    if " + condition + ":\n        t.get(5)\n";
  VerifyError e = failure_of(source);
  EXPECT_TRUE(std::regex_match(e.message, std::regex(R"(tensor access may be out of bounds \(failed when .*\))")))
      << e.message.substr(0, 400);
  // The message and the model text each stay bounded, although the model's numbers do not.
  EXPECT_LT(e.message.size(), 1000u) << e.message.substr(0, 400);
  ASSERT_TRUE(e.model_text.has_value());
  EXPECT_NE(e.model_text->find("(631306 digits)"), std::string::npos) << *e.model_text;
  EXPECT_LT(e.model_text->size(), 2000u) << *e.model_text;
  ASSERT_TRUE(e.counterexample.has_value());
  // At least one counterexample value is itself abbreviated, not only the model text.
  EXPECT_TRUE(std::any_of(e.counterexample->assignments.begin(), e.counterexample->assignments.end(),
                          [](const ModelAssignment& pair) { return pair.second.ends_with("(631306 digits)"); }));
}

}  // namespace
}  // namespace vesk::verify
