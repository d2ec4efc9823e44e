// The verifier proves the program that runs: a plain call binds its named
// arguments by name, as the checker does (method and flow forms keep written
// order), and runs them in written order; an argument bound to a ranged
// parameter is proved within the range; a Style literal's fields run where
// it stands.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fixture.h"

namespace vesk::verify {
namespace {

using namespace testing;

// `lines` (indented for a cell body) in a cell over a tensor of `len` elements.
std::string on_tensor(int len, std::string_view lines) {
  return "\ncell f(t: Tensor<u32, [" + std::to_string(len) + "]>):\n" + std::string(lines) + "\n";
}

// Each of these indexes out of bounds on some run.
const ProgramCase kOutOfBoundsRuns[] = {
    out_of_bounds("named arguments written out of parameter order",
                  on_tensor(1, "    tensor.set(t, value: 0, idx: [[7]])")),
    out_of_bounds("a value stored by name is read back at the index it was stored at",
                  on_tensor(4, R"~(    tensor.set(t, value: 9, idx: 0)
    tensor.get(t, [[tensor.get(t, 0)]]))~")),
    // The checker ignores names in these forms, and so does a run.
    out_of_bounds("the method form keeps written order",
                  on_tensor(1, "    t.set(value: [[7]], idx: 0)")),
    out_of_bounds("the flow form keeps written order",
                  on_tensor(1, "    t -> [[tensor.set(value: 7, idx: 0)]]")),
};

TEST(CallBinding, WhatARunIndexesIsProved) {
  for (const ProgramCase& c : kOutOfBoundsRuns) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

const ProgramCase kSafeRuns[] = {
    {.name = "both named, index first", .source = on_tensor(1, "    tensor.get(idx: 0, t: t)")},
    {.name = "both named, in order", .source = on_tensor(1, "    tensor.get(t: t, idx: 0)")},
    {.name = "a positional argument takes the first free slot",
     .source = on_tensor(1, "    tensor.get(idx: 0, t)")},
    {.name = "a store with named value and index", .source = on_tensor(1, "    tensor.set(t, value: 7, idx: 0)")},
    {.name = "a store with every argument named, read back",
     .source = on_tensor(4, R"~(    tensor.set(value: 3, t: t, idx: 1)
    tensor.get(t, tensor.get(t, 1)))~")},
    {.name = "a new tensor of a named length",
     .source = on_tensor(1, "    val u = tensor.new(len: 4)\n    tensor.get(u, 3)")},
};

TEST(CallBinding, SafeRunsVerify) {
  for (const ProgramCase& c : kSafeRuns) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

const char* const kArgumentOutsideRange = R"(call argument may violate parameter range \(failed when .*\))";

// A cell and an extern with ranged parameters (the extern's through an
// alias), then `caller` (a whole cell).
std::string with_ranged_cells(std::string_view caller) {
  return R"~(
type Channel = u32[0..7]
extern cell read_sensor(channel: Channel): u32
cell f(p: u32[0..10], q: u32):
    yield p
)~" + std::string(caller) + "\n";
}

ProgramCase argument_outside(std::string name, std::string caller) {
  return {.name = std::move(name), .source = with_ranged_cells(caller), .message = kArgumentOutsideRange,
          .pattern = true, .notes = std::nullopt};
}

// With x = 11 (or 8), each passes a value outside the parameter's range.
const ProgramCase kArgumentsOutsideRange[] = {
    argument_outside("a positional argument", "cell g(x: u32):\n    val r = f([[x]], 0)"),
    argument_outside("a named argument", "cell g(x: u32):\n    val r = f(q: 0, p: [[x]])"),
    argument_outside("a positional argument after a named one", "cell g(x: u32):\n    val r = f(q: 0, [[x]])"),
    argument_outside("the source of a flow", "cell g(x: u32):\n    val r = [[x]] -> f(0)"),
    argument_outside("an extern's parameter of an alias range", "cell g(x: u32):\n    [[x]] -> read_sensor()"),
    argument_outside("an extern called in a condition",
                     "cell g(x: u32):\n    if read_sensor([[x + 1]]) > 3:\n        io.println(\"high\")"),
    argument_outside("an argument of a call inside another call's argument",
                     "cell g(x: u32):\n    log_value(f([[x]], 1))"),
    argument_outside("a loop that passes one too many", R"~(cell g():
    val mut i = 0
    while i <= 8 invariant i <= 8:
        read_sensor([[i]])
        i = i + 1)~"),
};

const ProgramCase kArgumentsInRange[] = {
    {.name = "a guarded call", .source = with_ranged_cells("cell g(x: u32):\n    if x <= 10:\n        val r = f(x, x)")},
    {.name = "named arguments in range",
     .source = with_ranged_cells("cell g(x: u32):\n    if x < 8:\n        val r = f(q: x + 100, p: x + 3)")},
    {.name = "a guarded flow", .source = with_ranged_cells("cell g(x: u32):\n    if x < 8:\n        x -> read_sensor()")},
    {.name = "a loop whose calls stay in range", .source = with_ranged_cells(R"~(cell g():
    val mut i = 0
    while i < 8 invariant i <= 8:
        read_sensor(i)
        i = i + 1)~")},
    // The caller proves a parameter's range, and the cell rests on it.
    {.name = "a parameter's range is assumed inside its cell",
     .source = with_ranged_cells("cell h(k: u32[0..3], t: Tensor<u32, [4]>):\n    t.get(k)")},
};

TEST(CallBinding, ArgumentsOfRangedParametersAreProved) {
  expect_verdicts(kArgumentsOutsideRange, declining_plugins());
  expect_verdicts(kArgumentsInRange, declining_plugins());
}

// `g` stores 9 at u[0]; `line` (indented for an `if` body) runs after a read
// of t[0] found it below 4.
std::string after_guarded_read(std::string_view line) {
  return R"~(
cell g(u: Tensor<u32, [4]>):
    tensor.set(u, 0, 9)
    yield 0
cell f(t: Tensor<u32, [4]>):
    if tensor.get(t, 0) < 4:
)~" + std::string(line) + "\n";
}

const ProgramCase kWrittenOrder[] = {
    // g runs first, so the index read after it is 9.
    out_of_bounds("named arguments run in written order",
                  after_guarded_read("        tensor.set(value: g(t), idx: [[tensor.get(t, 0)]], t: t)")),
    {.name = "the positional form reads the index before the call",
     .source = after_guarded_read("        tensor.set(t, tensor.get(t, 0), g(t))")},
    {.name = "named, in written order", .source = after_guarded_read("        tensor.set(t: t, idx: tensor.get(t, 0), value: g(t))")},
    out_of_bounds("a Style field that calls a storing cell",
                  after_guarded_read("        val s = Style { w: g(t) }\n        tensor.get(t, [[tensor.get(t, 0)]])")),
    out_of_bounds("a Style field that reads out of bounds",
                  "cell f(t: Tensor<u32, [4]>):\n    val s = Style { w: tensor.get(t, [[100]]) }"),
    out_of_bounds("a nested Style literal's field",
                  "cell f(t: Tensor<u32, [4]>):\n    val s = Style { h: 1, inner: Style { w: t.get([[4]]) } }"),
    {.name = "Style fields in bounds",
     .source = "cell f(t: Tensor<u32, [4]>):\n    val s = Style { w: tensor.get(t, 3), inner: Style { on: t.get(0) > 2 } }"},
};

TEST(CallBinding, ArgumentsAndStyleFieldsRunInWrittenOrder) {
  expect_verdicts(kWrittenOrder, declining_plugins());
}

}  // namespace
}  // namespace vesk::verify
