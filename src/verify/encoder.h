#pragma once

// The expression encoder, shared by the two rooms that encode: expressions,
// built-ins and plugin calls (encode.cpp), and the calls of cells and
// externs (calls.cpp). Outside the verifier, use encode.h.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <z3++.h>

#include "nexus/registry.h"
#include "parse/ast.h"
#include "verify/encode.h"
#include "verify/env.h"
#include "verify/verify_error.h"

namespace vesk::verify {

using IntResult = std::expected<z3::expr, VerifyError>;

class Encoder {
 public:
  Encoder(const Verifier& verifier, VerifyEnv& env, nexus::NexusRegistry& registry)
      : v_(verifier), ctx_(verifier.ctx), env_(env), registry_(registry) {}

  IntResult int_expr(const parse::Expr& e);
  IntResult bool_expr(const parse::Expr& e);
  std::expected<SmtValue, VerifyError> value(const parse::Expr& e);

  // Encodes each outermost call or flow in `e` for what it must prove and
  // what it changes, and drops the values; nothing else in `e` is looked at.
  std::optional<VerifyError> run_calls_in(const parse::Expr& e);

  // The terms in order, or the first error.
  std::expected<std::vector<z3::expr>, VerifyError> ints(const std::vector<const parse::Expr*>& args);

  const Verifier& verifier() const { return v_; }
  z3::context& ctx() { return ctx_; }
  VerifyEnv& env() { return env_; }

 private:
  IntResult int_binary(const parse::Binary& n);
  IntResult bool_binary(const parse::Binary& n);
  z3::expr stand_in_for_product(const z3::expr& product);
  std::optional<VerifyError> prove_index(const z3::expr& tensor, const z3::expr& index, Span span);
  IntResult tensor_access(bool get, const std::vector<z3::expr>& args, Span index_span);
  std::optional<IntResult> ask_plugins(const std::string& name, std::vector<const parse::Expr*> args,
                                       Span span, std::vector<const parse::Expr*> run_first = {});
  std::optional<VerifyError> check_println_length(const parse::StrLit& text);
  IntResult call(const parse::Call& n);
  IntResult flow(const parse::FlowExpr& n);
  // After a call that was handed callbacks, what they may have changed.
  void after_taken(const CallbackEffects& taken, bool ran_program, Span span);

  const Verifier& v_;
  z3::context& ctx_;
  VerifyEnv& env_;
  nexus::NexusRegistry& registry_;
};

}  // namespace vesk::verify
