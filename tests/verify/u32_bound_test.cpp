// What is known of a value that stands for a u32 variable: after an `if`,
// across and after a loop, a constant keeps each half of the u32 bound only
// where every value it stands for was proved to keep it. Also what else a
// path may assume: tensor elements are u32s, and a written tensor shape may
// not contradict what is known of the value.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fixture.h"
#include "support/marked.h"

namespace vesk::verify {
namespace {

using namespace testing;

// A loop after which a keeps both halves and b only its upper one; `name`
// is then used as an index, written as `index`.
std::string two_variables(std::string_view name, std::string_view index) {
  return R"~(
cell f(t: Tensor<u32, [4]>):
    val mut a: u32 = 0
    val mut b: u32 = 0
    val mut k: u32 = 0
    while k < 3:
        a = k
        b = b - 1
        k = k + 1
    if )~" + std::string(name) + " < 4:\n        t.get(" + std::string(index) + ")\n";
}

// A loop that divides the value k had at the start of the pass, with k's
// update written as `update`; the quotient is then used as an index, written
// as `index`.
std::string quotient(std::string_view update, std::string_view index) {
  return R"~(
cell f(t: Tensor<u32, [4]>):
    val mut i: u32 = 0
    val mut k: u32 = 0
    val mut n: u32 = 0
    while n < 3:
        i = k / 4
        k = )~" + std::string(update) + "\n        n = n + 1\n    if i < 4:\n        t.get(" +
         std::string(index) + ")\n";
}

// Each of these indexes out of bounds, or breaks its invariant, on a real run.
const ProgramCase kUnsound[] = {
    {.name = "a value below zero on one path into a merge",
     .source = R"~(
cell f(t: Tensor<u32, [4]>):
    val mut m: u32 = 0
    if 0 < 1:
        m = 0 - 1
    if m < 4:
        t.get([[m]])
)~",
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    {.name = "after a loop that steps below zero",
     .source = R"~(
cell f(t: Tensor<u32, [4]>):
    val mut i: u32 = 1
    while i > 0:
        i = i - 2
    t.get([[i]])
)~",
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    {.name = "at the start of a later pass",
     .source = R"~(
cell f(t: Tensor<u32, [4]>):
    val mut i: u32 = 0
    val mut k: u32 = 0
    while k < 3 invariant i < 4:
        t.get([[i]])
        i = 0 - 1
        k = k + 1
)~",
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a written invariant that fails on the third pass (0, 1, -1, 3)",
     .source = R"~(
cell f(t: Tensor<u32, [4]>):
    val mut i: u32 = 0
    while i != 2 invariant [[i < 2]]:
        i = 1 - (i + i)
)~",
     .message = R"(loop invariant inductive step failed \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "of two variables, the one that loses its lower half",
     .source = two_variables("b", "[[b]]"),
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a product with a factor that may be negative",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, y: u32, k: u32):
    val mut x: u32 = 0
    if k < 100:
        x = y * (k - 5)
    if x < 4:
        t.get([[x]])
)~",
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    {.name = "an element used as an index without a test",
     .source = R"~(
cell hist(data: Tensor<u32, [8]>, bins: Tensor<u32, [16]>):
    val v = tensor.get(data, 3)
    val c = tensor.get(bins, [[v]])
)~",
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    // A loop pass whose interval read a start value's bound that the same
    // pass dropped: the copied, divided or multiplied value is negative
    // from the second pass on.
    {.name = "a copy of a value that turns negative",
     .source = R"~(
cell f(x: u32, t: Tensor<u32, [4]>):
    val mut a: u32 = 3
    val mut b: u32 = 1
    val mut n: u32 = 0
    while n < 3:
        b = a
        a = 0 - 2
        n = n + 1
    if b < 4:
        tensor.get(t, [[b]])
)~",
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a quotient of a value that turns negative (-8 / 4 is -2)",
     .source = quotient("0 - 8", "[[i]]"),
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a product of a parameter and a value that turns negative",
     .source = R"~(
