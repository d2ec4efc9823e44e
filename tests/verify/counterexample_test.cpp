// How a refuted obligation reads: the model's pairs, the message's
// failed-when part and the notes at the variables' declarations.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/marked.h"
#include "verify/solver.h"

namespace vesk::verify {
namespace {

using namespace testing;
using vesk::testing::Marked;
using vesk::testing::mark;
using vesk::testing::Markers;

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
  for (const Case& c : cases) {
    EXPECT_EQ(parse_model_assignments(c.model), c.pairs) << c.name;
  }
}

TEST(Counterexample, FailedPairsAreTheFirstN) {
  std::vector<ModelAssignment> pairs = {{"a", "1"}, {"b", "(- 2"}, {"c", "3"}};
  EXPECT_EQ(format_failed_pairs(pairs, 2), (std::vector<std::string>{"a = 1", "b = (- 2"}));
  EXPECT_EQ(format_failed_pairs(pairs, 4).size(), 3u);
}

// Verifies `source` and hands back its error.
VerifyError failure_of(const std::string& source) {
  auto outcome = verify_source(source, declining_plugins());
  if (!outcome || outcome->has_value()) {
    ADD_FAILURE() << "expected a failure:\n" << source;
    return {};
  }
  return outcome->error();
}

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
  std::string k = m[1];
  EXPECT_GT(std::stoull(k), 10u);
  EXPECT_EQ(e.span, src.spans[1]);
  ASSERT_TRUE(e.model_text.has_value());
  EXPECT_NE(e.model_text->find("(define-fun x () Int"), std::string::npos) << *e.model_text;
  ASSERT_TRUE(e.counterexample.has_value());
  EXPECT_EQ(e.counterexample->model_text, e.model_text);
  EXPECT_EQ(e.counterexample->assignments, (std::vector<ModelAssignment>{{"x", k}}));
  std::vector<nexus::RelatedNote> notes = {
      {"x defined here (counterexample: x = " + k + ")", src.spans[0]},
      {"x last assigned here (counterexample: x = " + k + ")", src.spans[0]},
  };
  EXPECT_EQ(e.counterexample->notes, notes);
}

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
  ASSERT_EQ(notes.size(), 4u) << outcome->error().message;
  bool defined = false, assigned = false;
  for (const auto& note : notes) {
    if (note.message.starts_with("x defined here")) defined = note.span == src.spans[0];
    if (note.message.starts_with("x last assigned here")) assigned = note.span == src.spans[1];
  }
  EXPECT_TRUE(defined && assigned) << outcome->error().message;
}

}  // namespace
}  // namespace vesk::verify
