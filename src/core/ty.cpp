/*
 * Gives the checker's Ty values their behaviour: printing, structural equality, peeling off
 * ranges, resolving a written type expression against the alias table, and interval arithmetic for
 * u32 ranges. resolve_type wraps resolve_written, which calls back into resolve_type for a
 * tensor's element, so every level gets the depth check. range_arith is what check_binary calls
 * for arithmetic operators; it turns two operand types into the u32 range that this interval
 * arithmetic gives.
 */
#include "core/ty.h"

#include <limits>

#include "base/overload.h"

namespace vesk::core {

namespace {

using parse::BinOp;

// The largest u32 value; range_arith clamps results above it.
constexpr std::uint64_t kU32Max = 0xFFFFFFFF;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Writes forms such as Tensor<u32, [2, 3]>, Tensor<u32> for an open shape, and u32[0..9] for a
// range.
void display_into(const Ty& t, std::string& out) {
  std::visit(Overload{
                 [&](const Ty::Unknown&) { out += "<unknown>"; },
                 [&](const Ty::Unit&) { out += "Unit"; },
                 [&](const Ty::Bool&) { out += "bool"; },
                 [&](const Ty::U32&) { out += "u32"; },
                 [&](const Ty::String&) { out += "String"; },
                 [&](const Ty::Style&) { out += "Style"; },
                 [&](const Ty::Model&) { out += "Model"; },
                 [&](const Ty::Tensor& x) {
                   out += "Tensor<";
                   display_into(*x.elem, out);
                   if (x.shape) {
                     out += ", [";
                     for (std::size_t i = 0; i < x.shape->size(); ++i) {
                       if (i > 0) out += ", ";
                       out += std::to_string((*x.shape)[i]);
                     }
                     out += "]";
                   }
                   out += ">";
                 },
                 [&](const Ty::Named& x) { out += x.name; },
                 [&](const Ty::Ranged& x) {
                   display_into(*x.base, out);
                   out += '[';
                   out += std::to_string(x.lo);
                   out += "..";
                   out += std::to_string(x.hi);
                   out += ']';
                 },
             },
             t.node);
}

SemanticError error_at(std::string message, Span span) { return {std::move(message), span}; }

// Layers of a type: every node has at most one child, so this is a walk.
std::size_t ty_depth(const Ty& t) {
  // The type itself counts as one level, so u32 is 1 and Tensor<u32[0..9]> is 3.
  std::size_t depth = 1;
  for (const Ty* cur = &t;; ++depth) {
    if (const auto* x = cur->get_if<Ty::Tensor>()) {
      cur = &*x->elem;
    } else if (const auto* x = cur->get_if<Ty::Ranged>()) {
      cur = &*x->base;
    } else {
      return depth;
    }
  }
}

// The interval a u32-based operand stands for, or none when the operand
// does not take part in range arithmetic.
std::optional<std::pair<std::uint64_t, std::uint64_t>> u32_interval(const Ty& t) {
  // Plain u32 stands for the full interval 0..4294967295. A range whose base is itself a range
  // gives none.
  if (t.is<Ty::U32>()) return std::pair{std::uint64_t{0}, kU32Max};
  if (const auto* r = t.get_if<Ty::Ranged>(); r && r->base->is<Ty::U32>()) {
    return std::pair{r->lo, r->hi};
  }
  return std::nullopt;
}

// Sums and products saturate at the u64 maximum, so combining u32 bounds never wraps; range_arith
// then clamps to u32.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kU64Max : r;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kU64Max : r;
}

// Subtraction on unsigned bounds stops at 0 instead of wrapping.
std::uint64_t floor_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

// Types are equal only when they hold the same alternative. Tensors also compare shape and
// element, ranges their bounds and base, and named types their name. Unknown equals Unknown, so
// exact equality does not treat it as a wildcard.
bool operator==(const Ty& a, const Ty& b) {
  if (a.node.index() != b.node.index()) return false;
  return std::visit(
      Overload{
          [&](const Ty::Tensor& x) {
            const auto& y = std::get<Ty::Tensor>(b.node);
            return x.shape == y.shape && *x.elem == *y.elem;
          },
          [&](const Ty::Named& x) { return x.name == std::get<Ty::Named>(b.node).name; },
          [&](const Ty::Ranged& x) {
            const auto& y = std::get<Ty::Ranged>(b.node);
            return x.lo == y.lo && x.hi == y.hi && *x.base == *y.base;
          },
          [](const Ty::Unknown&) { return true; },
          [](const Ty::Unit&) { return true; },
          [](const Ty::Bool&) { return true; },
          [](const Ty::U32&) { return true; },
          [](const Ty::String&) { return true; },
          [](const Ty::Style&) { return true; },
          [](const Ty::Model&) { return true; },
      },
      a.node);
}

std::string ty_display(const Ty& t) {
  std::string out;
  display_into(t, out);
  return out;
}

// Peels off every range layer and returns a copy of what lies beneath; a type with no range is
// copied as is.
Ty strip_ranges(const Ty& t) {
  const Ty* cur = &t;
  while (const auto* r = cur->get_if<Ty::Ranged>()) cur = &*r->base;
  return *cur;
}

namespace {

std::expected<Ty, SemanticError> resolve_written(const parse::TypeExpr& te,
                                                 const AliasTable& aliases);

}  // namespace

std::expected<Ty, SemanticError> resolve_type(const parse::TypeExpr& te,
                                              const AliasTable& aliases) {
  auto ty = resolve_written(te, aliases);
  // Every nested resolve_type applies this check, so the innermost level that goes over the limit
  // reports the error, at its own span. A deep type reached through an alias counts as well, since
  // the alias is already expanded.
  if (ty && ty_depth(*ty) > kMaxTypeDepth) {
    return std::unexpected(error_at(
        "type nesting too deep: more than " + std::to_string(kMaxTypeDepth) + " levels", te.span));
  }
  return ty;
}

namespace {

std::expected<Ty, SemanticError> resolve_written(const parse::TypeExpr& te,
                                                 const AliasTable& aliases) {
  using Result = std::expected<Ty, SemanticError>;

  // Built-in names are matched first. Tensor takes no arguments (open shape, unknown element), one
  // element type, or an element type plus a shape; three or more arguments are rejected.
  auto base = [&]() -> Result {
    const std::string& n = te.name;
    if (n == "u32") return Ty::u32();
    if (n == "bool") return Ty::boolean();
    if (n == "Unit") return Ty::unit();
    if (n == "Style") return Ty::style();
    if (n == "Model") return Ty::model();
    if (n == "String") return Ty::string();
    if (n == "Tensor") {
      const auto& args = te.args;
      if (args.empty()) return Ty::tensor(std::nullopt, Ty::unknown());
      const auto* elem_arg = std::get_if<parse::TypeArgNested>(&args[0]);
      if (args.size() == 1) {
        if (!elem_arg) {
          return std::unexpected(
              error_at("Tensor first type argument must be an element type", te.span));
        }
        auto elem = resolve_type(*elem_arg->ty, aliases);
        if (!elem) return elem;
        return Ty::tensor(std::nullopt, std::move(*elem));
      }
      const auto* shape_arg =
          args.size() == 2 ? std::get_if<parse::TypeArgShape>(&args[1]) : nullptr;
      if (!elem_arg || !shape_arg) {
        return std::unexpected(
            error_at("Tensor expects `Tensor<Elem>` or `Tensor<Elem, [d0, d1, ...]>`", te.span));
      }
      auto elem = resolve_type(*elem_arg->ty, aliases);
      if (!elem) return elem;
      // Zero-sized dimensions are refused, so a shape's product is never 0.
      for (std::uint64_t d : shape_arg->dims) {
        if (d == 0)
          return std::unexpected(error_at("Tensor shape dimensions must be > 0", te.span));
      }
      return Ty::tensor(shape_arg->dims, std::move(*elem));
    }
    // Built-in names were decided above, so an alias never shadows them.
    if (auto it = aliases.find(n); it != aliases.end()) return it->second;
    // Any other name that is not an alias becomes a Named type as written.
    return Ty::named(n);
  }();
  // A range suffix applies to any resolved base, including an alias or a Tensor; u32[1..10]
  // becomes a range 1..10 over u32.
  if (!base || !te.range) return base;

  const auto* lo = std::get_if<parse::IntLit>(&te.range->lo.node);
  if (!lo) {
    return std::unexpected(
        error_at("range lower-bound must be a constant integer", te.range->lo.span()));
  }
  const auto* hi = std::get_if<parse::IntLit>(&te.range->hi.node);
  if (!hi) {
    return std::unexpected(
        error_at("range upper-bound must be a constant integer", te.range->hi.span()));
  }
  // Equal bounds are allowed, so u32[5..5] holds exactly one value.
  if (lo->value > hi->value) {
    return std::unexpected(
        error_at("range lower-bound is greater than upper-bound", te.range->span));
  }
  return Ty::ranged(std::move(*base), lo->value, hi->value);
}

}  // namespace

// Operands that are not u32-based give plain u32. Add and Mul combine like bounds, while Sub pairs
// each bound with the opposite one: [10..20] - [3..5] gives [5..17], and [1..2] - [3..4] floors to
// [0..0].
Ty range_arith(BinOp op, const Ty& lhs, const Ty& rhs) {
  auto a = u32_interval(lhs);
  if (!a) return Ty::u32();
  auto b = u32_interval(rhs);
  if (!b) return Ty::u32();
  auto [lo1, hi1] = *a;
  auto [lo2, hi2] = *b;

  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  switch (op) {
    case BinOp::Add:
      lo = sat_add(lo1, lo2);
      hi = sat_add(hi1, hi2);
      break;
    case BinOp::Sub:
      lo = floor_sub(lo1, hi2);
      hi = floor_sub(hi1, lo2);
      break;
    case BinOp::Mul:
      lo = sat_mul(lo1, lo2);
      hi = sat_mul(hi1, hi2);
      break;
    case BinOp::Div:
      // A divisor range that includes 0 gives plain u32. Otherwise [10..20] / [2..5] gives
      // [2..10].
      if (lo2 == 0) return Ty::u32();
      lo = lo1 / std::max<std::uint64_t>(hi2, 1);
      hi = hi1 / lo2;
      break;
    default:
      // Only the arithmetic operators reach here; anything else has no range.
      return Ty::u32();
  }
  // A result that covers all of 0..4294967295 collapses to plain u32. Otherwise both bounds are
  // clamped, so u32 + 1 gives u32[1..4294967295].
  if (lo == 0 && hi >= kU32Max) return Ty::u32();
  return Ty::ranged(Ty::u32(), std::min(lo, kU32Max), std::min(hi, kU32Max));
}

}  // namespace vesk::core
