#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <z3++.h>

#include "nexus/registry.h"
#include "parse/ast.h"
#include "verify/env.h"
#include "verify/verify_error.h"

namespace vesk::verify {

struct SmtInt {
  z3::expr term;
};
struct SmtBool {
  z3::expr term;
};
// An encoded expression.
using SmtValue = std::variant<SmtInt, SmtBool>;

// Encodes as an integer or a Boolean, as the innermost flow target decides.
std::expected<SmtValue, VerifyError> encode_value(const Verifier& verifier, const parse::Expr& e,
                                                  VerifyEnv& env, nexus::NexusRegistry& registry);
std::expected<z3::expr, VerifyError> encode_int_expr(const Verifier& verifier,
                                                     const parse::Expr& e, VerifyEnv& env,
                                                     nexus::NexusRegistry& registry);
std::expected<z3::expr, VerifyError> encode_bool_expr(const Verifier& verifier,
                                                      const parse::Expr& e, VerifyEnv& env,
                                                      nexus::NexusRegistry& registry);

// The name and the arguments in written order, names dropped, under which a
// flow target or a method form is encoded and handed to plugins; method
// forms (`t.get(i)`, `m.infer(x)`) put the receiver first. The plain call
// form binds named arguments by name on top of this.
struct ResolvedCall {
  std::string name;
  std::vector<const parse::Expr*> args;
};
ResolvedCall resolve_call(const parse::Expr& callee, const std::vector<parse::CallArg>& args);

// The built-in a method form stands for (`t.get(i)` is "tensor.get", `m.infer(x)`
// is "ai.infer"); none for any other member call.
std::optional<std::string> method_name(const parse::Field& callee);

// Encodes each outermost call or flow in `e` for what it must prove and what
// it changes, dropping the values; nothing else in `e` is looked at.
std::optional<VerifyError> run_calls_in(const Verifier& verifier, const parse::Expr& e, VerifyEnv& env,
                                        nexus::NexusRegistry& registry);

// The dotted name of a callee; "<unknown>" for anything but names and members.
std::string callee_name(const parse::Expr& callee);

}  // namespace vesk::verify
