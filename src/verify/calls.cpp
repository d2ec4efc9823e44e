#include "verify/calls.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/checker.h"
#include "verify/contents.h"
#include "verify/effects.h"
#include "verify/interval.h"
#include "verify/solver.h"

namespace vesk::verify {

namespace {

using namespace parse;

constexpr const char* kArgumentRange = "call argument may violate parameter range";

std::unexpected<VerifyError> fail(std::string message, Span span) {
  return std::unexpected(plain_error(std::move(message), span));
}

bool declared(const core::Signature& signature) {
  return !std::holds_alternative<std::monostate>(signature.declared_by);
}

// What a parameter's declaration asks of the argument bound to it.
struct ParamContract {
  std::optional<ValueRange> range;
  std::optional<std::vector<std::uint64_t>> shape;
  bool any() const { return range || shape; }
};

ParamContract contract_of(const core::Signature* signature, std::size_t k) {
  if (signature == nullptr || k >= signature->params.size()) return {};
  const core::Ty& ty = signature->params[k].ty;
  return {u32_range(ty), tensor_shape(ty)};
}

// An encoded argument and what it must fit.
struct Fit {
  z3::expr value;
  ParamContract contract;
  Span span;
};

// An argument within its parameter's range. Where the value's interval
// lies within the range (a numeral, a parameter declared within it), that
// settles it without the solver. Sound: interval_of judges the value from
// what holds on every run along this path (numerals, the parameters'
// declared bounds, which hold from the body's first facts on, the bounds of
// the constants the path made and of unwritten elements, and what the loop
// passes under way assume of their start constants); the ends it read are
// noted as used here, where the answer rests on them.
std::optional<VerifyError> prove_argument(Encoder& enc, const z3::expr& value, ValueRange range, Span span) {
  VerifyEnv& env = enc.env();
  IntervalUses uses;
  const Interval known = interval_of(value, env, &uses);
  if (known.lo && known.hi && *known.lo >= 0 && static_cast<std::uint64_t>(*known.lo) >= range.lo &&
      static_cast<std::uint64_t>(*known.hi) <= range.hi) {
    note_uses(*env.budget, uses.lo);
    note_uses(*env.budget, uses.hi);
    return std::nullopt;
  }
  return prove_in_range(enc.ctx(), env, value, range.lo, range.hi, span, kArgumentRange);
}

// Whether the path proves `goal`.
std::expected<bool, VerifyError> proves(VerifyEnv& env, const z3::expr& goal, Span span) {
  auto answer = ask_solver(env, !goal, span, ModelRequest{.text = false});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return answer->result == z3::unsat;
}

// A tensor argument of a shaped parameter, which the callee assumes has that
// shape (those dims, and the length they multiply to): the path must show
// its length (a new tensor's) or every dim (a model's output, whose length
// the dims give), and nothing it knows may contradict the rest. A value the
// path knows less of (a tensor of unknown shape, where the checker does not
// look) does not fit. A parameter passed on with the very shape it was
// declared with fits without the solver: its shape facts are the body's
// first facts, on every path.
std::optional<VerifyError> fit_shape(Encoder& enc, const z3::expr& value, const std::vector<std::uint64_t>& dims,
                                     Span span) {
  VerifyEnv& env = enc.env();
  if (const ParamBound* p = param_of(env, value); p != nullptr && p->shape == dims) return std::nullopt;
  z3::context& ctx = enc.ctx();
  const VerifyError contradicts = plain_error("declared tensor shape contradicts the value's known shape", span);
  const ShapeFacts facts = tensor_shape_facts(ctx, value, dims);
  z3::expr_vector dim_facts(ctx);
  for (const z3::expr& f : facts.dims) dim_facts.push_back(f);
  auto shown = facts.length ? proves(env, *facts.length, span) : std::expected<bool, VerifyError>(false);
  if (!shown) return std::move(shown.error());
  if (!*shown && !dim_facts.empty()) {
    shown = proves(env, z3::mk_and(dim_facts), span);
    if (!shown) return std::move(shown.error());
  }
  if (!*shown) return contradicts;
  VerifyEnv shaped = env;
  for (const z3::expr& f : facts.dims) shaped.assumptions.push_back(f);
  if (facts.length) shaped.assumptions.push_back(*facts.length);
  // A path the shape contradicts had a state before only where it has none
  // now. Undecided counts as a contradiction: the callee would rest on it.
  auto after = ask_solver(shaped, ctx.bool_val(true), span, ModelRequest{.text = false});
  if (!after) return std::move(after.error());
  if (after->result == z3::sat) return std::nullopt;
  if (after->result == z3::unknown) return contradicts;
  auto before = ask_solver(env, ctx.bool_val(true), span, ModelRequest{.text = false});
  if (!before) return std::move(before.error());
  if (before->result == z3::unsat) return std::nullopt;
  return contradicts;
}

std::optional<VerifyError> prove_fits(Encoder& enc, const std::vector<Fit>& fits) {
  for (const Fit& f : fits) {
    if (f.contract.range) {
      if (auto e = prove_argument(enc, f.value, *f.contract.range, f.span)) return e;
    }
    if (f.contract.shape) {
      if (auto e = fit_shape(enc, f.value, *f.contract.shape, f.span)) return e;
    }
  }
  return std::nullopt;
}

// The result range an extern declares, which its calls assume: it is code
// written outside the program, and its declaration is its contract. Not
// where the name is declared more than once: a call may then run a cell of
// that name, which promises nothing of its result.
std::optional<ValueRange> extern_result(const Verifier& v, const std::string& name, const core::Signature* signature) {
  if (signature == nullptr || !std::holds_alternative<const parse::Extern*>(signature->declared_by) ||
      v.redeclared.contains(name)) {
    return std::nullopt;
  }
  return u32_range(signature->ret);
}

// What the call leaves: it may store into any tensor it was given (taken to
// be u32s, as its result is) and run the body's callbacks; its value is an
// unknown u32, within the range an extern declares.
IntResult after_call(Encoder& enc, const std::string& name, const core::Signature* signature, Span span) {
  VerifyEnv& env = enc.env();
  const CallbackEffects& callbacks = *env.callbacks;
  // Callbacks that may store leave nothing known of the elements anyway.
  if (!callbacks.stores) {
    if (auto e = forget_at_call(env, span)) return std::unexpected(std::move(*e));
  }
  after_callbacks(env, callbacks, span);
  const std::optional<ValueRange> declared_range = extern_result(enc.verifier(), name, signature);
  const ValueRange range = declared_range ? narrowed_u32(*declared_range) : kU32Range;
  z3::expr c = fresh_int_const(env, "call");
  assume_range(env, c, range);
  record_made(env, c, Interval{static_cast<std::int64_t>(range.lo), static_cast<std::int64_t>(range.hi)});
  return c;
}

}  // namespace

BoundCall bind_call(const parse::Call& call, const NameMap<core::Signature>& signatures) {
  ResolvedCall rc = resolve_call(*call.callee, call.args);
  BoundCall out{std::move(rc.name), rc.args, std::move(rc.args), nullptr, std::nullopt};
  auto sig = signatures.find(out.name);
  if (sig == signatures.end()) return out;
  const auto* field = std::get_if<Field>(&call.callee->node);
  if (field != nullptr && method_name(*field)) {
    // Only built-ins have method forms, and their arity errors are their own.
    if (out.bound.size() == sig->second.params.size()) out.signature = &sig->second;
    return out;
  }
  if (auto bound = core::bind_call_args(sig->second, call)) {
    out.bound = std::move(*bound);
    out.signature = &sig->second;
  } else if (declared(sig->second)) {
    out.unbound = plain_error(std::move(bound.error().message), bound.error().span);
  }
  return out;
}

std::optional<VerifyError> run_callee(Encoder& enc, const parse::Expr& callee) {
  if (std::holds_alternative<IdentExpr>(callee.node)) return std::nullopt;
  if (const auto* field = std::get_if<Field>(&callee.node)) {
    if (method_name(*field)) return std::nullopt;
    return enc.run_calls_in(*field->object);
  }
  return enc.run_calls_in(callee);
}

IntResult encode_call_of_cell(Encoder& enc, const BoundCall& call, Span span) {
  if (call.unbound) return std::unexpected(*call.unbound);
  // In written order: one bound to a ranged or shaped parameter is encoded
  // to be proved below; the others only for the calls they make.
  std::vector<Fit> fits;
  for (const Expr* arg : call.written) {
    const auto k = std::find(call.bound.begin(), call.bound.end(), arg) - call.bound.begin();
    ParamContract contract = contract_of(call.signature, static_cast<std::size_t>(k));
    if (!contract.any()) {
      if (auto e = enc.run_calls_in(*arg)) return std::unexpected(std::move(*e));
      continue;
    }
    auto value = enc.int_expr(*arg);
    if (!value) return value;
    fits.push_back({std::move(*value), std::move(contract), arg->span()});
  }
  if (auto e = prove_fits(enc, fits)) return std::unexpected(std::move(*e));
  return after_call(enc, call.name, call.signature, span);
}

IntResult encode_flow_to_cell(Encoder& enc, const std::string& name, const std::vector<const parse::Expr*>& args,
                              const std::vector<z3::expr>& terms, Span span) {
  // The checker binds the source to the first parameter and the rest in
  // written order, as they run.
  const core::Signature* signature = nullptr;
  if (auto sig = enc.verifier().signatures.find(name); sig != enc.verifier().signatures.end()) {
    if (sig->second.params.size() == terms.size()) {
      signature = &sig->second;
    } else if (declared(sig->second)) {
      return fail(core::arity_message(name, sig->second.params.size(), terms.size()), span);
    }
  }
  std::vector<Fit> fits;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    ParamContract contract = contract_of(signature, k);
    if (contract.any()) fits.push_back({terms[k], std::move(contract), args[k]->span()});
  }
  if (auto e = prove_fits(enc, fits)) return std::unexpected(std::move(*e));
  if (stores_nothing(name)) {
    // A built-in in the flow form: its value is not modelled, and it runs
    // nothing of the program's.
    z3::expr c = fresh_int_const(enc.env(), "call");
    assume_range(enc.env(), c, kU32Range);
    record_made(enc.env(), c, /*new_tensor=*/false);
    return c;
  }
  return after_call(enc, name, signature, span);
}

}  // namespace vesk::verify
