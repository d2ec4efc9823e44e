#include "verify/encode.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/overload.h"
#include "base/panic.h"
#include "nexus/plugin.h"
#include "verify/calls.h"
#include "verify/effects.h"
#include "verify/encoder.h"
#include "verify/host.h"
#include "verify/interval.h"
#include "verify/solver.h"

namespace vesk::verify {

namespace {

using namespace parse;

constexpr std::uint64_t kMaxPrintlnBytes = 4096;

std::unexpected<VerifyError> fail(std::string message, Span span) {
  return std::unexpected(plain_error(std::move(message), span));
}

bool is_ident(const Expr& e, std::string_view name) {
  const auto* id = std::get_if<IdentExpr>(&e.node);
  return id != nullptr && id->name == name;
}

// The operator applied to two terms of the sorts its kind takes.
z3::expr apply(BinOp op, const z3::expr& lhs, const z3::expr& rhs) {
  switch (op) {
    case BinOp::Add: return lhs + rhs;
    case BinOp::Sub: return lhs - rhs;
    case BinOp::Mul: return lhs * rhs;
    case BinOp::Div: return lhs / rhs;
    case BinOp::Eq: return lhs == rhs;
    case BinOp::Ne: return !(lhs == rhs);
    case BinOp::Lt: return lhs < rhs;
    case BinOp::Gt: return lhs > rhs;
    case BinOp::Le: return lhs <= rhs;
    case BinOp::Ge: return lhs >= rhs;
    case BinOp::And: return lhs && rhs;
    case BinOp::Or: return lhs || rhs;
  }
  vesk::panic("operator");
}

std::unexpected<VerifyError> unsupported_bool(Span span) {
  return fail("unsupported boolean expression in verifier", span);
}

std::optional<VerifyError> error_of(IntResult r) {
  if (r) return std::nullopt;
  return std::move(r.error());
}

// The argument terms put in the order the signature binds them.
std::vector<z3::expr> in_bound_order(const BoundCall& c, const std::vector<z3::expr>& run) {
  std::vector<z3::expr> terms;
  terms.reserve(c.bound.size());
  for (const Expr* arg : c.bound) {
    terms.push_back(run[std::find(c.written.begin(), c.written.end(), arg) - c.written.begin()]);
  }
  return terms;
}

}  // namespace

IntResult Encoder::int_expr(const Expr& e) {
  return std::visit(
      Overload{
          [&](const IdentExpr& n) -> IntResult {
            auto it = env_.ints.find(n.name);
            if (it == env_.ints.end()) return fail("'" + n.name + "' is not an int in verifier", n.span);
            return it->second;
          },
          [&](const IntLit& n) -> IntResult { return numeral(ctx_, n.value); },
          [&](const StrLit&) -> IntResult { return numeral(ctx_, 0); },
          [&](const StyleLit& n) -> IntResult {
            // Its fields run where it stands: what they read, store and
            // must prove is looked at; the literal's own value is 0.
            for (const StyleField& f : n.fields) {
              if (auto e = run_calls_in(f.value)) return std::unexpected(std::move(*e));
            }
            return numeral(ctx_, 0);
          },
          [&](const BlockExpr&) -> IntResult { return numeral(ctx_, 0); },
          [&](const Unary& n) -> IntResult {
            if (n.op == UnaryOp::Not) return fail("unsupported integer expression in verifier", n.span);
            auto operand = int_expr(*n.operand);
            if (!operand) return operand;
            return numeral(ctx_, 0) - *operand;
          },
          [&](const Field& n) -> IntResult { return fail("unsupported integer expression in verifier", n.span); },
          [&](const Binary& n) -> IntResult { return int_binary(n); },
          [&](const Call& n) -> IntResult { return call(n); },
          [&](const FlowExpr& n) -> IntResult { return flow(n); },
      },
      e.node);
}

IntResult Encoder::bool_expr(const Expr& e) {
  return std::visit(
      Overload{
          [&](const IdentExpr& n) -> IntResult {
            auto it = env_.bools.find(n.name);
            if (it == env_.bools.end()) return fail("'" + n.name + "' is not a bool in verifier", n.span);
            return it->second;
          },
          [&](const Unary& n) -> IntResult {
            if (n.op == UnaryOp::Neg) return unsupported_bool(n.span);
            auto operand = bool_expr(*n.operand);
            if (!operand) return operand;
            return !*operand;
          },
          [&](const Binary& n) -> IntResult { return bool_binary(n); },
          [&](const IntLit& n) -> IntResult { return unsupported_bool(n.span); },
          [&](const StrLit& n) -> IntResult { return unsupported_bool(n.span); },
          [&](const StyleLit& n) -> IntResult { return unsupported_bool(n.span); },
          [&](const Field& n) -> IntResult { return unsupported_bool(n.span); },
          [&](const Call& n) -> IntResult { return unsupported_bool(n.span); },
          [&](const BlockExpr& n) -> IntResult { return unsupported_bool(n.span); },
          [&](const FlowExpr& n) -> IntResult { return unsupported_bool(n.span); },
      },
      e.node);
}

std::expected<SmtValue, VerifyError> Encoder::value(const Expr& e) {
  // The innermost flow target decides the kind; none means it has no value.
  const Expr* inner = &e;
  while (const auto* f = std::get_if<FlowExpr>(&inner->node)) inner = f->target.get();
  std::optional<bool> as_int = std::visit(
      Overload{
          [&](const IdentExpr& n) -> std::optional<bool> {
            auto it = env_.is_int.find(n.name);
            if (it == env_.is_int.end()) return std::nullopt;
            return it->second;
          },
          [](const Field&) -> std::optional<bool> { return std::nullopt; },
          [](const Unary& n) -> std::optional<bool> { return n.op == UnaryOp::Neg; },
          [](const Binary& n) -> std::optional<bool> { return binop_kind(n.op) == BinOpKind::Arithmetic; },
          [](const Call&) -> std::optional<bool> { return true; },
          [](const IntLit&) -> std::optional<bool> { return true; },
          [](const StrLit&) -> std::optional<bool> { return true; },
          [](const StyleLit&) -> std::optional<bool> { return true; },
          [](const BlockExpr&) -> std::optional<bool> { return true; },
          [](const FlowExpr&) -> std::optional<bool> { return true; },
      },
      inner->node);
  if (!as_int) {
    if (const auto* id = std::get_if<IdentExpr>(&inner->node)) {
      return fail("unknown identifier '" + id->name + "' in verifier", id->span);
    }
    return fail("unexpected member expression in verifier", inner->span());
  }
  if (*as_int) {
    auto term = int_expr(e);
    if (!term) return std::unexpected(std::move(term.error()));
    return SmtInt{std::move(*term)};
  }
  auto term = bool_expr(e);
  if (!term) return std::unexpected(std::move(term.error()));
  return SmtBool{std::move(*term)};
}

// The value of a call nobody models is not needed, but the calls inside its
// arguments still carry obligations (a tensor access passed to a cell must
// be in bounds too).
std::optional<VerifyError> Encoder::run_calls_in(const Expr& e) {
  return std::visit(
      Overload{
          [&](const Call&) -> std::optional<VerifyError> { return error_of(int_expr(e)); },
          [&](const FlowExpr&) -> std::optional<VerifyError> { return error_of(int_expr(e)); },
          [&](const Unary& n) { return run_calls_in(*n.operand); },
          [&](const Binary& n) -> std::optional<VerifyError> {
            if (auto err = run_calls_in(*n.lhs)) return err;
            return run_calls_in(*n.rhs);
          },
          [&](const Field& n) { return run_calls_in(*n.object); },
          [&](const StyleLit& n) -> std::optional<VerifyError> {
            for (const auto& f : n.fields) {
              if (auto err = run_calls_in(f.value)) return err;
            }
            return std::nullopt;
          },
          [](const IdentExpr&) -> std::optional<VerifyError> { return std::nullopt; },
          [](const IntLit&) -> std::optional<VerifyError> { return std::nullopt; },
          [](const StrLit&) -> std::optional<VerifyError> { return std::nullopt; },
          // A callback's statements are not verified; what it may change is
          // taken into account where it may run (effects.h).
          [](const BlockExpr&) -> std::optional<VerifyError> { return std::nullopt; },
      },
      e.node);
}

std::expected<std::vector<z3::expr>, VerifyError> Encoder::ints(const std::vector<const Expr*>& args) {
  std::vector<z3::expr> terms;
  terms.reserve(args.size());
  for (const Expr* a : args) {
    auto t = int_expr(*a);
    if (!t) return std::unexpected(std::move(t.error()));
    terms.push_back(std::move(*t));
  }
  return terms;
}

IntResult Encoder::int_binary(const Binary& n) {
  if (binop_kind(n.op) != BinOpKind::Arithmetic) return fail("expected arithmetic operator", n.span);
  auto lhs = int_expr(*n.lhs);
  if (!lhs) return lhs;
  auto rhs = int_expr(*n.rhs);
  if (!rhs) return rhs;
  z3::expr value = apply(n.op, *lhs, *rhs);
  if (n.op == BinOp::Mul && too_high_for_solver(env_.budget->degrees, value)) {
    return stand_in_for_product(value);
  }
  return value;
}

// A product the solver is not given (see degree.h) becomes a
// new constant, bounded by the product's interval, and nothing else is
// said of it. Sound: the interval holds of the product on every run along
// the rest of this path (interval_of judges it from numerals, parameters,
// the bounds of what the path made and of unwritten elements, and what the
// loop passes under way assume of their start constants, which it notes
// as used, since the facts below rest on them). So every run is a model of
// the facts with the constant equal to the product, and what is proved of
// the constant holds of the product. Only what the solver would have known
// beyond the interval is lost: a false alarm at worst.
z3::expr Encoder::stand_in_for_product(const z3::expr& product) {
  const Interval bounds = interval_of(product, env_);
  z3::expr c = fresh_int_const(env_, "product");
  if (bounds.lo) env_.assumptions.push_back(c >= ctx_.int_val(*bounds.lo));
  if (bounds.hi) env_.assumptions.push_back(c <= ctx_.int_val(*bounds.hi));
  env_.contents.made.push_back(MadeValue{c, bounds, false});
  return c;
}

IntResult Encoder::bool_binary(const Binary& n) {
  const BinOpKind kind = binop_kind(n.op);
  if (kind == BinOpKind::Arithmetic) {
    return fail("expected boolean operator, got " + std::string(binop_name(n.op)), n.span);
  }
  // Logical operators join Booleans; comparisons compare integers.
  auto operand = [&](const Expr& e) { return kind == BinOpKind::Logical ? bool_expr(e) : int_expr(e); };
  auto lhs = operand(*n.lhs);
  if (!lhs) return lhs;
  auto rhs = operand(*n.rhs);
  if (!rhs) return rhs;
  return apply(n.op, *lhs, *rhs);
}

// 0 <= i < tensor_len(t), or the out-of-bounds error at `span`. Integers
// are unbounded here, so the lower bound must be proved as well; once
// proved, it is a fact of the path.
std::optional<VerifyError> Encoder::prove_index(const z3::expr& tensor, const z3::expr& index, Span span) {
  z3::expr in_bounds = numeral(ctx_, 0) <= index && index < tensor_len_fn(ctx_)(tensor);
  if (auto e = prove_obligation(ctx_, env_, !in_bounds, span, "tensor access may be out of bounds")) {
    return e;
  }
  env_.assumptions.push_back(in_bounds);
  return std::nullopt;
}

// `tensor.get` (t, i) or `tensor.set` (t, i, v), call and flow form alike,
// over their encoded arguments: the index is proved, then a read value is
// the element as the stores in view leave it, a write is 0 and is seen by
// later reads (contents.h).
IntResult Encoder::tensor_access(bool get, const std::vector<z3::expr>& args, Span index_span) {
  if (auto e = prove_index(args[0], args[1], index_span)) return std::unexpected(std::move(*e));
  if (!get) {
    record_store(env_, args[0], args[1], args[2]);
    return numeral(ctx_, 0);
  }
  return read_element(env_, args[0], args[1]);
}

// Asks the plugins; none when nobody takes the call. `run_first`: the
// arguments in written order, where the binding put them in another.
std::optional<IntResult> Encoder::ask_plugins(const std::string& name, std::vector<const Expr*> args, Span span,
                                              std::vector<const Expr*> run_first) {
  nexus::PluginCall plugin_call{name, std::move(args), span};
  VerifierHost host(v_, env_, registry_, std::move(run_first));
  nexus::PluginOutcome outcome = v_.plugins.dispatch(plugin_call, host);
  return std::visit(
      Overload{
          [](nexus::NotHandled) -> std::optional<IntResult> { return std::nullopt; },
          [](z3::expr& term) -> std::optional<IntResult> { return IntResult(std::move(term)); },
          [](nexus::PluginError& error) -> std::optional<IntResult> {
            return IntResult(std::unexpected(sentinel_error(std::move(error))));
          },
      },
      outcome);
}

std::optional<VerifyError> Encoder::check_println_length(const StrLit& text) {
  // Both sides are numerals: a short literal passes whatever the path's
  // facts, and only a long one needs them (the check fails on any path
  // that can be taken).
  if (text.value.size() <= kMaxPrintlnBytes) return std::nullopt;
  z3::expr too_long = numeral(ctx_, text.value.size()) > numeral(ctx_, kMaxPrintlnBytes);
  auto answer = ask_solver(env_, too_long, text.span);
  if (!answer) return answer.error();
  switch (answer->result) {
    case z3::unsat:
      return std::nullopt;
    case z3::unknown: {
      VerifyError error = plain_error("io.println boundary check returned unknown", text.span);
      note_undecided(*env_.budget, error);
      return error;
    }
    case z3::sat:
      break;
  }
  return VerifyError{"io.println boundary check failed: string length " + std::to_string(text.value.size()) +
                         " exceeds MAX=4096",
                     answer->model_text, std::nullopt, text.span};
}

void Encoder::after_taken(const CallbackEffects& taken, bool ran_program, Span span) {
  // A call that runs the program's code has let every callback of the body
  // run (calls.cpp); one that runs none (a built-in's, a plugin's) still
  // runs what it was handed.
  if (!ran_program && !taken.empty()) after_callbacks(env_, taken, span);
}

IntResult Encoder::call(const Call& n) {
  // The callee runs first, where it is more than a name.
  if (auto e = run_callee(*this, *n.callee)) return std::unexpected(std::move(*e));
  const BoundCall c = bind_call(n, v_.signatures);
  const auto& a = c.bound;
  auto arity = [&](std::size_t want, const char* message) -> std::optional<VerifyError> {
    if (a.size() == want) return std::nullopt;
    return plain_error(message, n.span);
  };
  auto modelled = [&](IntResult value) -> IntResult {
    if (value) after_taken(taken_callbacks(n), /*ran_program=*/false, n.span);
    return value;
  };

  if (c.name == "tensor.new") {
    if (auto e = arity(1, "tensor.new expects 1 arg")) return std::unexpected(std::move(*e));
    auto len = int_expr(*a[0]);
    if (!len) return len;
    z3::expr t = fresh_int_const(env_, "tensor");
    assume_range(env_, t, kU32Range);
    env_.assumptions.push_back(tensor_len_fn(ctx_)(t) == *len);
    record_made(env_, t, /*new_tensor=*/true);
    return modelled(t);
  }
  if (c.name == "tensor.len") {
    if (auto e = arity(1, "tensor.len expects 1 arg")) return std::unexpected(std::move(*e));
    auto t = int_expr(*a[0]);
    if (!t) return t;
    return modelled(tensor_len_fn(ctx_)(*t));
  }
  if (c.name == "tensor.get" || c.name == "tensor.set") {
    bool get = c.name == "tensor.get";
    if (auto e = get ? arity(2, "tensor.get expects 2 args") : arity(3, "tensor.set expects 3 args")) {
      return std::unexpected(std::move(*e));
    }
    // In written order (one may call a cell that stores, or read what an
    // earlier one stored), then in the order the signature binds them.
    auto run = ints(c.written);
    if (!run) return std::unexpected(std::move(run.error()));
    return modelled(tensor_access(get, in_bound_order(c, *run), a[1]->span()));
  }
  if (c.name == "io.println") {
    if (auto e = arity(1, "io.println expects 1 arg")) return std::unexpected(std::move(*e));
    if (const auto* text = std::get_if<StrLit>(&a[0]->node)) {
      if (auto e = check_println_length(*text)) return std::unexpected(std::move(*e));
    } else if (auto e = run_calls_in(*a[0])) {
      return std::unexpected(std::move(*e));
    }
    return modelled(numeral(ctx_, 0));
  }

  const bool reordered = c.bound != c.written;
  if (auto answer = ask_plugins(c.name, c.bound, n.span, reordered ? c.written : std::vector<const Expr*>{})) {
    return modelled(std::move(*answer));
  }
  if (is_plugin_namespace(c.name)) return fail("no Nexus plugin handled call '" + c.name + "'", n.span);
  return encode_call_of_cell(*this, c, n.span);
}

IntResult Encoder::flow(const FlowExpr& n) {
  const CallbackEffects taken = taken_callbacks(n);
  const auto* target = std::get_if<Call>(&n.target->node);
  if (target == nullptr) {
    auto source = value(*n.source);
    if (!source) return std::unexpected(std::move(source.error()));
    auto result = int_expr(*n.target);
    if (result) after_taken(taken, /*ran_program=*/false, n.span);
    return result;
  }

  if (auto e = run_callee(*this, *target->callee)) return std::unexpected(std::move(*e));
  ResolvedCall rc = resolve_call(*target->callee, target->args);
  std::vector<const Expr*> args;
  args.reserve(rc.args.size() + 1);
  args.push_back(n.source.get());
  args.insert(args.end(), rc.args.begin(), rc.args.end());

  if (auto answer = ask_plugins(rc.name, args, n.span)) {
    if (*answer) after_taken(taken, /*ran_program=*/false, n.span);
    return std::move(*answer);
  }
  if (is_plugin_namespace(rc.name)) return fail("no Nexus plugin handled call '" + rc.name + "'", n.span);
  auto terms = ints(args);
  if (!terms) return std::unexpected(std::move(terms.error()));
  const auto& t = *terms;
  if (rc.name == "tensor.set" || rc.name == "tensor.get") {
    bool get = rc.name == "tensor.get";
    if (t.size() != (get ? 2u : 3u)) {
      return fail(get ? "tensor.get expects 2 args" : "tensor.set expects 3 args", n.span);
    }
    auto result = tensor_access(get, t, target->span);
    if (result) after_taken(taken, /*ran_program=*/false, n.span);
    return result;
  }
  // A literal printed in the flow form is as long as in the call form.
  if (const auto* text = std::get_if<StrLit>(&n.source->node); text != nullptr && rc.name == "io.println" &&
                                                                args.size() == 1) {
    if (auto e = check_println_length(*text)) return std::unexpected(std::move(*e));
  }
  auto result = encode_flow_to_cell(*this, rc.name, args, t, n.span);
  if (result) after_taken(taken, /*ran_program=*/!stores_nothing(rc.name), n.span);
  return result;
}

std::optional<std::string> method_name(const parse::Field& f) {
  if ((f.name == "len" || f.name == "get" || f.name == "set") && !is_ident(*f.object, "tensor")) {
    return "tensor." + f.name;
  }
  if (f.name == "infer" && !is_ident(*f.object, "ai")) return std::string("ai.infer");
  return std::nullopt;
}

std::optional<VerifyError> run_calls_in(const Verifier& verifier, const parse::Expr& e, VerifyEnv& env,
                                        nexus::NexusRegistry& registry) {
  return Encoder(verifier, env, registry).run_calls_in(e);
}

std::string callee_name(const parse::Expr& callee) {
  return std::visit(Overload{
                        [](const IdentExpr& n) { return n.name; },
                        [](const Field& n) {
                          if (auto m = method_name(n)) return *m;
                          return callee_name(*n.object) + "." + n.name;
                        },
                        [](const IntLit&) { return std::string("<unknown>"); },
                        [](const StrLit&) { return std::string("<unknown>"); },
                        [](const StyleLit&) { return std::string("<unknown>"); },
                        [](const Unary&) { return std::string("<unknown>"); },
                        [](const Binary&) { return std::string("<unknown>"); },
                        [](const Call&) { return std::string("<unknown>"); },
                        [](const BlockExpr&) { return std::string("<unknown>"); },
                        [](const FlowExpr&) { return std::string("<unknown>"); },
                    },
                    callee.node);
}

ResolvedCall resolve_call(const parse::Expr& callee, const std::vector<parse::CallArg>& args) {
  ResolvedCall rc;
  rc.args.reserve(args.size() + 1);
  const auto* field = std::get_if<Field>(&callee.node);
  std::optional<std::string> method = field ? method_name(*field) : std::nullopt;
  if (method) {
    rc.name = std::move(*method);
    rc.args.push_back(field->object.get());
  } else {
    rc.name = callee_name(callee);
  }
  for (const CallArg& a : args) rc.args.push_back(&arg_value(a));
  return rc;
}

std::expected<SmtValue, VerifyError> encode_value(const Verifier& verifier, const parse::Expr& e,
                                                  VerifyEnv& env, nexus::NexusRegistry& registry) {
  return Encoder(verifier, env, registry).value(e);
}

std::expected<z3::expr, VerifyError> encode_int_expr(const Verifier& verifier,
                                                     const parse::Expr& e, VerifyEnv& env,
                                                     nexus::NexusRegistry& registry) {
  return Encoder(verifier, env, registry).int_expr(e);
}

std::expected<z3::expr, VerifyError> encode_bool_expr(const Verifier& verifier,
                                                      const parse::Expr& e, VerifyEnv& env,
                                                      nexus::NexusRegistry& registry) {
  return Encoder(verifier, env, registry).bool_expr(e);
}

}  // namespace vesk::verify
