// A declaration is a contract on both sides of a call: every call proves its
// arguments fit the ranges and shapes its callee declares, wherever the call
// stands, and the callee's body rests on them; a call of an extern rests on
// the result range it declares. What a callback may change is unknown after
// any call that may run it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fixture.h"

namespace vesk::verify {
namespace {

using namespace testing;

constexpr const char* kArgumentOutsideRange = R"(call argument may violate parameter range \(failed when .*\))";
constexpr const char* kShapeContradicts = "declared tensor shape contradicts the value's known shape";

// A cell taking a parameter within 0..3, then `rest`.
std::string with_g(std::string_view rest) {
  return "\ncell g(p: u32[0..3]):\n    yield p\n" + std::string(rest) + "\n";
}

ProgramCase argument_outside(std::string name, std::string source) {
  return {.name = std::move(name), .source = std::move(source), .message = kArgumentOutsideRange,
          .pattern = true, .notes = std::nullopt};
}

const ProgramCase kContracts[] = {
    {.name = "a parameter passed on to a cell and an extern of the same ranges",
     .source = R"~(
extern cell read_adc(channel: u32[0..7]): u32[0..4095]
cell scale(v: u32[0..4095]):
    yield v / 16
cell sample(c: u32[0..7]):
    val raw = read_adc(c)
    yield scale(raw)
)~"},
    {.name = "an extern's result within its declared range, in the flow form",
     .source = R"~(
extern cell read_adc(channel: u32[0..7]): u32[0..4095]
cell scale(v: u32[0..4095]):
    yield v / 16
cell sample():
    yield scale(3 -> read_adc())
)~"},
    {.name = "a parameter passed on within its own range",
     .source = "\ncell inner(p: u32[0..10]):\n    yield p + 1\ncell outer(q: u32[0..10]):\n    yield inner(q)\n"},
    {.name = "a lower bound makes a difference an index",
     .source = "\ncell f(p: u32[5..10], t: Tensor<u32, [6]>):\n    yield t.get(p - 5)\n"},
    {.name = "both layers of a refined alias",
     .source = "\ntype A = u32[0..9]\ncell f(p: A[1..2], t: Tensor<u32, [3]>):\n    yield t.get(p * 1)\n"},
    {.name = "a flow cell's parameter", .source = "\ncell f(p: u32[0..3], t: Tensor<u32, [4]>) ->:\n    yield t.get(p)\n"},
    {.name = "a mutable ranged parameter assigned within its range",
     .source = R"~(
cell f(p: mut u32[0..3], x: u32, t: Tensor<u32, [4]>):
    if x > 0:
        p = 3
    t.get(p)
)~"},
    {.name = "a mutable ranged parameter kept across a loop's passes",
     .source = R"~(
cell f(p: mut u32[0..3], n: u32, t: Tensor<u32, [4]>):
    val mut k = 0
    while k < n invariant k <= n:
        t.get(p)
        if p < 3:
            p = p + 1
        k = k + 1
)~"},
    {.name = "a shaped parameter passed on",
     .source = "\ncell g(u: Tensor<u32, [4]>):\n    yield u.get(3)\ncell f(t: Tensor<u32, [4]>):\n    yield g(t)\n"},
    {.name = "a new tensor of the parameter's length, where the checker does not look",
     .source = "\ncell g(u: Tensor<u32, [4]>):\n    yield u.get(3)\ncell f(x: u32):\n    x -> log(g(tensor.new(4)))\n"},
};

const ProgramCase kBroken[] = {
    {.name = "the whole range of a parameter is still checked",
     .source = "\ncell f(p: u32[0..10], t: Tensor<u32, [10]>):\n    yield t.get([[p]])\n",
     .message = R"(tensor access may be out of bounds \(failed when p = 10[,)].*)",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a mutable ranged parameter assigned past its range",
     .source = "\ncell f(p: mut u32[0..10]):\n    [[p = p + 5]]\n",
     .message = R"(assignment may violate range \(failed when p = ([6-9]|10)\))",
     .pattern = true,
     .notes = std::nullopt},
    // Calls prove the range the checker resolved where the cell is
    // declared, so that is the one its body rests on.
    out_of_bounds("an alias redeclared after the cell", R"~(
type R = u32[0..100]
cell f(p: R, t: Tensor<u32, [4]>):
    yield t.get([[p]])
type R = u32[0..3]
)~"),
    // A call may run either body of a name declared twice.
    out_of_bounds("a cell declared twice", R"~(
cell f(p: u32[0..3], t: Tensor<u32, [4]>):
    yield t.get([[p]])
cell f(p: u32[0..3], t: Tensor<u32, [4]>):
    yield 0
)~"),
    {.name = "a new tensor of another length, where the checker does not look",
     .source = "\ncell g(u: Tensor<u32, [4]>):\n    yield u.get(3)\ncell f(x: u32):\n    x -> log(g([[tensor.new(2)]]))\n",
     .message = kShapeContradicts},
    {.name = "a tensor of unknown shape, where the checker does not look",
     .source = "\ncell g(u: Tensor<u32, [4]>):\n    yield u.get(3)\ncell f(x: u32, t: Tensor<u32>):\n    x -> log(g([[t]]))\n",
     .message = kShapeContradicts},
};

TEST(CallContract, ABodyRestsOnWhatItsCallsProve) {
  expect_verdicts(kContracts, declining_plugins());
  expect_verdicts(kBroken, declining_plugins());
}

// Each call below hands `g` a value outside its range on some run.
const ProgramCase kEveryCallSeen[] = {
    argument_outside("the callee of a call", with_g("cell f(x: u32):\n    yield g([[x + 4]])(0)")),
    argument_outside("the object of a method call", with_g("cell f(x: u32):\n    yield g([[x + 4]]).h(0)")),
    argument_outside("a call inside a flow target's arguments", with_g("cell f(x: u32):\n    x -> log(g([[500]]))")),
    argument_outside("a flow inside a flow target's arguments", with_g("cell f(x: u32):\n    x -> log([[x]] -> g())")),
    argument_outside("a condition", with_g("cell f(x: u32):\n    if g([[x]]) > 1:\n        io.println(\"big\")")),
    argument_outside("the right side of &&",
                     with_g("cell f(x: u32):\n    if x > 1 && g([[x]]) > 1:\n        io.println(\"big\")")),
    argument_outside("a loop's invariant", with_g(R"~(cell f(x: u32):
    val mut i = 0
    while i < 3 invariant g([[x]]) >= 0:
        i = i + 1)~")),
    argument_outside("a Style field", with_g("cell f(x: u32):\n    val s = Style { w: g([[x]]) }")),
    argument_outside("a UI element's attribute", with_g("cell f(x: u32):\n    Button(width: g([[x]]))")),
    argument_outside("a property line", with_g("cell f(x: u32):\n    layout:\n        width: g([[x]])")),
    out_of_bounds("a read as a callee", "\ncell f(x: u32, t: Tensor<u32, [4]>):\n    yield tensor.get(t, [[x]])(0)\n"),
    {.name = "a call that cannot bind, where the checker does not look",
     .source = with_g("cell f(x: u32):\n    x -> log([[g(500, 1)]])"),
     .message = "wrong number of arguments: expected 1, got 2"},
    {.name = "a flow that cannot bind, where the checker does not look",
     .source = with_g("cell f(x: u32):\n    x -> log([[5 -> g(1)]])"),
     .message = "wrong number of arguments for 'g': expected 1, got 2"},
};

TEST(CallContract, EveryCallIsSeenWhereverItStands) { expect_verdicts(kEveryCallSeen, declining_plugins()); }

const ProgramCase kCallbacks[] = {
    argument_outside("a callback that assigns", with_g(R"~(cell f(x: u32):
    val mut a = 0
    on_click(-> {
        a = x
    })
    yield g([[a]]))~")),
    out_of_bounds("a trailing block that assigns", R"~(
cell f(x: u32, t: Tensor<u32, [4]>):
    val mut a = 0
    foo(1) {
        a = x
    }
    yield tensor.get(t, [[a]])
)~"),
    argument_outside("a callback handed over in one branch", with_g(R"~(cell f(x: u32):
    val mut a = 0
    if x > 9:
        on_click(-> {
            a = x
        })
    yield g([[a]]))~")),
    // A callee may keep a callback and run it during a later call.
    argument_outside("a callback kept in a val and run by a later call", with_g(R"~(cell f(x: u32):
    val mut a = 0
    val handler = -> {
        a = x
    }
    a = 0
    refresh()
    yield g([[a]]))~")),
    // What a callback stores is not looked at, so nothing is known of the
    // elements after it may run.
    out_of_bounds("a trailing block that stores, handed to a built-in", R"~(
cell f(t: Tensor<u32, [2]>):
    tensor.set(t, 0, 1)
    io.println("x") {
        tensor.set(t, 0, 9)
    }
    yield t.get([[t.get(0)]])
)~"),
    {.name = "a callback that assigns nothing leaves what is known alone", .source = with_g(R"~(cell f(x: u32):
    val mut a = 0
    on_click(-> {
        io.println("clicked")
    })
    yield g(a))~")},
    {.name = "a built-in's trailing block that assigns nothing",
     .source = "\ncell f(t: Tensor<u32, [2]>):\n    tensor.set(t, 0, 1)\n    io.println(\"x\") {\n        io.println(\"y\")\n    }\n    yield t.get(t.get(0))\n"},
};

TEST(CallContract, WhatACallbackMayChangeIsUnknownWhereItMayRun) {
  expect_verdicts(kCallbacks, declining_plugins());
}

// Values are told apart by what they are, never by the text they print as:
// 2^63 / 2^32 prints through a numeral that Z3 names like the sort `Int`.
const ProgramCase kNames[] = {
    argument_outside("a parameter named like a numeral's sort",
                     with_g("cell f(Int: u32):\n    yield g([[9223372036854775808 / 4294967296]])")),
    argument_outside("a parameter named like a call's value", with_g(R"~(cell f(call0: u32, x: u32):
    val v = foo(1)
    yield g([[call0]]))~")),
    {.name = "a parameter named like a new tensor",
     .source = "\ncell f(tensor0: u32[0..3], t: Tensor<u32, [4]>):\n    val u = tensor.new(2)\n    yield t.get(tensor0)\n"},
};

TEST(CallContract, ValuesAreToldApartByWhatTheyAre) { expect_verdicts(kNames, declining_plugins()); }

}  // namespace
}  // namespace vesk::verify
