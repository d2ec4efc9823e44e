/*
 * Type-checks expressions for the semantic checker: check_expr dispatches on the node kind and
 * returns a Checked<Ty> that carries the first SemanticError, recursing through the helpers for
 * operators, style literals, calls and flows. Calls are looked up by callee path in the Checker's
 * signatures. A field callee such as t.len() is first rewritten to a built-in with its object as
 * the first argument; other calls bind named and positional arguments to parameter slots. Every
 * argument is typed once and then fitted to its parameter by check_assignable. Flows also walk
 * their identifier uses and record a capability edge in the Checker for each tensor-typed one
 * before any type is checked.
 */
#include <utility>

#include "core/checker.h"
#include "base/overload.h"

namespace vesk::core {

namespace {

using namespace vesk::parse;

SemanticError error_at(std::string message, Span span) { return {std::move(message), span}; }

// Above this many parameters bind_call_args builds a name index instead of scanning the parameter
// list for each named argument.
constexpr std::size_t kIndexedParams = 16;

// True only for a bare identifier with exactly this name; a field or call spelling the same text
// does not match.
bool is_ident(const Expr& e, std::string_view name) {
  const auto* id = std::get_if<IdentExpr>(&e.node);
  return id && id->name == name;
}


// A field callee that stands for a built-in with its object as the first
// argument: t.len(), t.get(i), t.set(i, v), m.infer(x).
struct MethodForm {
  // The built-in's qualified name, such as tensor.get, which check_call and check_flow look up in
  // the Checker's signatures.
  std::string name;
  // The field's object, borrowed from the AST; it becomes argument 0 and is typed before the
  // written arguments.
  const Expr* receiver;
};

// A field callee is rewritten only when its object is not the bare name `tensor` (or `ai` for
// infer), so tensor.len(x) stays an ordinary path call while t.len() becomes tensor.len with t
// prepended. Any other field name yields none.
std::optional<MethodForm> method_form(const Call& call) {
  const auto* f = std::get_if<Field>(&call.callee->node);
  if (!f) return std::nullopt;
  if ((f->name == "len" || f->name == "get" || f->name == "set") &&
      !is_ident(*f->object, "tensor")) {
    return MethodForm{"tensor." + f->name, f->object.get()};
  }
  if (f->name == "infer" && !is_ident(*f->object, "ai"))
    return MethodForm{"ai.infer", f->object.get()};
  return std::nullopt;
}

// With `skip_flows`, nested flow expressions are left out: they record
// their own uses when they are checked.
void collect_into(const Expr& e, std::vector<IdentUse>& out, bool skip_flows);

// Only expression statements and the tail are walked; other statement kinds add no uses.
void collect_block_into(const Block& b, std::vector<IdentUse>& out, bool skip_flows) {
  for (const auto& s : b.stmts) {
    if (const auto* x = std::get_if<ExprStmt>(&s.node)) collect_into(x->expr, out, skip_flows);
  }
  if (b.tail) collect_into(*b.tail, out, skip_flows);
}

// Appends every identifier use in source order: left operand before right, call arguments before
// the trailing block. Literals add nothing, and a name used twice appears twice.
void collect_into(const Expr& e, std::vector<IdentUse>& out, bool skip_flows) {
  std::visit(Overload{
                 [&](const IdentExpr& x) {
                   out.push_back({x.name, x.span});
                 },
                 [](const IntLit&) {},
                 [](const StrLit&) {},
                 [&](const StyleLit& x) {
                   for (const auto& f : x.fields) collect_into(f.value, out, skip_flows);
                 },
                 [&](const Unary& x) { collect_into(*x.operand, out, skip_flows); },
                 [&](const Binary& x) {
                   collect_into(*x.lhs, out, skip_flows);
                   collect_into(*x.rhs, out, skip_flows);
                 },
                 [&](const Field& x) { collect_into(*x.object, out, skip_flows); },
                 [&](const Call& x) {
                   // Named and positional arguments are walked alike, in written order, through
                   // arg_value.
                   for (const auto& a : x.args) collect_into(arg_value(a), out, skip_flows);
                   if (x.trailing) collect_block_into(*x.trailing, out, skip_flows);
                 },
                 [&](const BlockExpr& x) { collect_block_into(*x.block, out, skip_flows); },
                 [&](const FlowExpr& x) {
                   if (skip_flows) {
                     // The nested flow never checks nor collects the trailing
                     // block of its target call, so those uses count here.
                     const auto* target = std::get_if<Call>(&x.target->node);
                     if (target && target->trailing) {
                       collect_block_into(*target->trailing, out, false);
                     }
                     return;
                   }
                   collect_into(*x.source, out, skip_flows);
                   collect_into(*x.target, out, skip_flows);
                 },
             },
             e.node);
}


// Produces text such as "type mismatch: expected u32, got String".
std::string mismatch_message(const Ty& expected, const Ty& value) {
  return "type mismatch: expected " + ty_display(expected) + ", got " + ty_display(value);
}

// Callers strip ranges first, so a literal typed u32[5..5] counts as u32 here.
bool is_scalar(const Ty& t) {
  return t.is<Ty::Bool>() || t.is<Ty::U32>() || t.is<Ty::String>() || t.is<Ty::Style>();
}

// Holds for u32 and for any stack of ranges over u32, such as u32[0..9].
bool is_u32_based(const Ty& t) { return strip_ranges(t).is<Ty::U32>(); }

std::string pair_text(const Ty& l, const Ty& r) { return ty_display(l) + "," + ty_display(r); }

// Both operands are checked before the operator, so an error in the left operand is reported even
// when the right one is also bad. Arithmetic keeps a range through range_arith, so 2 + 3 gives
// u32[5..5]. Comparisons take u32-based operands and give bool. Logical operators need plain bool
// on both sides.
Checked<Ty> check_binary(Checker& c, const Binary& b) {
  auto lhs = check_expr(c, *b.lhs);
  if (!lhs) return lhs;
  auto rhs = check_expr(c, *b.rhs);
  if (!rhs) return rhs;
  switch (binop_kind(b.op)) {
    case BinOpKind::Arithmetic:
      if (!is_u32_based(*lhs) || !is_u32_based(*rhs)) {
        return std::unexpected(
            error_at("arithmetic op expects u32,u32; got " + pair_text(*lhs, *rhs), b.span));
      }
      return range_arith(b.op, *lhs, *rhs);
    case BinOpKind::Comparison:
      if (!is_u32_based(*lhs) || !is_u32_based(*rhs)) {
        return std::unexpected(
            error_at("comparison op expects u32,u32; got " + pair_text(*lhs, *rhs), b.span));
      }
      return Ty::boolean();
    case BinOpKind::Logical:
      if (!lhs->is<Ty::Bool>() || !rhs->is<Ty::Bool>()) {
        return std::unexpected(
            error_at("boolean op expects bool,bool; got " + pair_text(*lhs, *rhs), b.span));
      }
      return Ty::boolean();
  }
  return Ty::u32();  // unreachable: every operator is handled above
}

Checked<Ty> check_unary(Checker& c, const Unary& u) {
  auto operand = check_expr(c, *u.operand);
  if (!operand) return operand;
  switch (u.op) {
    case UnaryOp::Not:
      if (!operand->is<Ty::Bool>()) {
        return std::unexpected(
            error_at("unary '!' expects bool, got " + ty_display(*operand), u.operand->span()));
      }
      return Ty::boolean();
    case UnaryOp::Neg:
      if (!is_u32_based(*operand)) {
        return std::unexpected(
            error_at("unary '-' expects u32, got " + ty_display(*operand), u.operand->span()));
      }
      // Negation accepts a ranged operand but drops its range: the result is plain u32.
      return Ty::u32();
  }
  return Ty::u32();  // unreachable: both operators are handled above
}

Checked<Ty> check_style(Checker& c, const StyleLit& s) {
  for (const auto& f : s.fields) {
    auto ty = check_expr(c, f.value);
    if (!ty) return ty;
    // Ranges are peeled before the scalar test, but the message shows the value's full type.
    if (!is_scalar(strip_ranges(*ty))) {
      return std::unexpected(error_at(
          "style field values must be scalar (u32/bool/String/Style), got " + ty_display(*ty),
          f.value.span()));
    }
  }
  // A style literal's type does not depend on its fields; every valid one is Style.
  return Ty::style();
}

// Fits each argument's type to its parameter.
Checked<void> fit_args(const Signature& sig, const std::vector<const Expr*>& args,
                       const std::vector<Ty>& types) {
  // Requires args, types and sig.params to line up index for index; callers check the count first.
  // The first failing argument stops the loop, and its message gets an "arg k: " prefix with k
  // counted from 0.
  for (std::size_t k = 0; k < args.size(); ++k) {
    auto fits = check_assignable(sig.params[k].ty, types[k], *args[k]);
    if (!fits) return std::unexpected(prefix_arg_error(std::move(fits.error()), k));
  }
  return {};
}

// The product of the dimensions, or none when it overflows 64 bits.
std::optional<std::uint64_t> shape_product(const std::vector<std::uint64_t>& dims) {
  // Starting at 1 makes the product of an empty shape 1; [2, 3] gives 6.
  std::uint64_t p = 1;
  for (std::uint64_t d : dims) {
    if (__builtin_mul_overflow(p, d, &p)) return std::nullopt;
  }
  return p;
}

// A value of unknown shape fits a fixed shape only when it comes from a
// model inference or from tensor.new with exactly the shape's element count.
bool shaped_by_call(const Expr& value, const std::vector<std::uint64_t>& shape) {
  const auto* call = std::get_if<Call>(&value.node);
  if (!call) return false;
  const auto* f = std::get_if<Field>(&call->callee->node);
  // Any field callee named infer counts as ai.infer, whatever its object; other callees go by
  // their dotted path.
  std::string name = f && f->name == "infer" ? "ai.infer" : callee_path(*call->callee);
  if (name == "ai.infer") return true;
  // tensor.new fits only with one integer-literal argument equal to the product. For shape [2, 3],
  // tensor.new(6) fits, while tensor.new(5) or tensor.new(n) does not; an overflowing product
  // never fits.
  if (name != "tensor.new" || call->args.size() != 1) return false;
  const auto* len = std::get_if<IntLit>(&arg_value(call->args[0]).node);
  auto product = shape_product(shape);
  return len && product && len->value == *product;
}

}  // namespace

std::string arity_message(std::string_view name, std::size_t expected, std::size_t got) {
  return "wrong number of arguments for '" + std::string(name) + "': expected " +
         std::to_string(expected) + ", got " + std::to_string(got);
}

// Builds a dotted path from nested fields, such as a.b.c. Any other callee, such as a call or a
// literal, yields the text <unknown>, which check_call then looks up like any other name.
std::string callee_path(const Expr& callee) {
  if (const auto* id = std::get_if<IdentExpr>(&callee.node)) return id->name;
  if (const auto* f = std::get_if<Field>(&callee.node)) {
    return callee_path(*f->object) + "." + f->name;
  }
  return "<unknown>";
}

// Unlike the walk in check_flow, this one also descends into nested flows, so each use appears
// once however deeply it sits.
std::vector<IdentUse> collect_idents(const Expr& e) {
  std::vector<IdentUse> out;
  collect_into(e, out, false);
  return out;
}

// k is zero-based: the first argument's error reads "arg 0: ...".
SemanticError prefix_arg_error(SemanticError err, std::size_t k) {
  err.message = "arg " + std::to_string(k) + ": " + err.message;
  return err;
}

// Returns the argument expressions in parameter order, one per parameter, borrowed from the call.
// A named argument goes to the parameter of that name; each positional one takes the first empty
// slot at or after the cursor. For params (a, b, c), f(b: 1, 2, 3) binds a=2, b=1, c=3, while f(1,
// a: 2) is a duplicate of a. Unknown names, a slot filled twice, too many positionals and an
// unfilled slot are errors; the first one in written order is reported.
Checked<std::vector<const Expr*>> bind_call_args(const Signature& sig, const Call& call) {
  const std::size_t n = sig.params.size();
  const std::size_t m = call.args.size();
  std::vector<const Expr*> slots(n, nullptr);
  // Every slot below the cursor is already filled, so a positional argument never needs to look
  // back.
  std::size_t cursor = 0;
  // A long parameter list gets an index, so that many named arguments do
  // not each scan it; the first parameter of a name wins either way.
  NameMap<std::size_t> index;
  if (n > kIndexedParams) {
    for (std::size_t k = 0; k < n; ++k) index.emplace(sig.params[k].name, k);
  }
  auto find_param = [&](std::string_view name) {
    if (n > kIndexedParams) {
      auto it = index.find(name);
      return it == index.end() ? n : it->second;
    }
    std::size_t k = 0;
    while (k < n && sig.params[k].name != name) ++k;
    return k;
  };
  auto wrong_count = [&] {
    return std::unexpected(error_at(
        "wrong number of arguments: expected " + std::to_string(n) + ", got " + std::to_string(m),
        call.span));
  };
  for (const auto& arg : call.args) {
    if (const auto* named = std::get_if<NamedArg>(&arg)) {
      std::size_t k = find_param(named->name);
      // find_param returns n when no parameter has the name.
      if (k == n) {
        return std::unexpected(
            error_at("unknown named argument '" + named->name + "'", named->name_span));
      }
      if (slots[k]) {
        return std::unexpected(
            error_at("duplicate argument '" + named->name + "'", named->name_span));
      }
      slots[k] = &named->value;
      continue;
    }
    std::size_t k = cursor;
    while (k < n && slots[k]) ++k;
    // No empty slot is left for this positional argument, so there are more arguments than
    // parameters.
    if (k == n) return wrong_count();
    slots[k] = &std::get<PositionalArg>(arg).value;
    cursor = k + 1;
  }
  // A slot still empty means a parameter got no argument. The message reports the raw counts, such
  // as "expected 3, got 2".
  for (const Expr* s : slots) {
    if (!s) return wrong_count();
  }
  return slots;
}

// Bounds are inclusive: for 1..10, the literal 10 passes and 11 fails. Anything that is not an
// integer literal passes unchecked.
Checked<void> check_literal_range(const Expr& e, std::uint64_t lo, std::uint64_t hi) {
  const auto* lit = std::get_if<IntLit>(&e.node);
  if (lit && (lit->value < lo || lit->value > hi)) {
    return std::unexpected(error_at("literal " + std::to_string(lit->value) +
                                        " is outside required range " + std::to_string(lo) + ".." +
                                        std::to_string(hi),
                                    lit->span));
  }
  return {};
}

// Tensors fit when their elements match or either element is unknown, and when their shapes match
// or the expected shape is open. A value of unknown shape can still fit a fixed shape through
// shaped_by_call. Other expectations fall to exact equality, plus the widening of any u32 range to
// u32.
Checked<void> check_assignable(const Ty& expected, const Ty& value, const Expr& value_expr) {
  auto mismatch = [&] {
    return std::unexpected(error_at(mismatch_message(expected, value), value_expr.span()));
  };
  if (const auto* want = expected.get_if<Ty::Tensor>()) {
    const auto* got = value.get_if<Ty::Tensor>();
    if (!got) return mismatch();
    bool elem_fits =
        want->elem->is<Ty::Unknown>() || got->elem->is<Ty::Unknown>() || *want->elem == *got->elem;
    bool shape_fits = !want->shape || (got->shape && *want->shape == *got->shape) ||
                      (!got->shape && shaped_by_call(value_expr, *want->shape));
    if (elem_fits && shape_fits) return {};
    return mismatch();
  }
  if (const auto* want = expected.get_if<Ty::Ranged>()) {
    // Whether a computed u32 stays in range is the verifier's question.
    if (want->base->is<Ty::U32>()) return check_literal_range(value_expr, want->lo, want->hi);
    const auto* got = value.get_if<Ty::Ranged>();
    // For a range over another base, the value must be a range over the same base that lies inside
    // the expected one: a value range 2..5 fits an expected 0..9, while 0..12 does not.
    if (got && *got->base == *want->base && got->lo >= want->lo && got->hi <= want->hi) return {};
  }
  if (expected == value) return {};
  if (expected.is<Ty::U32>()) {
    const auto* got = value.get_if<Ty::Ranged>();
    // A literal such as 7, typed u32[7..7], fits a u32 parameter this way.
    if (got && got->base->is<Ty::U32>()) return {};
  }
  if (expected.is<Ty::Ranged>() && value.is<Ty::U32>()) {
    return std::unexpected(error_at(
        "cannot prove range safety for non-literal assignment (SMT stub)", value_expr.span()));
  }
  return mismatch();
}

// Work proceeds in this order: the receiver (method form) or argument binding, then the trailing
// block, then each remaining argument. A callee with no signature still has its block and
// arguments checked, but it yields Unknown with no arity or type check.
Checked<Ty> check_call(Checker& c, const Call& call) {
  std::string name;
  std::vector<const Expr*> args;
  std::vector<Ty> types;
  auto method = method_form(call);
  if (method) {
    auto receiver = check_expr(c, *method->receiver);
    if (!receiver) return receiver;
    name = std::move(method->name);
    // The receiver becomes argument 0, so for t.get(i) the signature of tensor.get is matched as
    // (t, i). Names on the written arguments are ignored here.
    args.push_back(method->receiver);
    for (const auto& a : call.args) args.push_back(&arg_value(a));
    // Every argument is typed once and that type is fitted below; typing
    // it again for the fit would make nested calls cost exponential time.
    types.push_back(std::move(*receiver));
  } else {
    name = callee_path(*call.callee);
    if (auto sig = c.signatures.find(name); sig != c.signatures.end()) {
      auto bound = bind_call_args(sig->second, call);
      if (!bound) return std::unexpected(std::move(bound.error()));
      args = std::move(*bound);
    } else {
      // With no signature, the arguments are kept in written order and their names are ignored.
      for (const auto& a : call.args) args.push_back(&arg_value(a));
    }
  }
  if (call.trailing) {
    auto block = check_block(c, *call.trailing);
    if (!block) return block;
  }
  // Starts past the receiver, whose type is already in types[0].
  for (std::size_t k = types.size(); k < args.size(); ++k) {
    auto ty = check_expr(c, *args[k]);
    if (!ty) return ty;
    types.push_back(std::move(*ty));
  }
  // Signatures change only between top-level statements, never while an
  // expression is checked, so the entry stays put.
  auto sig = c.signatures.find(name);
  if (sig == c.signatures.end()) return Ty::unknown();
  const Signature& s = sig->second;
  // A bound list always has one entry per parameter, so this fires only for method form.
  if (args.size() != s.params.size()) {
    return std::unexpected(error_at(arity_message(name, s.params.size(), args.size()), call.span));
  }
  if (auto fits = fit_args(s, args, types); !fits) return std::unexpected(std::move(fits.error()));
  return s.ret;
}

// The source stands for the target call's first argument: a flow into f(y) is checked against f's
// signature as (source, y), and a flow into t.get(i) as (source, t, i). Edges are pushed before
// any type is checked. A target that is not a call is checked as a plain expression, and its type
// is the flow's type.
Checked<Ty> check_flow(Checker& c, const FlowExpr& flow) {
  const auto* target = std::get_if<Call>(&flow.target->node);
  std::optional<MethodForm> method = target ? method_form(*target) : std::nullopt;
  std::string name;
  if (target) name = method ? method->name : callee_path(*target->callee);
  auto sig = target ? c.signatures.find(name) : c.signatures.end();

  // Each use gets its edge from the innermost flow that checks it. Counting
  // it again for every enclosing flow would make a long chain over a large
  // first stage cost its length times its size, in time and in edges.
  std::vector<IdentUse> uses;
  collect_into(*flow.source, uses, true);
  if (target) {
    // Without a signature the target's arguments are never checked, so the
    // flows inside them never record their own uses.
    bool args_checked = sig != c.signatures.end();
    for (const auto& a : target->args) collect_into(arg_value(a), uses, args_checked);
  } else {
    // A non-call target is walked whole, with its nested flows left to their own check.
    collect_into(*flow.target, uses, true);
  }
  for (const auto& use : uses) {
    auto ty = lookup_value(c, use.name);
    // Only identifiers that resolve to a tensor type get an edge; other names are passed over
    // here.
    if (!ty || !ty->is<Ty::Tensor>()) continue;
    // cap_check_use may reject the use, which fails the whole flow. Otherwise each use adds one
    // edge from the capability that cap_check_use returns to a freshly numbered id, so a tensor
    // used twice adds two edges.
    auto from = cap_check_use(c.caps, use.name, use.span);
    if (!from) return std::unexpected(std::move(from.error()));
    c.caps.edges.push_back(CapEdge{flow.span, *from, c.next_cap_id++, 1});
  }

  // Typed once and fitted below, like call arguments.
  auto source = check_expr(c, *flow.source);
  if (!source) return source;
  if (!target) return check_expr(c, *flow.target);

  // The source is the call's first argument; names of named arguments are
  // ignored and nothing is bound by name.
  if (sig == c.signatures.end()) return Ty::unknown();
  std::vector<const Expr*> args;
  if (method) args.push_back(method->receiver);
  for (const auto& a : target->args) args.push_back(&arg_value(a));

  const Signature& s = sig->second;
  // The source fills the first parameter, so a target f with params (a, b) needs exactly one
  // written argument.
  if (s.params.size() != args.size() + 1) {
    return std::unexpected(
        error_at(arity_message(name, s.params.size(), args.size() + 1), flow.span));
  }
  auto fits = check_assignable(s.params[0].ty, *source, *flow.source);
  if (!fits) return std::unexpected(prefix_arg_error(std::move(fits.error()), 0));
  for (std::size_t k = 0; k < args.size(); ++k) {
    auto ty = check_expr(c, *args[k]);
    if (!ty) return ty;
    auto arg_fits = check_assignable(s.params[k + 1].ty, *ty, *args[k]);
    if (!arg_fits) return std::unexpected(prefix_arg_error(std::move(arg_fits.error()), k + 1));
  }
  return s.ret;
}

// The integer literal 7 is typed u32[7..7], so range checks see its exact value. A field access
// checks its object and yields the named type of the field's name, so p.x is Named x whatever p
// is. A block expression checks its block and is Unknown.
Checked<Ty> check_expr(Checker& c, const Expr& e) {
  return std::visit(
      Overload{
          [&](const IdentExpr& x) -> Checked<Ty> {
            auto ty = lookup_value(c, x.name);
            if (!ty)
              return std::unexpected(error_at("unknown identifier '" + x.name + "'", x.span));
            return std::move(*ty);
          },
          [](const IntLit& x) -> Checked<Ty> { return Ty::ranged(Ty::u32(), x.value, x.value); },
          [](const StrLit&) -> Checked<Ty> { return Ty::string(); },
          [&](const StyleLit& x) { return check_style(c, x); },
          [&](const Unary& x) { return check_unary(c, x); },
          [&](const Binary& x) { return check_binary(c, x); },
          [&](const Field& x) -> Checked<Ty> {
            auto object = check_expr(c, *x.object);
            if (!object) return object;
            return Ty::named(x.name);
          },
          [&](const Call& x) { return check_call(c, x); },
          [&](const BlockExpr& x) -> Checked<Ty> {
            auto block = check_block(c, *x.block);
            if (!block) return block;
            return Ty::unknown();
          },
          [&](const FlowExpr& x) { return check_flow(c, x); },
      },
      e.node);
}

}  // namespace vesk::core