cell f(x: u32, t: Tensor<u32, [5]>):
    if x <= 3:
        val mut a: u32 = 0
        val mut b: u32 = 1
        val mut n: u32 = 0
        while n < 4:
            a = x * b
            b = x - 2
            n = n + 1
        if a < 5:
            tensor.get(t, [[a]])
)~",
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a product decided without the solver, feeding a merge",
     .source = R"~(
cell f(x: u32, t: Tensor<u32, [2]>):
    if x <= 5:
        val mut a: u32 = 2
        val mut b: u32 = 1
        val mut n: u32 = 0
        while n < 3:
            a = b * x
            if x <= a:
                b = a - 3
            n = n + 1
        if a < 2:
            tensor.get(t, [[a]])
)~",
     .message = kOutOfBounds,
     .pattern = true,
     .notes = std::nullopt},
};

TEST(U32Bound, UnsoundBoundsAreNotAssumed) {
  for (const ProgramCase& c : kUnsound) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

// Programs whose u32 facts are proved and keep proving.
const ProgramCase kSound[] = {
    {.name = "the same merge without the negative value",
     .source = R"~(
cell f(t: Tensor<u32, [4]>):
    val mut m: u32 = 0
    if 0 < 1:
        m = 2
    if m < 4:
        t.get(m)
)~"},
    {.name = "a merge of two non-negative values",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, n: u32):
    val mut m: u32 = 0
    if n > 2:
        m = n - 2
    else:
        m = 3
    if m < 4:
        t.get(m)
)~"},
    {.name = "a negative value on a path that cannot be taken",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, n: u32):
    val mut m: u32 = 0
    if n < 0:
        m = 0 - 1
    if m < 4:
        t.get(m)
)~"},
    {.name = "an index that only grows, used after the loop",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, n: u32):
    val mut i: u32 = 0
    while i < n:
        i = i + 1
    if i < 4:
        t.get(i)
)~"},
    {.name = "an accumulator loses its upper half and keeps its lower half",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, n: u32):
    val mut acc: u32 = 0
    val mut k: u32 = 0
    while k < n:
        acc = acc + tensor.get(t, 0)
        k = k + 1
    if acc < 4:
        t.get(acc)
)~"},
    {.name = "a sum of products of elements keeps its lower half",
     .source = R"~(
cell f(a: Tensor<u32, [8]>, b: Tensor<u32, [8]>, t: Tensor<u32, [4]>):
    val mut k: u32 = 0
    val mut acc: u32 = 0
    while k < 8 invariant k <= 8:
        acc = acc + tensor.get(a, k) * tensor.get(b, k)
        k = k + 1
    if acc < 4:
        t.get(acc)
)~"},
    {.name = "of two variables, the one that keeps its bound",
     .source = two_variables("a", "a")},
    {.name = "the histogram: an element is a u32",
     .source = R"~(
cell hist(data: Tensor<u32, [8]>, bins: Tensor<u32, [16]>):
    val v = tensor.get(data, 3)
    if v < 16:
        val c = tensor.get(bins, v)
        tensor.set(bins, v, c + 1)
)~"},
    {.name = "an element read in the flow form is a u32 too",
     .source = R"~(
cell f(data: Tensor<u32, [8]>, bins: Tensor<u32, [16]>):
    val v = data -> tensor.get(3)
    if v < 16:
        bins -> tensor.set(v, 1)
)~"},
    // Neighbours of the loops whose intervals read a start value's bound.
    {.name = "a quotient of a value that keeps its halves",
     .source = quotient("n + 5", "i")},
    {.name = "a copy of the counter beside a value that loses its lower half",
     .source = R"~(
cell f(t: Tensor<u32, [4]>):
    val mut a: u32 = 0
    val mut b: u32 = 0
    val mut n: u32 = 0
    while n < 3:
        b = n
        a = a - 1
        n = n + 1
    if b < 4:
        t.get(b)
)~"},
    {.name = "a sliding window",
     .source = R"~(
cell f(data: Tensor<u32, [16]>, out: Tensor<u32, [13]>):
    val mut i: u32 = 0
    while i < 13:
        val s = tensor.get(data, i) + tensor.get(data, i + 1) + tensor.get(data, i + 2) + tensor.get(data, i + 3)
        tensor.set(out, i, s / 4)
        i = i + 1
    if i < 13:
        tensor.get(out, i)
)~"},
    {.name = "nested loops without invariants, the inner one reading the outer counter",
     .source = R"~(
cell f(m: Tensor<u32, [32]>):
    val mut row: u32 = 0
    while row < 4:
        val mut col: u32 = 0
        while col < 8:
            val idx = row * 8 + col
            tensor.set(m, idx, row)
            col = col + 1
        row = row + 1
)~"},
    // Merge questions under a nonlinear branch fact once took the whole
    // run's solver time; the halves they decide are not needed here.
    {.name = "merges under a nonlinear branch condition in a loop",
     .source = R"~(
cell f(x: u32[0..3], t: Tensor<u32, [4]>):
    if x <= 3:
        val mut m1: u32 = 1
        val mut m2: u32 = 1
        val mut m3: u32[0..4] = 3
        val mut n4: u32 = 0
        while n4 < 1:
            if (m2 * 4) != (m2 * m1):
                m2 = (m1 / 2) + 1
            else:
                m3 = m3 / 1
            m1 = m2 - m1
            n4 = n4 + 1
        if x < 4:
            tensor.get(t, x)
        if m3 < 4:
            tensor.get(t, m3)
)~"},
};

