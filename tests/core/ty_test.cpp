/*
 * Checks the core type model: how each Ty form prints, that equality compares whole structure,
 * that copies are deep, and how strip_ranges and range_arith treat range layers. It also checks
 * how resolve_type turns parsed alias text into a Ty or a SemanticError with a span. Most tests
 * are tables run through one call, with ty_display giving text to compare, so a failing case names
 * itself. The resolve_type table parses real source, so each snippet must also be accepted by the
 * parser.
 */
#include "core/ty.h"

#include <gtest/gtest.h>

#include <limits>

#include "parse/parser.h"
#include "support/marked.h"

namespace vesk::core {
namespace {

using parse::BinOp;
using vesk::testing::mark;
using vesk::testing::Markers;

// Largest u32 value. The range_arith table expects results past this bound to be clamped to it
// rather than wrapped.
constexpr std::uint64_t kU32Max = 0xFFFFFFFF;

// Builds a ranged u32 without checking its bounds, so cases can hold values past the u32 limit.
// The max-u64 display case shows Ty::ranged keeps such bounds unchanged.
Ty r(std::uint64_t lo, std::uint64_t hi) { return Ty::ranged(Ty::u32(), lo, hi); }
Ty tensor(std::optional<std::vector<std::uint64_t>> shape, Ty elem) {
  return Ty::tensor(std::move(shape), std::move(elem));
}

// A Tensor with no shape prints only its element, while an empty shape prints "[]". A range over
// an already ranged type prints a second bracket pair.
TEST(TyDisplay, TextForms) {
  struct Case {
    Ty ty;
    std::string_view text;
  };
  const Case cases[] = {
      {.ty = Ty::unknown(), .text = "<unknown>"},
      {.ty = Ty::unit(), .text = "Unit"},
      {.ty = Ty::boolean(), .text = "bool"},
      {.ty = Ty::u32(), .text = "u32"},
      {.ty = Ty::string(), .text = "String"},
      {.ty = Ty::style(), .text = "Style"},
      {.ty = Ty::model(), .text = "Model"},
      {.ty = r(0, 10), .text = "u32[0..10]"},
      {.ty = tensor(std::vector<std::uint64_t>{2, 3}, Ty::u32()), .text = "Tensor<u32, [2, 3]>"},
      {.ty = tensor(std::nullopt, Ty::unknown()), .text = "Tensor<<unknown>>"},
      {.ty = tensor(std::vector<std::uint64_t>{}, Ty::u32()), .text = "Tensor<u32, []>"},
      {.ty = tensor(std::vector<std::uint64_t>{4}, r(0, 5)), .text = "Tensor<u32[0..5], [4]>"},
      {.ty = Ty::ranged(r(0, 9), 1, 2), .text = "u32[0..9][1..2]"},
      {.ty = Ty::ranged(Ty::boolean(), 0, 1), .text = "bool[0..1]"},
      {.ty = Ty::named("<module:b>"), .text = "<module:b>"},
      {.ty =
           r(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()),
       .text = "u32[18446744073709551615..18446744073709551615]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ty_display(c.ty), c.text);
}

// Types differing only in range bounds, range layering, base type, shape length or order, shape
// presence, element type, or name case must all compare unequal.
TEST(TyEquality, IsStructural) {
  using Shape = std::vector<std::uint64_t>;
  struct Case {
    Ty a;
    Ty b;
    bool equal;
  };
  const Case cases[] = {
      {.a = r(0, 5), .b = r(0, 5), .equal = true},
      {.a = r(0, 5), .b = Ty::u32(), .equal = false},
      {.a = r(0, 5), .b = r(0, 6), .equal = false},
      {.a = r(1, 5), .b = r(0, 5), .equal = false},
      {.a = Ty::ranged(Ty::boolean(), 0, 1), .b = Ty::boolean(), .equal = false},
      {.a = Ty::ranged(Ty::boolean(), 0, 1), .b = r(0, 1), .equal = false},
      {.a = tensor(Shape{2, 3}, Ty::u32()), .b = tensor(Shape{2, 3}, Ty::u32()), .equal = true},
      {.a = tensor(Shape{2, 3}, Ty::u32()), .b = tensor(Shape{3, 2}, Ty::u32()), .equal = false},
      {.a = tensor(Shape{2}, Ty::u32()), .b = tensor(Shape{2, 1}, Ty::u32()), .equal = false},
      {.a = tensor(Shape{}, Ty::u32()), .b = tensor(std::nullopt, Ty::u32()), .equal = false},
      {.a = tensor(std::nullopt, Ty::u32()),
       .b = tensor(std::nullopt, Ty::unknown()),
       .equal = false},
      {.a = tensor(std::nullopt, r(0, 1)), .b = tensor(std::nullopt, r(0, 1)), .equal = true},
      {.a = Ty::named("a"), .b = Ty::named("a"), .equal = true},
      {.a = Ty::named("a"), .b = Ty::named("A"), .equal = false},
      {.a = Ty::named("u32"), .b = Ty::u32(), .equal = false},
      {.a = Ty::unknown(), .b = Ty::unknown(), .equal = true},
      {.a = Ty::unknown(), .b = Ty::unit(), .equal = false},
  };
  // Each pair is checked in both orders, so operator== must be symmetric for every case.
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << ty_display(c.a) << " vs " << ty_display(c.b);
    EXPECT_EQ(c.b == c.a, c.equal) << ty_display(c.b) << " vs " << ty_display(c.a);
  }
}

// The nested tensor-over-ranged-over-ranged value checks that copying reaches every layer.
TEST(TyCopy, IsDeepAndIndependent) {
  Ty original = tensor(std::vector<std::uint64_t>{2}, Ty::ranged(r(0, 9), 1, 2));
  Ty copy = original;
  // Overwriting the source after the copy must leave the copy's display unchanged, so the copy
  // cannot share inner storage that assignment replaces.
  original = Ty::u32();
  EXPECT_EQ(ty_display(copy), "Tensor<u32[0..9][1..2], [2]>");
  // Copy assignment into an existing value of another kind is checked separately from copy
  // construction.
  Ty assigned = Ty::unit();
  assigned = copy;
  EXPECT_TRUE(assigned == copy);
}

// Every range layer is peeled down to the base type, while non-range types come back equal to
// themselves. A tensor keeps its ranged element, so stripping does not descend into tensor
// elements.
TEST(StripRanges, FollowsEveryLayer) {
  EXPECT_TRUE(strip_ranges(Ty::ranged(r(0, 9), 1, 2)) == Ty::u32());
  EXPECT_TRUE(strip_ranges(Ty::ranged(Ty::boolean(), 0, 1)) == Ty::boolean());
  EXPECT_TRUE(strip_ranges(Ty::string()) == Ty::string());
  const Ty t = tensor(std::nullopt, r(0, 1));
  EXPECT_TRUE(strip_ranges(t) == t);
}

// 2^63. Adding two of these gives 2^64, which overflows a u64, so the saturation case tells a
// clamp apart from a wrap to 0.
TEST(RangeArith, Table) {
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  struct Case {
    std::string_view name;
    BinOp op;
    Ty lhs;
    Ty rhs;
    std::string_view result;
  };
  // Plain u32 acts as the full range [0..4294967295]: u32 / [2..2] gives hi 4294967295/2 =
  // 2147483647, and u32 * [0..0] gives [0..0]. Subtraction pairs opposite ends: [10..20] - [3..4]
  // gives 6..17, and negative results floor at 0. Division does the same: [10..20] / [2..5] gives
  // 20/2 = 10 and 10/5 = 2. A divisor range holding 0, a layered range or a ranged bool gives
  // plain u32. A result of exactly [0..4294967295] also prints as plain u32.
  const Case cases[] = {
      {.name = "plain add", .op = BinOp::Add, .lhs = Ty::u32(), .rhs = Ty::u32(), .result = "u32"},
      {.name = "ranged add",
       .op = BinOp::Add,
       .lhs = r(0, 10),
       .rhs = r(5, 5),
       .result = "u32[5..15]"},
      {.name = "ranged sub",
       .op = BinOp::Sub,
       .lhs = r(0, 10),
       .rhs = r(5, 5),
       .result = "u32[0..5]"},
      {.name = "sub floors at zero",
       .op = BinOp::Sub,
       .lhs = r(5, 5),
       .rhs = r(10, 10),
       .result = "u32[0..0]"},
      {.name = "sub crosses",
       .op = BinOp::Sub,
       .lhs = r(10, 20),
       .rhs = r(3, 4),
       .result = "u32[6..17]"},
      {.name = "plain sub", .op = BinOp::Sub, .lhs = Ty::u32(), .rhs = Ty::u32(), .result = "u32"},
      {.name = "mul by zero",
       .op = BinOp::Mul,
       .lhs = Ty::u32(),
       .rhs = r(0, 0),
       .result = "u32[0..0]"},
      {.name = "div", .op = BinOp::Div, .lhs = r(10, 20), .rhs = r(2, 5), .result = "u32[2..10]"},
      {.name = "div by range with zero",
       .op = BinOp::Div,
       .lhs = r(3, 4),
       .rhs = r(0, 2),
       .result = "u32"},
      {.name = "plain div by two",
       .op = BinOp::Div,
       .lhs = Ty::u32(),
       .rhs = r(2, 2),
       .result = "u32[0..2147483647]"},
      {.name = "clamps high",
       .op = BinOp::Add,
       .lhs = r(4294967280, kU32Max),
       .rhs = r(32, 32),
       .result = "u32[4294967295..4294967295]"},
      {.name = "lo zero and hi at max is plain",
       .op = BinOp::Add,
       .lhs = r(0, 4294967294),
       .rhs = r(0, 1),
       .result = "u32"},
      {.name = "lo zero and hi below max stays",
       .op = BinOp::Add,
       .lhs = r(0, 4294967290),
       .rhs = r(0, 4),
       .result = "u32[0..4294967294]"},
      {.name = "lo above zero with hi past max is clamped",
       .op = BinOp::Add,
       .lhs = r(1, kU32Max),
       .rhs = r(0, 1),
       .result = "u32[1..4294967295]"},
      {.name = "add saturates instead of wrapping",
       .op = BinOp::Add,
       .lhs = r(kHalf, kHalf),
       .rhs = r(kHalf, kHalf),
       .result = "u32[4294967295..4294967295]"},
      {.name = "mul saturates instead of wrapping",
       .op = BinOp::Mul,
       .lhs = r(std::uint64_t{1} << 32, std::uint64_t{1} << 32),
       .rhs = r(std::uint64_t{1} << 32, std::uint64_t{1} << 32),
       .result = "u32[4294967295..4294967295]"},
      {.name = "ranged over ranged is plain",
       .op = BinOp::Add,
       .lhs = Ty::ranged(r(0, 9), 1, 2),
       .rhs = r(1, 1),
       .result = "u32"},
      {.name = "ranged bool on the right is plain",
       .op = BinOp::Mul,
       .lhs = r(1, 1),
       .rhs = Ty::ranged(Ty::boolean(), 0, 1),
       .result = "u32"},
  };
  // The case name goes to the failure message, since several cases share an operator.
  for (const auto& c : cases) {
    EXPECT_EQ(ty_display(range_arith(c.op, c.lhs, c.rhs)), c.result) << c.name;
  }
}

// Text inside « » marks where the error span must land. Cases with an empty message expect
// success.
TEST(ResolveType, Table) {
  struct Case {
    std::string_view type;  // the text after "type T = ", a region marked on error
    std::string_view result = {};
    std::string_view message = {};
  };
  const Case cases[] = {
      {.type = "u32[5..5]", .result = "u32[5..5]"},
      {.type = "u32«[7..3]»", .message = "range lower-bound is greater than upper-bound"},
      {.type = "u32[0..«n»]", .message = "range upper-bound must be a constant integer"},
      {.type = "u32[«n»..m]", .message = "range lower-bound must be a constant integer"},
      {.type = "u32[«-1»..5]", .message = "range lower-bound must be a constant integer"},
      {.type = "u32[0..«2 + 3»]", .message = "range upper-bound must be a constant integer"},
      {.type = "bool[0..1]", .result = "bool[0..1]"},
      {.type = "Tensor", .result = "Tensor<<unknown>>"},
      {.type = "Tensor<Tensor<bool>>", .result = "Tensor<Tensor<bool>>"},
      {.type = "«Tensor<u32, [2, 0]>»", .message = "Tensor shape dimensions must be > 0"},
      {.type = "«Tensor<[2]>»", .message = "Tensor first type argument must be an element type"},
      {.type = "«Tensor<u32, bool>»",
       .message = "Tensor expects `Tensor<Elem>` or `Tensor<Elem, [d0, d1, ...]>`"},
      {.type = "«Tensor<u32, [2], [3]>»",
       .message = "Tensor expects `Tensor<Elem>` or `Tensor<Elem, [d0, d1, ...]>`"},
      {.type = "«Tensor<[2], u32>»",
       .message = "Tensor expects `Tensor<Elem>` or `Tensor<Elem, [d0, d1, ...]>`"},
      {.type = "Tensor<u32, []>", .result = "Tensor<u32, []>"},
      {.type = "Tensor<u32[0..5], [4]>", .result = "Tensor<u32[0..5], [4]>"},
      {.type = "Tensor<Small, [2, 3]>", .result = "Tensor<u32[0..10], [2, 3]>"},
      {.type = "Tensor<u32«[5..1]», [0]>",
       .message = "range lower-bound is greater than upper-bound"},
      {.type = "«Tensor<u32, [0]>[7..3]»", .message = "Tensor shape dimensions must be > 0"},
      {.type = "Tensor<u32, [2]>[0..1]", .result = "Tensor<u32, [2]>[0..1]"},
      {.type = "Small", .result = "u32[0..10]"},
      {.type = "Small[1..2]", .result = "u32[0..10][1..2]"},
      {.type = "Foo", .result = "Foo"},
      {.type = "Foo<u32>", .result = "Foo"},
      {.type = "u32<bool>", .result = "u32"},
      // Built-in names win over an alias of the same name.
      {.type = "u32", .result = "u32"},
      {.type = "Model", .result = "Model"},
  };
  // "u32" and "Model" are given aliases to other types so the table can show built-in names
  // resolve first.
  AliasTable aliases;
  aliases.emplace("Small", r(0, 10));
  aliases.emplace("u32", Ty::boolean());
  aliases.emplace("Model", Ty::string());
  for (const auto& c : cases) {
    // The markers are stripped from the text, and their positions are kept as the expected span.
    auto m = mark("type T = " + std::string(c.type) + "\n", Markers::kGuillemets);
    auto module = parse::parse_source(m.text);
    ASSERT_TRUE(module.has_value()) << c.type << ": " << module.error().message();
    // Assumes the first statement is the alias just written. A failure here means the parser
    // shaped the statement differently.
    const auto& alias = std::get<parse::TypeAlias>(module->stmts.at(0).node);
    auto ty = resolve_type(alias.ty, aliases);
    // The two tensor-with-range cases show the order of checks. A bad element range is reported
    // before a zero dimension, and a zero dimension in an inner tensor is reported before the
    // outer range. Unknown names resolve to a named type, and type arguments on non-Tensor names
    // are dropped.
    if (c.message.empty()) {
      ASSERT_TRUE(ty.has_value()) << c.type << ": " << ty.error();
      EXPECT_EQ(ty_display(*ty), c.result) << c.type;
    } else {
      ASSERT_FALSE(ty.has_value()) << c.type << " gave " << ty_display(*ty);
      // Both the message and the span must match exactly, so narrowing or widening the reported
      // region breaks these cases.
      EXPECT_EQ(ty.error(), (SemanticError{std::string(c.message), m.span()})) << c.type;
    }
  }
}

}  // namespace
}  // namespace vesk::core
