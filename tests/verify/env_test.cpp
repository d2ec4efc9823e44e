// The environment's bookkeeping: parameters, fresh constants and their
// numbering across copies, shape facts, and the written types they read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/parser.h"
#include "verify/env.h"
#include "verify/solver.h"

namespace vesk::verify {
namespace {

// Terms are compared by their printed form, which gives readable failures.
std::vector<std::string> texts(const std::vector<z3::expr>& terms) {
  std::vector<std::string> out;
  for (const auto& t : terms) out.push_back(t.to_string());
  return out;
}

// Each test gets a fresh context and budget.
class Env : public ::testing::Test {
 protected:
  std::unique_ptr<z3::context> ctx_ = make_solver_context();
  QueryBudget budget_;
};

TEST_F(Env, ParametersAreBoundedIntegersNamedAfterThemselves) {
  VerifyEnv env = new_env(*ctx_, budget_);
  // Declaring x twice reuses the constant named "x" and adds the u32 bounds again. The first
  // declaration's span stays as defined_at, while the second's becomes assigned_at.
  declare_param(env, "x", {5, 1});
  declare_param(env, "x", {9, 1});
  EXPECT_EQ(env.ints.at("x").to_string(), "x");
  EXPECT_TRUE(env.is_int.at("x"));
  EXPECT_EQ(env.defined_at.at("x"), (Span{5, 1}));
  EXPECT_EQ(env.assigned_at.at("x"), (Span{9, 1}));
  EXPECT_EQ(texts(env.assumptions),
            (std::vector<std::string>{"(>= x 0)", "(<= x 4294967295)", "(>= x 0)",
                                      "(<= x 4294967295)"}));
}

// After five constants the counter stands at 5. The copy carries that count on, but from then on
// the two count separately: both hand out "call5" next. Their assumption lists are separate too.
TEST_F(Env, ACopyNumbersFreshConstantsFromTheSameCounter) {
  VerifyEnv env = new_env(*ctx_, budget_);
  for (int i = 0; i < 5; ++i) fresh_int_const(env, "call");
  VerifyEnv copy = env;
  EXPECT_EQ(fresh_int_const(copy, "call").to_string(), "call5");
  EXPECT_EQ(fresh_int_const(copy, "call").to_string(), "call6");
  EXPECT_EQ(fresh_int_const(env, "call").to_string(), "call5");
  copy.assumptions.push_back(ctx_->bool_val(true));
  EXPECT_TRUE(env.assumptions.empty());
}

// Rebinding under the other kind flips is_int and moves assigned_at. It keeps the earlier int term
// and records no defined_at.
TEST_F(Env, BindingsSwitchKindButKeepTheOtherTerm) {
  VerifyEnv env = new_env(*ctx_, budget_);
  bind_int(env, "b", ctx_->int_val(1), {0, 1});
  bind_bool(env, "b", ctx_->bool_val(true), {4, 1});
  EXPECT_FALSE(env.is_int.at("b"));
  EXPECT_EQ(env.ints.at("b").to_string(), "1");
  EXPECT_EQ(env.assigned_at.at("b"), (Span{4, 1}));
  EXPECT_FALSE(env.defined_at.contains("b"));
}

// The length fact is the product of the dims. No dims give a length of 1. When the product of the
// dims runs past what can be stated, as with 2^32 · 2^32, no length fact is added, unless a zero
// dim makes the length 0.
TEST_F(Env, TensorShapeFacts) {
  struct Case {
    std::vector<std::uint64_t> dims;
    std::vector<std::string> facts;
  };
  const Case cases[] = {
      {.dims = {2, 3},
       .facts = {"(= (tensor_dim p 0) 2)", "(= (tensor_dim p 1) 3)", "(= (tensor_len p) 6)"}},
      {.dims = {}, .facts = {"(= (tensor_len p) 1)"}},
      {.dims = {4294967296, 4294967296},
       .facts = {"(= (tensor_dim p 0) 4294967296)", "(= (tensor_dim p 1) 4294967296)"}},
      {.dims = {4294967296, 4294967296, 0},
       .facts = {"(= (tensor_dim p 0) 4294967296)", "(= (tensor_dim p 1) 4294967296)",
                 "(= (tensor_dim p 2) 0)", "(= (tensor_len p) 0)"}},
  };
  for (const Case& c : cases) {
    VerifyEnv env = new_env(*ctx_, budget_);
    assume_tensor_shape(env, ctx_->int_const("p"), c.dims);
    EXPECT_EQ(texts(env.assumptions), c.facts) << c.dims.size();
  }
}

// A shape needs a tensor with a literal dim list, and a range needs literal bounds. A misspelled
// name, a missing or non-list shape, a symbolic bound, a plain u32 or a null type each give none.
TEST(WrittenTypes, ShapesAndLiteralRanges) {
  struct Case {
    std::string type;
    std::optional<std::vector<std::uint64_t>> shape = std::nullopt;
    std::optional<ValueRange> range = std::nullopt;
  };
  const Case cases[] = {
      {.type = "Tensor<u32, [2, 3]>", .shape = std::vector<std::uint64_t>{2, 3}},
      {.type = "Tensor<u32, []>", .shape = std::vector<std::uint64_t>{}},
      {.type = "Tensor<u32>"},
      {.type = "Tensor<u32, u32>"},
      {.type = "Tensr<u32, [2]>"},
      {.type = "u32[3..9]", .range = ValueRange{3, 9}},
      {.type = "u32<bool>[0..1]", .range = ValueRange{0, 1}},
      {.type = "u32[0..n]"},
      {.type = "u32"},
      {.type = "Small[0..3]"},
  };
  for (const Case& c : cases) {
    auto m = parse::parse_source("type T = " + c.type + "\n");
    ASSERT_TRUE(m.has_value()) << c.type;
    // The one statement parsed is the alias, and its written type is what gets tested.
    const parse::TypeExpr& ty = std::get<parse::TypeAlias>(m->stmts.at(0).node).ty;
    EXPECT_EQ(tensor_shape_of(&ty), c.shape) << c.type;
    EXPECT_EQ(literal_range(&ty), c.range) << c.type;
  }
  EXPECT_FALSE(tensor_shape_of(nullptr).has_value());
  EXPECT_FALSE(literal_range(nullptr).has_value());
}

}  // namespace
}  // namespace vesk::verify
