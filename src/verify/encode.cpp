#include "verify/encode.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/checker.h"
#include "nexus/plugin.h"
#include "verify/host.h"
#include "verify/interval.h"
#include "base/overload.h"
#include "base/panic.h"
#include "verify/solver.h"

namespace vesk::verify {

namespace {

using namespace parse;

using IntResult = std::expected<z3::expr, VerifyError>;

constexpr std::uint64_t kMaxPrintlnBytes = 4096;

std::unexpected<VerifyError> fail(std::string message, Span span) {
  return std::unexpected(plain_error(std::move(message), span));
}

bool is_ident(const Expr& e, std::string_view name) {
  const auto* id = std::get_if<IdentExpr>(&e.node);
  return id != nullptr && id->name == name;
}

// The rewritten name of a method form, or none.
std::optional<std::string> method_name(const Field& f) {
  if ((f.name == "len" || f.name == "get" || f.name == "set") && !is_ident(*f.object, "tensor")) {
    return "tensor." + f.name;
  }
  if (f.name == "infer" && !is_ident(*f.object, "ai")) return std::string("ai.infer");
  return std::nullopt;
}

const Expr& arg_value(const CallArg& arg) {
  return std::visit([](const auto& a) -> const Expr& { return a.value; }, arg);
}

// A plain call's arguments as the checker binds them (`bound`, by
// parameter) and as they run (`written`: in written order, the receiver
// first in a method form). The plain call form binds named arguments by
// name into their parameters' slots, positional ones into the free slots
// left. Method forms keep written order, names ignored, as the checker has
// them; so does a call with no signature, or one the checker never bound
// (then the arity errors below come out).
struct BoundCall {
  std::string name;
  std::vector<const Expr*> bound;
  std::vector<const Expr*> written;
  const core::Signature* signature = nullptr;  // the one the arguments are bound to
};

BoundCall bind_call(const Call& call, const NameMap<core::Signature>& signatures) {
  ResolvedCall rc = resolve_call(*call.callee, call.args);
  BoundCall out{std::move(rc.name), rc.args, std::move(rc.args), nullptr};
  auto sig = signatures.find(out.name);
  if (sig == signatures.end()) return out;
  const auto* field = std::get_if<Field>(&call.callee->node);
  if (field != nullptr && method_name(*field)) {
    if (out.bound.size() == sig->second.params.size()) out.signature = &sig->second;
    return out;
  }
  if (auto bound = core::bind_call_args(sig->second, call)) {
    out.bound = std::move(*bound);
    out.signature = &sig->second;
  }
  return out;
}

// The range of the u32-ranged parameter that argument k (in the order the
// signature binds them) goes to; none without one.
std::optional<ValueRange> param_range(const core::Signature* signature, std::size_t k) {
  if (signature == nullptr || k >= signature->params.size()) return std::nullopt;
  return u32_range(signature->params[k].ty);
}

constexpr const char* kArgumentRange = "call argument may violate parameter range";

// A call nobody takes: an unknown but u32-sized value, made now.
z3::expr unknown_call_value(VerifyEnv& env) {
  z3::expr c = fresh_int_const(env, "call");
  assume_range(env, c, kU32Range);
  record_made(env, c, /*new_tensor=*/false);
  return c;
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

class Encoder {
 public:
  Encoder(const Verifier& verifier, VerifyEnv& env, nexus::NexusRegistry& registry)
      : v_(verifier), ctx_(verifier.ctx), env_(env), registry_(registry) {}

  IntResult int_expr(const Expr& e) {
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
                if (auto e = prove_nested_calls(f.value)) return std::unexpected(std::move(*e));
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
            [&](const Field& n) -> IntResult {
              return fail("unsupported integer expression in verifier", n.span);
            },
            [&](const Binary& n) -> IntResult { return int_binary(n); },
            [&](const Call& n) -> IntResult { return call(n); },
            [&](const FlowExpr& n) -> IntResult { return flow(n); },
        },
        e.node);
  }

