#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <z3++.h>

#include "base/name_map.h"
#include "base/span.h"
#include "core/sema.h"
#include "core/ty.h"
#include "nexus/numeral.h"
#include "nexus/plugin_set.h"
#include "parse/ast.h"
#include "verify/budget.h"
#include "verify/contents.h"
#include "verify/effects.h"
#include "verify/facts.h"
#include "verify/known_intervals.h"

namespace vesk::verify {

// An inclusive range of values.
struct ValueRange {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// Every value the program holds is a u32 (or stands for one).
inline constexpr ValueRange kU32Range{0, 0xffffffffULL};

// The read-only context of one verification.
struct Verifier {
  z3::context& ctx;
  const nexus::PluginSet& plugins;
  // What the checker binds named call arguments against (core::call_signatures).
  const NameMap<core::Signature>& signatures;
  // What the checker resolved each val's written type to (core::val_types).
  const core::ValTypes& val_types;
  // The names more than one top-level cell or extern declares: a call of one
  // may run either, so neither side may rest on what one declares.
  const NameSet& redeclared;
};

// A parameter's constant, and what its declaration bounds it to on every
// run of the body (the u32 bound, narrowed by a declared range).
struct ParamBound {
  z3::expr term;
  Interval bounds;
  std::optional<std::vector<std::uint64_t>> shape;  // a tensor's declared dims
};
// A body's parameters, by the Z3 AST id of their constants. Told apart by
// term, never by the text a constant prints as: a numeral past 2^63 prints
// as `Int`, which may also be a parameter's name.
using ParamBounds = std::unordered_map<unsigned, ParamBound>;

// The environment of one verified body. Copying it gives an independent
// environment (terms are immutable, so sharing the handles is a deep copy);
// the copy continues the fresh-constant numbering from the same value.
struct VerifyEnv {
  z3::context* ctx = nullptr;
  NameMap<z3::expr> ints;
  NameMap<z3::expr> bools;
  NameMap<bool> is_int;                 // absent: unknown to the verifier
  FactList assumptions;                 // the facts of the current path, in order
  NameMap<ValueRange> ranges;           // literal u32[lo..hi] annotations
  NameMap<Span> defined_at;             // parameters only; the first entry stays
  // The body's parameters; fixed once the body starts, so shared by copies.
  std::shared_ptr<const ParamBounds> params = std::make_shared<const ParamBounds>();
  NameMap<Span> assigned_at;            // the last binding of each name
  std::uint64_t fresh_counter = 0;
  // Which body of the verification this is, numbered from 1.
  std::uint64_t body = 0;
  QueryBudget* budget = nullptr;        // shared by every environment of the run
  // The run's one solver, which asks each question over the asking
  // environment's facts.
  std::shared_ptr<PathSolver> solver;
  // The bounds that the loop passes under way assumed of the constants they
  // start from (narrowed by their invariants and conditions), which hold on
  // every path through their bodies; none outside a loop body.
  std::shared_ptr<const KnownIntervals> known;
  // What the path knows of its tensors' elements.
  TensorContents contents;
  // What the body's callbacks may change wherever one may run (see
  // effects.h); fixed for the body.
  std::shared_ptr<const CallbackEffects> callbacks = std::make_shared<const CallbackEffects>();
};

VerifyEnv new_env(z3::context& ctx, QueryBudget& budget);

// The u32 bound narrowed to `range`.
ValueRange narrowed_u32(ValueRange range);

// A parameter: the integer constant of its name, bounded to 0..0xffffffff,
// narrowed to `range` when its declared type is a ranged u32 (which is also
// recorded for the name, so that assignments to a mutable one are proved),
// and of `shape` when it is a shaped tensor (see assume_tensor_shape).
void declare_param(VerifyEnv& env, std::string_view name, Span span,
                   std::optional<ValueRange> range = std::nullopt,
                   std::optional<std::vector<std::uint64_t>> shape = std::nullopt);
// The parameter whose constant `term` is, if it is one.
const ParamBound* param_of(const VerifyEnv& env, const z3::expr& term);
void bind_int(VerifyEnv& env, std::string_view name, z3::expr term, Span span);
void bind_bool(VerifyEnv& env, std::string_view name, z3::expr term, Span span);

// prefix + counter; the counter advances (past the number that would give a
// parameter's name). No bound is assumed.
z3::expr fresh_int_const(VerifyEnv& env, std::string_view prefix);
z3::expr fresh_bool_const(VerifyEnv& env, std::string_view prefix);

// The integer term bound to a name the caller has just bound.
const z3::expr& bound_int(const VerifyEnv& env, std::string_view name);

void record_range(VerifyEnv& env, std::string_view name, ValueRange range);
void assume_range(VerifyEnv& env, const z3::expr& term, ValueRange range);
// What a shape says of a tensor: tensor_dim(term, i) == dims[i] for each i,
// and tensor_len(term) == their product unless it overflows 64 bits (a zero
// dim makes it 0 whatever the others).
struct ShapeFacts {
  std::vector<z3::expr> dims;
  std::optional<z3::expr> length;
};
ShapeFacts tensor_shape_facts(z3::context& ctx, const z3::expr& term, const std::vector<std::uint64_t>& dims);
// Assumes the shape's facts, the dims first.
void assume_tensor_shape(VerifyEnv& env, const z3::expr& term, const std::vector<std::uint64_t>& dims);

// The dims of a written `Tensor<Elem, [d0, ...]>`.
std::optional<std::vector<std::uint64_t>> tensor_shape_of(const parse::TypeExpr* ty);
// The bounds of a written `u32[lo..hi]` with two integer literals.
std::optional<ValueRange> literal_range(const parse::TypeExpr* ty);
// The dims of a shaped tensor type of the checker's; none for any other type.
std::optional<std::vector<std::uint64_t>> tensor_shape(const core::Ty& ty);
// The bounds a refined u32 type of the checker's sets: those of all its
// Ranged layers at once (an alias refined again keeps the alias's bounds
// too), where the type below them is u32; none for any other type.
std::optional<ValueRange> u32_range(const core::Ty& ty);
// The range a val's annotation declares, as the checker resolved it (an
// alias included); a val the checker never accepted falls back to its
// literal `u32[lo..hi]`.
std::optional<ValueRange> declared_range(const Verifier& verifier, const parse::Val& val);

// The uninterpreted functions shared with the plugins (same name and
// signature, same function).
z3::func_decl tensor_len_fn(z3::context& ctx);
z3::func_decl tensor_dim_fn(z3::context& ctx);
// The elements of tensors as a body finds them (see contents.h).
z3::func_decl tensor_get_fn(z3::context& ctx);

// A numeral from an unsigned 64-bit value.
using nexus::numeral;

}  // namespace vesk::verify
