/*
 * Builds and updates the environment of one verified body: new_env ties it to the run's context,
 * budget and shared solver, declare_param and the bind functions record names and terms, and
 * assume_range and assume_tensor_shape append facts to env.assumptions. Fresh constants draw on
 * env.fresh_counter and step past parameter names. The rest reads ranges and tensor dims from
 * written or checker-resolved types for those assumptions.
 */
#include "verify/env.h"

#include <algorithm>
#include <string>

#include "base/panic.h"
#include "verify/path_solver.h"

namespace vesk::verify {

namespace {

std::string numbered(std::string_view prefix, std::uint64_t k) {
  std::string name(prefix);
  name += std::to_string(k);
  return name;
}

// prefix + counter, the counter advanced. A parameter is the constant of its
// own name, so a number that would give a parameter's name (a parameter
// called call1, say) is passed over: the two must stay different values.
std::string fresh_name(VerifyEnv& env, std::string_view prefix) {
  std::string name;
  // The counter advances on every try, skipped numbers included: with a parameter named call1 and
  // the counter at 1, call1 is passed over, call2 is returned, and the counter ends at 3.
  do {
    name = numbered(prefix, env.fresh_counter++);
  } while (env.defined_at.contains(name));
  return name;
}

template <class V>
void put(NameMap<V>& map, std::string_view name, V value) {
  // The map is searched first so that the name is copied into a std::string only when a new entry
  // is made; an existing entry is overwritten.
  auto it = map.find(name);
  if (it == map.end()) {
    map.emplace(std::string(name), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

}  // namespace

z3::func_decl tensor_len_fn(z3::context& ctx) {
  return z3::function("tensor_len", ctx.int_sort(), ctx.int_sort());
}

z3::func_decl tensor_dim_fn(z3::context& ctx) {
  return z3::function("tensor_dim", ctx.int_sort(), ctx.int_sort(), ctx.int_sort());
}

z3::func_decl tensor_get_fn(z3::context& ctx) {
  return z3::function("tensor_get", ctx.int_sort(), ctx.int_sort(), ctx.int_sort());
}

VerifyEnv new_env(z3::context& ctx, QueryBudget& budget) {
  VerifyEnv env;
  env.ctx = &ctx;
  env.budget = &budget;
  if (!budget.solver) budget.solver = std::make_shared<PathSolver>(ctx);
  env.solver = budget.solver;
  return env;
}

void declare_param(VerifyEnv& env, std::string_view name, Span span, std::optional<ValueRange> range,
                   std::optional<std::vector<std::uint64_t>> shape) {
  // The constant is named by the parameter itself, so the same name gives the same term in this
  // context; fresh_name keeps generated names off these.
  z3::expr c = env.ctx->int_const(std::string(name).c_str());
  put(env.is_int, name, true);
  put(env.ints, name, c);
  if (!env.defined_at.contains(name)) env.defined_at.emplace(std::string(name), span);
  put(env.assigned_at, name, span);
  // The u32 bound, narrowed to a declared range: two facts, not four, as
  // the solver works on every bound it is given.
  const ValueRange within = range ? narrowed_u32(*range) : kU32Range;
  // A declared 5..10 yields the facts c >= 5 and c <= 10; with no range the bounds are 0 and
  // 0xffffffff.
  assume_range(env, c, within);
  if (range) record_range(env, name, *range);
  const Interval bounds{static_cast<std::int64_t>(within.lo), static_cast<std::int64_t>(within.hi)};
  if (shape) assume_tensor_shape(env, c, *shape);
  // The map is shared with every copy of the environment, so a new one is built from it and
  // swapped in; copies still holding the old map do not see this parameter.
  auto params = std::make_shared<ParamBounds>(*env.params);
  params->insert_or_assign(Z3_get_ast_id(*env.ctx, c), ParamBound{c, bounds, std::move(shape)});
  env.params = std::move(params);
}

// Clamps both ends to the u32 bound. For 5..2^40 the result is 5..0xffffffff; for 2^33..2^34, lo
// becomes 0x100000000 and hi 0xffffffff, an empty range.
ValueRange narrowed_u32(ValueRange range) {
  // An empty intersection stays empty: lo past hi.
  return {std::min(std::max(range.lo, kU32Range.lo), kU32Range.hi + 1), std::min(range.hi, kU32Range.hi)};
}

const ParamBound* param_of(const VerifyEnv& env, const z3::expr& term) {
  if (!term.is_const() || term.decl().decl_kind() != Z3_OP_UNINTERPRETED) return nullptr;
  auto it = env.params->find(Z3_get_ast_id(term.ctx(), term));
  return it == env.params->end() ? nullptr : &it->second;
}

void bind_int(VerifyEnv& env, std::string_view name, z3::expr term, Span span) {
  // is_int says which of ints and bools holds the name's current term; an older entry in the other
  // map is left as it is.
  put(env.is_int, name, true);
  put(env.ints, name, std::move(term));
  put(env.assigned_at, name, span);
}

void bind_bool(VerifyEnv& env, std::string_view name, z3::expr term, Span span) {
  put(env.is_int, name, false);
  put(env.bools, name, std::move(term));
  put(env.assigned_at, name, span);
}

z3::expr fresh_int_const(VerifyEnv& env, std::string_view prefix) {
  return env.ctx->int_const(fresh_name(env, prefix).c_str());
}

z3::expr fresh_bool_const(VerifyEnv& env, std::string_view prefix) {
  return env.ctx->bool_const(fresh_name(env, prefix).c_str());
}

const z3::expr& bound_int(const VerifyEnv& env, std::string_view name) {
  auto it = env.ints.find(name);
  if (it == env.ints.end()) vesk::panic("int");
  return it->second;
}

void record_range(VerifyEnv& env, std::string_view name, ValueRange range) {
  put(env.ranges, name, range);
}

void assume_range(VerifyEnv& env, const z3::expr& term, ValueRange range) {
  env.assumptions.push_back(term >= numeral(*env.ctx, range.lo));
  env.assumptions.push_back(term <= numeral(*env.ctx, range.hi));
}

ShapeFacts tensor_shape_facts(z3::context& ctx, const z3::expr& term, const std::vector<std::uint64_t>& dims) {
  ShapeFacts facts;
  z3::func_decl dim = tensor_dim_fn(ctx);
  std::uint64_t product = 1;
  bool overflow = false;
  bool empty = false;  // a zero dim makes the whole product 0, however large the others
  for (std::size_t i = 0; i < dims.size(); ++i) {
    facts.dims.push_back(dim(term, numeral(ctx, i)) == numeral(ctx, dims[i]));
    if (dims[i] == 0) empty = true;
    // Once the product overflows it is no longer multiplied and no length fact is made, unless a
    // zero dim is also seen. For [2, 3] the facts are dim 0 == 2, dim 1 == 3 and length == 6; for
    // [2^40, 2^40, 0] the product overflows but the length is 0.
    if (!overflow && __builtin_mul_overflow(product, dims[i], &product)) overflow = true;
  }
  if (empty) product = 0;
  if (!overflow || empty) facts.length = tensor_len_fn(ctx)(term) == numeral(ctx, product);
  return facts;
}

void assume_tensor_shape(VerifyEnv& env, const z3::expr& term,
                         const std::vector<std::uint64_t>& dims) {
  ShapeFacts facts = tensor_shape_facts(*env.ctx, term, dims);
  for (z3::expr& f : facts.dims) env.assumptions.push_back(std::move(f));
  if (facts.length) env.assumptions.push_back(std::move(*facts.length));
}

std::optional<std::vector<std::uint64_t>> tensor_shape(const core::Ty& ty) {
  const auto* tensor = ty.get_if<core::Ty::Tensor>();
  if (tensor == nullptr || !tensor->shape) return std::nullopt;
  return *tensor->shape;
}

std::optional<std::vector<std::uint64_t>> tensor_shape_of(const parse::TypeExpr* ty) {
  // The shape is the second type argument; a tensor written with fewer than two arguments, or
  // whose second is not a shape, has none.
  if (ty == nullptr || ty->name != "Tensor" || ty->args.size() < 2) return std::nullopt;
  const auto* shape = std::get_if<parse::TypeArgShape>(&ty->args[1]);
  if (shape == nullptr) return std::nullopt;
  return shape->dims;
}

std::optional<ValueRange> literal_range(const parse::TypeExpr* ty) {
  if (ty == nullptr || ty->name != "u32" || !ty->range) return std::nullopt;
  // Only literal bounds count: a bound written as any other expression gives none. The result is
  // not narrowed to u32 here.
  const auto* lo = std::get_if<parse::IntLit>(&ty->range->lo.node);
  const auto* hi = std::get_if<parse::IntLit>(&ty->range->hi.node);
  if (lo == nullptr || hi == nullptr) return std::nullopt;
  return ValueRange{lo->value, hi->value};
}

std::optional<ValueRange> u32_range(const core::Ty& ty) {
  const auto* layer = ty.get_if<core::Ty::Ranged>();
  if (layer == nullptr) return std::nullopt;
  ValueRange range{layer->lo, layer->hi};
  // Each inner Ranged layer intersects the bounds: 10..200 over 0..100 gives 10..100, and disjoint
  // layers give lo past hi.
  while (const auto* inner = layer->base->get_if<core::Ty::Ranged>()) {
    layer = inner;
    range.lo = std::max(range.lo, layer->lo);
    range.hi = std::min(range.hi, layer->hi);
  }
  if (!layer->base->is<core::Ty::U32>()) return std::nullopt;
  return range;
}

std::optional<ValueRange> declared_range(const Verifier& verifier, const parse::Val& val) {
  // The checker's resolved type comes first; the literal annotation is read only for a val absent
  // from val_types.
  if (auto it = verifier.val_types.find(&val); it != verifier.val_types.end()) return u32_range(it->second);
  return literal_range(val.ty ? &*val.ty : nullptr);
}

}  // namespace vesk::verify