  IntResult bool_expr(const Expr& e) {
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

  std::expected<SmtValue, VerifyError> value(const Expr& e) {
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

 private:
  std::unexpected<VerifyError> unsupported_bool(Span span) {
    return fail("unsupported boolean expression in verifier", span);
  }

  IntResult int_binary(const Binary& n) {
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
  z3::expr stand_in_for_product(const z3::expr& product) {
    const Interval bounds = interval_of(product, env_);
    z3::expr c = fresh_int_const(env_, "product");
    if (bounds.lo) env_.assumptions.push_back(c >= ctx_.int_val(*bounds.lo));
    if (bounds.hi) env_.assumptions.push_back(c <= ctx_.int_val(*bounds.hi));
    env_.contents.made.push_back(MadeValue{c, bounds, false});
    return c;
  }

  IntResult bool_binary(const Binary& n) {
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
  std::optional<VerifyError> prove_index(const z3::expr& tensor, const z3::expr& index, Span span) {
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
  IntResult tensor_access(bool get, const std::vector<z3::expr>& args, Span index_span) {
    if (auto e = prove_index(args[0], args[1], index_span)) return std::unexpected(std::move(*e));
    if (!get) {
      record_store(env_, args[0], args[1], args[2]);
      return numeral(ctx_, 0);
    }
    return read_element(env_, args[0], args[1]);
  }

  // The argument terms in order, or the first error.
  std::expected<std::vector<z3::expr>, VerifyError> ints(const std::vector<const Expr*>& args) {
    std::vector<z3::expr> terms;
    terms.reserve(args.size());
    for (const Expr* a : args) {
      auto t = int_expr(*a);
      if (!t) return std::unexpected(std::move(t.error()));
      terms.push_back(std::move(*t));
    }
    return terms;
  }

  // Asks the plugins; none when nobody takes the call. `run_first`: the
  // arguments in written order, where the binding put them in another.
  std::optional<IntResult> ask_plugins(const std::string& name, std::vector<const Expr*> args,
                                       Span span, std::vector<const Expr*> run_first = {}) {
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

  std::optional<VerifyError> check_println_length(const StrLit& text) {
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
    return VerifyError{"io.println boundary check failed: string length " +
                           std::to_string(text.value.size()) + " exceeds MAX=4096",
                       answer->model_text, std::nullopt, text.span};
  }

  IntResult call(const Call& n) {
    const BoundCall c = bind_call(n, v_.signatures);
    const auto& a = c.bound;
    auto arity = [&](std::size_t want, const char* message) -> std::optional<VerifyError> {
      if (a.size() == want) return std::nullopt;
      return plain_error(message, n.span);
    };

    if (c.name == "tensor.new") {
      if (auto e = arity(1, "tensor.new expects 1 arg")) return std::unexpected(std::move(*e));
      auto len = int_expr(*a[0]);
      if (!len) return len;
      z3::expr t = fresh_int_const(env_, "tensor");
      assume_range(env_, t, kU32Range);
      env_.assumptions.push_back(tensor_len_fn(ctx_)(t) == *len);
      record_made(env_, t, /*new_tensor=*/true);
      return t;
    }
    if (c.name == "tensor.len") {
      if (auto e = arity(1, "tensor.len expects 1 arg")) return std::unexpected(std::move(*e));
      auto t = int_expr(*a[0]);
      if (!t) return t;
      return tensor_len_fn(ctx_)(*t);
    }
    if (c.name == "tensor.get" || c.name == "tensor.set") {
      bool get = c.name == "tensor.get";
      if (auto e = get ? arity(2, "tensor.get expects 2 args") : arity(3, "tensor.set expects 3 args")) {
        return std::unexpected(std::move(*e));
      }
      auto terms = ints_as_run(c);
      if (!terms) return std::unexpected(std::move(terms.error()));
      return tensor_access(get, *terms, a[1]->span());
    }
    if (c.name == "io.println") {
      if (auto e = arity(1, "io.println expects 1 arg")) return std::unexpected(std::move(*e));
      if (const auto* text = std::get_if<StrLit>(&a[0]->node)) {
        if (auto e = check_println_length(*text)) return std::unexpected(std::move(*e));
      } else if (auto e = prove_nested_calls(*a[0])) {
        return std::unexpected(std::move(*e));
      }
      return numeral(ctx_, 0);
    }

    const bool reordered = c.bound != c.written;
    if (auto answer = ask_plugins(c.name, c.bound, n.span, reordered ? c.written : std::vector<const Expr*>{})) {
      return std::move(*answer);
    }
    if (is_plugin_namespace(c.name)) {
      return fail("no Nexus plugin handled call '" + c.name + "'", n.span);
    }
    if (auto e = cell_arguments(c)) return std::unexpected(std::move(*e));
    if (auto e = forget_at_call(env_, n.span)) return std::unexpected(std::move(*e));
    return unknown_call_value(env_);
  }

  // The arguments of a call nobody models (a cell's, an extern's), as they
  // run: in written order. One bound to a u32-ranged parameter is encoded
  // and proved within the range before the call; the others are looked into
  // only for the calls they make (see prove_nested_calls).
  std::optional<VerifyError> cell_arguments(const BoundCall& c) {
    struct Bounded {
      z3::expr value;
      ValueRange range;
      Span span;
    };
    std::vector<Bounded> bounded;
    for (const Expr* arg : c.written) {
      const auto k = std::find(c.bound.begin(), c.bound.end(), arg) - c.bound.begin();
      std::optional<ValueRange> range = param_range(c.signature, static_cast<std::size_t>(k));
      if (!range) {
        if (auto e = prove_nested_calls(*arg)) return e;
        continue;
      }
      auto value = int_expr(*arg);
      if (!value) return std::move(value.error());
      bounded.push_back({std::move(*value), *range, arg->span()});
    }
    for (const Bounded& b : bounded) {
      if (auto e = prove_argument(b.value, b.range, b.span)) return e;
    }
    return std::nullopt;
  }

  // An argument within its parameter's range. Where the value's interval
  // lies within the range (a numeral, say), that settles it without the
  // solver. Sound: interval_of judges the value from what holds on every
  // run along this path (numerals, the parameters' u32 bounds, the bounds
  // of the constants the path made and of unwritten elements, and what the
  // loop passes under way assume of their start constants); the ends it
  // read are noted as used here, where the answer rests on them.
  std::optional<VerifyError> prove_argument(const z3::expr& value, ValueRange range, Span span) {
    IntervalUses uses;
    const Interval known = interval_of(value, env_, &uses);
    if (known.lo && known.hi && *known.lo >= 0 && static_cast<std::uint64_t>(*known.lo) >= range.lo &&
        static_cast<std::uint64_t>(*known.hi) <= range.hi) {
      note_uses(*env_.budget, uses.lo);
      note_uses(*env_.budget, uses.hi);
      return std::nullopt;
    }
    return prove_in_range(ctx_, env_, value, range.lo, range.hi, span, kArgumentRange);
  }

  // The arguments encoded as they run, in written order (one may call a
  // cell that stores, or read what an earlier one stored), then put in the
  // order the signature binds them.
  std::expected<std::vector<z3::expr>, VerifyError> ints_as_run(const BoundCall& c) {
    auto run = ints(c.written);
    if (!run) return run;
    std::vector<z3::expr> terms;
    terms.reserve(c.bound.size());
    for (const Expr* arg : c.bound) {
      terms.push_back((*run)[std::find(c.written.begin(), c.written.end(), arg) - c.written.begin()]);
    }
    return terms;
  }

  // The value of a call nobody models is not needed, but the calls inside its
  // arguments still carry obligations (a tensor access passed to a cell must
  // be in bounds too). Encodes each outermost call or flow found in `e` and
  // drops the value; everything else in `e` is left unexamined, as before.
  std::optional<VerifyError> prove_nested_calls(const Expr& e) {
    return std::visit(
        Overload{
            [&](const Call&) -> std::optional<VerifyError> { return error_of(int_expr(e)); },
            [&](const FlowExpr&) -> std::optional<VerifyError> { return error_of(int_expr(e)); },
            [&](const Unary& n) { return prove_nested_calls(*n.operand); },
            [&](const Binary& n) -> std::optional<VerifyError> {
              if (auto err = prove_nested_calls(*n.lhs)) return err;
              return prove_nested_calls(*n.rhs);
            },
            [&](const Field& n) { return prove_nested_calls(*n.object); },
            [&](const StyleLit& n) -> std::optional<VerifyError> {
              for (const auto& f : n.fields) {
                if (auto err = prove_nested_calls(f.value)) return err;
              }
              return std::nullopt;
            },
            [](const IdentExpr&) -> std::optional<VerifyError> { return std::nullopt; },
            [](const IntLit&) -> std::optional<VerifyError> { return std::nullopt; },
            [](const StrLit&) -> std::optional<VerifyError> { return std::nullopt; },
            // Statements inside arrow blocks are not verified in expression position.
            [](const BlockExpr&) -> std::optional<VerifyError> { return std::nullopt; },
        },
        e.node);
  }

  static std::optional<VerifyError> error_of(IntResult r) {
    if (r) return std::nullopt;
    return std::move(r.error());
  }

  IntResult flow(const FlowExpr& n) {
    const auto* target = std::get_if<Call>(&n.target->node);
    if (target == nullptr) {
      auto source = value(*n.source);
      if (!source) return std::unexpected(std::move(source.error()));
      return int_expr(*n.target);
    }

    ResolvedCall rc = resolve_call(*target->callee, target->args);
    std::vector<const Expr*> args;
    args.reserve(rc.args.size() + 1);
    args.push_back(n.source.get());
    args.insert(args.end(), rc.args.begin(), rc.args.end());

    if (auto answer = ask_plugins(rc.name, args, n.span)) return std::move(*answer);
    if (is_plugin_namespace(rc.name)) {
      return fail("no Nexus plugin handled call '" + rc.name + "'", n.span);
    }
    auto terms = ints(args);
    if (!terms) return std::unexpected(std::move(terms.error()));
    const auto& t = *terms;
    if (rc.name == "tensor.set" || rc.name == "tensor.get") {
      bool get = rc.name == "tensor.get";
      if (t.size() != (get ? 2u : 3u)) {
        return fail(get ? "tensor.get expects 2 args" : "tensor.set expects 3 args", n.span);
      }
      return tensor_access(get, t, target->span);
    }
    // The checker binds the source to the first parameter and the rest in
    // written order, as they run.
    if (auto sig = v_.signatures.find(rc.name); sig != v_.signatures.end() && sig->second.params.size() == t.size()) {
      for (std::size_t k = 0; k < t.size(); ++k) {
        std::optional<ValueRange> range = param_range(&sig->second, k);
        if (!range) continue;
        if (auto e = prove_argument(t[k], *range, args[k]->span())) return std::unexpected(std::move(*e));
      }
    }
    if (!stores_nothing(rc.name)) {
      if (auto e = forget_at_call(env_, n.span)) return std::unexpected(std::move(*e));
    }
    return unknown_call_value(env_);
  }

  const Verifier& v_;
  z3::context& ctx_;
  VerifyEnv& env_;
  nexus::NexusRegistry& registry_;
};

}  // namespace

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