TEST(U32Bound, ProvedBoundsKeepProving) {
  for (const ProgramCase& c : kSound) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

// The checker lets no such val through with a tensor the program made; the
// verifier meets one where a plugin knows the shape (a model's output).
TEST(U32Bound, AWrittenShapeMayNotContradictTheValue) {
  const ProgramCase cases[] = {
      {.name = "a tensor of 2 declared as one of 5",
       .source = R"~(
cell f():
    val t = tensor.new(2)
    val y: [[Tensor<u32, [5]>]] = t
    val z = tensor.get(y, 100)
)~",
       .message = "declared tensor shape contradicts the value's known shape",
       .past_checker = true},
      {.name = "a shape that agrees",
       .source = R"~(
cell f():
    val t = tensor.new(2)
    val y: Tensor<u32, [2]> = t
    val z = tensor.get(y, 1)
)~",
       .past_checker = true},
      {.name = "a new tensor of the shape's element count",
       .source = R"~(
cell f():
    val t: Tensor<u32, [6]> = tensor.new(6)
    val z = tensor.get(t, 5)
)~"},
      {.name = "a new tensor of another element count",
       .source = R"~(
cell f():
    val t: [[Tensor<u32, [6]>]] = tensor.new(5)
)~",
       .message = "declared tensor shape contradicts the value's known shape",
       .past_checker = true},
      {.name = "dead code gets nothing new",
       .source = R"~(
cell f(n: u32):
    val t = tensor.new(2)
    if n < 0:
        val y: Tensor<u32, [5]> = t
)~",
       .past_checker = true},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
  // Nothing refutes a contradiction: it has no model to show.
  vesk::testing::Marked src = vesk::testing::mark(cases[0].source, vesk::testing::Markers::kBrackets);
  auto outcome = verify_source(src.text, declining_plugins(), /*run_checker=*/false);
  ASSERT_TRUE(outcome && !outcome->has_value());
  EXPECT_FALSE(outcome->error().counterexample.has_value());
  EXPECT_FALSE(outcome->error().model_text.has_value());
}

}  // namespace
}  // namespace vesk::verify
