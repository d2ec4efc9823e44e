// Programs and the verifier's verdict on them: clean, or the first error
// with its message, span and counterexample notes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace vesk::verify {
namespace {

using namespace testing;

// Builds the long literals of the io.println cases: 4096 bytes passes, while 4097 and 5000 bytes
// exceed the MAX=4096 named in the message. The 4097-byte call nested under `n > 5` and `n < 3`
// sits on a path no n can take, so that case expects no error.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// The notes of a counterexample that names the parameter n (marker 0).
const std::vector<NoteCase> kNotesN = {
    {R"(n defined here \(counterexample: n = \d+\))", 0},
    {R"(n last assigned here \(counterexample: n = \d+\))", 0},
};

// Each case is one program and its expected verdict; a case without a message expects none.
// `[[...]]` marks where an error is expected, `.span` picks which marker holds the error, and a
// message with `.pattern` is written as a regular expression. Worked case: the last top-level
// `type S` is `u32[0..10]` and the cell's own alias is not the one used, so 50 fails against
// [0..10]. In the next case, g's index 5 past length 1 is never reported, because the pre-pass
// stops first at f's symbolic initializer.
const ProgramCase kCases[] = {
    // ---- calls inside the arguments of calls nobody models ----
    {.name = "a tensor access passed to a cell is still proved",
     .source = R"~(
extern cell g(x: u32): u32
cell f():
    val t = tensor.new(4)
    val y = g(tensor.get(t, [[9]]) + 1)
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true},
    {.name = "a tensor access printed is still proved",
     .source = R"~(
extern cell name_of(x: u32): String
cell f():
    val t = tensor.new(4)
    io.println(name_of(tensor.get(t, [[4]])))
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true},
    {.name = "in-bounds accesses inside arguments pass",
     .source = R"~(
extern cell g(x: u32): u32
cell f():
    val t = tensor.new(4)
    val y = g(tensor.get(t, 3))
    io.println("fine")
)~"},
    // ---- range pre-pass ----
    {.name = "pre-pass proves literals against the last top-level alias",
     .source = R"~(
type S = u32[0..100]
type S = u32[0..10]
cell f():
    type S = u32[0..100]
    [[val x: S = 50]]
)~",
     .message = "range proof failed: value may be outside [0..10]"},
    {.name = "pre-pass rejects a symbolic initializer before any body is verified",
     .source = R"~(
cell g():
    val t = tensor.new(1)
    val a = tensor.get(t, 5)
cell f(y: u32):
    [[val x: u32[0..10] = y + 1]]
)~",
     .message = "Z3 prover currently only supports integer literals (symbolic execution TBD)"},
    {.name = "pre-pass does not look into if blocks; the statement verifier proves it",
     .source = R"~(
cell f(y: u32):
    if y < 10:
        val x: u32[0..10] = y + 1
)~"},
    {.name = "bounds are inclusive and unranged vals are not examined",
     .source = R"~(
val x: u32[0..10] = 10
val z: u32 = 5
cell f():
    val y: u32[3..3] = 3
)~"},
    {.name = "top-level statements other than bodies are not verified",
     .source = R"~(
val t = tensor.new(1)
val a = tensor.get(t, 5)
val mut i = 0
while i < 3:
    i = i + 1
io.println("top")
)~"},

    // ---- statements ----
    {.name = "a val's range fails where the branch allows too much",
     .source = R"~(
cell f([[n]]: u32):
    if n > 3:
        val [[x]]: u32[0..10] = n
)~",
     .message = R"(range-annotated val may be out of bounds \(failed when n = \d+\))",
     .pattern = true,
     .span = 1,
     .notes = kNotesN},
    {.name = "a val's range holds under a tighter branch fact",
     .source = R"~(
cell f(n: u32):
    if n < 11:
        val x: u32[0..10] = n
)~"},
    {.name = "an assignment may leave the recorded range",
     .source = R"~(
cell f([[n]]: u32):
    val mut x: u32[0..10] = 0
    [[x = n]]
)~",
     .message = R"(assignment may violate range \(failed when n = \d+\))",
     .pattern = true,
     .span = 1,
     .notes = kNotesN},
    {.name = "an assignment from the known current value stays in range",
     .source = R"~(
cell f(n: u32):
    val mut x: u32[0..10] = 0
    x = x + 1
    x = x * 2
)~"},
    {.name = "after an if a merged variable is known only by its range",
     .source = R"~(
cell f(n: u32):
    val mut x: u32[0..10] = 0
    if n > 5:
        x = 1
    [[x = x + 1]]
)~",
     .message = R"(assignment may violate range \(failed when .*x_if0 = 10.*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a merged variable loses its branch values",
     .source = R"~(
cell f(n: u32):
    val mut x: u32 = 0
    if n > 5:
        x = 1
    else:
        x = 0
    val t = tensor.new(2)
    val y = tensor.get(t, [[x]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*x_if\d+ = .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "variables the branches do not assign keep their terms",
     .source = R"~(
cell f(n: u32):
    val mut x: u32 = 0
    val mut y: u32 = 0
    if n > 5:
        val z = 1
        x = 1
    val t = tensor.new(1)
    val a = tensor.get(t, y)
)~"},
    {.name = "branch facts do not survive the if",
     .source = R"~(
cell f([[n]]: u32):
    val t = tensor.new(10)
    if n < 10:
        val a = tensor.get(t, n)
    val b = tensor.get(t, [[n]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*n = \d+.*\))",
     .pattern = true,
     .span = 1,
     .notes = kNotesN},
    {.name = "the then-branch's error comes before the else-branch's",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(1)
    if n > 5:
        val a = tensor.get(t, [[2]])
    else:
        val b = tensor.get(t, 3)
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "the else-branch holds the negated condition",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(10)
    val big = n > 9
    if big:
        io.println("big")
    else:
        val a = tensor.get(t, n)
    if n < 5 && !big:
        val b = tensor.get(t, n + 5)
)~"},
    {.name = "property lines are not encoded",
     .source = R"~(
val w = 3
layout:
    width: w + 1
)~"},
    {.name = "a block's yield value is encoded",
     .source = R"~(
cell f():
    val t = tensor.new(2)
    yield tensor.get(t, [[2]])
)~",
     .message = R"(tensor access may be out of bounds( \(failed when .*\))?)",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a parameter's tensor shape gives its dims and length",
     .source = R"~(
cell f(m: Tensor<u32, [2, 3]>, e: Tensor<u32, []>):
    val a = tensor.get(m, 5)
    val b = tensor.get(e, 0)
    val c = tensor.get(m, [[6]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a val's tensor shape gives its length",
     .source = R"~(
cell f():
    val t: Tensor<u32, [4]> = tensor.new(4)
    val a = tensor.get(t, 3)
)~"},
    {.name = "a shape whose size overflows 64 bits gives no length",
     .source = R"~(
cell f(m: Tensor<u32, [4294967296, 4294967295]>, h: Tensor<u32, [4294967296, 4294967296]>):
    val a = tensor.get(m, 4294967295)
    val b = tensor.get(h, [[0]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a tensor without a shape has no known length",
     .source = R"~(
cell f(m: Tensor<u32>):
    val a = tensor.get(m, [[0]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},

    // ---- expressions ----
    {.name = "top-level vals are not bound in bodies",
     .source = R"~(
val limit = 5
cell f():
    val x = [[limit]]
)~",
     .message = "unknown identifier 'limit' in verifier"},
    {.name = "member expressions have no value",
     .source = R"~(
cell f(a: u32):
    val y = [[a.b]]
)~",
     .message = "unexpected member expression in verifier"},
    {.name = "a Boolean where an integer is needed",
     .source = R"~(
cell f(n: u32):
    val b = n > 3
    val c = [[b]] -> foo(1)
)~",
     .message = "'b' is not an int in verifier"},
    {.name = "negation has no integer encoding",
     .source = R"~(
cell f(n: u32):
    val b = n > 3
    val c = [[!b]] -> foo()
)~",
     .message = "unsupported integer expression in verifier"},
    {.name = "a member has no integer encoding",
     .source = R"~(
cell f(a: u32):
    val c = [[a.b]] -> foo()
)~",
     .message = "unsupported integer expression in verifier"},
    {.name = "a comparison where an integer is needed",
     .source = R"~(
cell f(n: u32):
    val c = [[n < 3]] -> foo()
)~",
     .message = "expected arithmetic operator"},
    {.name = "in-bounds accesses in every form",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    val a = tensor.get(t, 3)
    val b = t.get(3)
    tensor.set(t, 3, 1)
    t.set(0, 2)
    val c = t -> tensor.get(3)
    t -> tensor.set(3, 9)
    val n = t.len()
    val d = tensor.get(t, n - 1)
    val e = tensor.len(t)
    val h = -n
)~"},
    {.name = "get past the end",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    val a = tensor.get(t, [[4]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "method-form get past the end",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    val a = t.get([[4]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "set past the end",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    tensor.set(t, [[4]], 1)
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "flow-form get past the end fails at the target call",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    val a = t -> [[tensor.get(4)]]
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "flow-form set past the end fails at the target call",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    t -> [[tensor.set(4, 1)]]
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "an unknown call is a fresh constant known only to be a u32",
     .source = R"~(
cell f():
    val t = tensor.new(5)
    val c = foo(1, 2)
    val d = hwx.open("uart")
    if 0 == 0:
        val y: u32[0..4294967295] = c
        val [[z]]: u32[0..10] = c
)~",
     .message = R"(range-annotated val may be out of bounds \(failed when .*call1 = \d+.*\))",
     .pattern = true},
    {.name = "a fresh constant is never the constant of a parameter of the same name",
     .source = R"~(
extern cell read_sensor(): u32
cell f(call1: u32):
    val t = tensor.new(call1 + 1)
    val c = read_sensor()
    val a = tensor.get(t, [[c]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*call2 = \d+.*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "io.println takes 4096 bytes, and strings that are no literals",
     .source = "cell f(s: String):\n    io.println(\"" + repeat('a', 4096) + "\")\n    io.println(s)\n    val p = \"" +
               repeat('b', 4096) + "\" -> io.println()\n    val q = s -> io.println()\n"},
    {.name = "io.println rejects 4097 bytes",
     .source = "cell f():\n    io.println([[\"" + repeat('a', 4097) + "\"]])\n",
     .message = "io.println boundary check failed: string length 4097 exceeds MAX=4096"},
    {.name = "io.println rejects 5000 bytes in the flow form",
     .source = "cell f():\n    val p = [[\"" + repeat('b', 5000) + "\"]] -> io.println()\n",
     .message = "io.println boundary check failed: string length 5000 exceeds MAX=4096"},
    {.name = "io.println passes on a path that cannot be taken",
     .source = "cell f(n: u32):\n    if n > 5:\n        if n < 3:\n            io.println(\"" +
               repeat('a', 4097) + "\")\n"},
    {.name = "hardware calls need a plugin",
     .source = R"~(
cell f():
    val c = [[hw.open("uart")]]
)~",
     .message = "no Nexus plugin handled call 'hw.open'"},
    {.name = "model calls need a plugin",
     .source = R"~(
cell f():
    val m = [[ai.load_model("model.onnx")]]
)~",
     .message = "no Nexus plugin handled call 'ai.load_model'"},
    {.name = "the infer method form is a model call",
     .source = R"~(
cell f(m: Model, x: Tensor<u32>):
    val y = [[m.infer(x)]]
)~",
     .message = "no Nexus plugin handled call 'ai.infer'"},
    {.name = "a flow into a hardware call needs a plugin, at the flow's span",
     .source = R"~(
cell f(x: u32):
    val c = [[x -> hw.write_u32(1, 2)]]
)~",
     .message = "no Nexus plugin handled call 'hw.write_u32'"},
    {.name = "parameters are integers, whatever their type",
     .source = R"~(
cell f(b: bool):
    if [[b]]:
        io.println("x")
)~",
     .message = "'b' is not a bool in verifier"},
    {.name = "a flow has no Boolean encoding",
     .source = R"~(
cell f(n: u32):
    val b = n > 3
    val x = [[n -> b]]
)~",
     .message = "unsupported boolean expression in verifier"},

    // ---- messages only a program the checker rejects can reach ----
    {.name = "tensor.new arity",
     .source = "cell f():\n    val t = [[tensor.new()]]\n",
     .message = "tensor.new expects 1 arg",
     .past_checker = true},
    {.name = "tensor.len arity",
     .source = "cell f():\n    val t = tensor.new(1)\n    val n = [[tensor.len(t, 1)]]\n",
     .message = "tensor.len expects 1 arg",
     .past_checker = true},
    {.name = "tensor.get arity, before any argument is encoded",
     .source = "cell f():\n    val x = [[tensor.get(nowhere)]]\n",
     .message = "tensor.get expects 2 args",
     .past_checker = true},
    {.name = "tensor.set arity",
     .source = "cell f():\n    val t = tensor.new(1)\n    [[tensor.set(t, 0)]]\n",
     .message = "tensor.set expects 3 args",
     .past_checker = true},
    {.name = "io.println arity",
     .source = "cell f():\n    [[io.println(\"a\", \"b\")]]\n",
     .message = "io.println expects 1 arg",
     .past_checker = true},
    {.name = "flow-form get arity, at the flow's span",
     .source = "cell f():\n    val t = tensor.new(4)\n    val a = [[t -> tensor.get(1, 2)]]\n",
     .message = "tensor.get expects 2 args",
     .past_checker = true},
    {.name = "flow-form set arity, at the flow's span",
     .source = "cell f():\n    val t = tensor.new(4)\n    [[t -> tensor.set(1)]]\n",
     .message = "tensor.set expects 3 args",
     .past_checker = true},
    {.name = "arithmetic where a condition is needed",
     .source = "cell f():\n    if [[1 + 2]]:\n        io.println(\"x\")\n",
     .message = "expected boolean operator, got Add",
     .past_checker = true},
    {.name = "a literal where a condition is needed",
     .source = "cell f():\n    if [[1]]:\n        io.println(\"x\")\n",
     .message = "unsupported boolean expression in verifier",
     .past_checker = true},

    // ---- counterexamples ----
    {.name = "model constants that are no program variable give no note",
     .source = R"~(
cell f():
    val c = foo()
    if 0 == 0:
        val [[y]]: u32[0..10] = c
)~",
     .message = R"(range-annotated val may be out of bounds \(failed when call0 = \d+\))",
     .pattern = true},
};

// Indices are proved from zero up: arithmetic is over unbounded integers,
// so an index below zero is as wrong as one past the end. Values that stand
// for a u32 variable after a merge or across a loop are known to be u32s.
const ProgramCase kIndexCases[] = {
    {.name = "a negative index",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    val a = tensor.get(t, [[0 - 1]])
)~",
     .message = R"(tensor access may be out of bounds( \(failed when .*\))?)",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "a negative index in the flow form, at the target call",
     .source = R"~(
cell f():
    val t = tensor.new(4)
    t -> [[tensor.set(0 - 1, 7)]]
)~",
     .message = R"(tensor access may be out of bounds( \(failed when .*\))?)",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "the last slot of an empty tensor",
     .source = R"~(
cell f([[n]]: u32):
    val t = tensor.new(n)
    tensor.set(t, [[n - 1]], 0)
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*n = 0.*\))",
     .pattern = true,
     .span = 1,
     .notes = std::vector<NoteCase>{{R"(n defined here \(counterexample: n = 0\))", 0},
                                    {R"(n last assigned here \(counterexample: n = 0\))", 0}}},
    {.name = "a counting loop, from the invariant alone",
     .source = R"~(
cell f(v: u32):
    val t = tensor.new(8)
    val mut i = 0
    while i < 8 invariant i <= 8:
        tensor.set(t, i, v)
        i = i + 1
)~"},
    {.name = "a counting loop with an inferred invariant, in the flow form",
     .source = R"~(
cell f(v: u32):
    val t = tensor.new(8)
    val mut i = 0
    while i < 8:
        t -> tensor.set(i, v)
        i = i + 1
)~"},
    {.name = "after a countdown loop",
     .source = R"~(
cell f():
    val t = tensor.new(1)
    val mut i = 8
    while i > 0 invariant i <= 8:
        i = i - 1
    val a = tensor.get(t, i)
)~"},
    {.name = "after an if merge",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(4)
    val mut k = 0
    if n > 5:
        k = n
    if k < 4:
        val a = tensor.get(t, k)
)~"},
    {.name = "below zero is still possible after a merge",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(4)
    val mut k = 0
    if n > 5:
        k = n
    if k < 4:
        val a = tensor.get(t, [[k - 1]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*k_if\d+ = 0.*\))",
     .pattern = true,
     .notes = std::nullopt},
};

// Arithmetic is over unbounded integers, so `0 - 1` is -1 rather than a wrapped u32, and it fails
// in both the call form and the flow form. With `tensor.new(n)` and index `n - 1`, the
// counterexample is n = 0: the tensor is empty, and its "last slot" would be index -1.
TEST(Programs, IndicesAreProvedFromZero) {
  // After a merge, k is known only to be a u32. Under `k < 4`, index k fits length 4, but k - 1
  // fails with k_if = 0, which gives index -1.
  for (const ProgramCase& c : kIndexCases) {
    // The counting loops pass in the call form with a written invariant and in the flow form with
    // an inferred one: inside the body, i < 8 keeps i in 0..7, within length 8.
    SCOPED_TRACE(c.name + "\n" + c.source);
    // After the countdown, the invariant i <= 8, the exit fact that i > 0 is false, and i being a
    // u32 leave only i = 0, an index that fits length 1.
    expect_verdict(c, declining_plugins());
  }
}

// Shapes, worked: `[2, 3]` gives length 6, so index 5 passes and 6 fails, while the empty shape
// `[]` lets index 0 pass. For the overflow case, 4294967296 × 4294967295 is 2^64 − 2^32, which
// fits 64 bits, so m has a length and index 4294967295 is in range. But 4294967296 × 4294967296 is
// 2^64, which does not fit, so h has no known length and even index 0 may be out of bounds.
TEST(Programs, Verdicts) {
  // Branches, worked: after `if n > 5: x = 1`, the merged x is known only by its range [0..10], so
  // `x = x + 1` can reach 11 when x_if0 = 10. Inside `if n < 10`, index n fits length 10, but that
  // fact does not outlive the if, and the same access after it fails for some n of 10 or more.
  for (const ProgramCase& c : kCases) {
    // Trace text is cut to the first 400 characters because the io.println cases carry literals of
    // 4096, 4097 and 5000 bytes that would flood a failure report.
    SCOPED_TRACE(c.name + "\n" + c.source.substr(0, 400));
    // Calls nobody models become fresh constants numbered in order. In the case with a parameter
    // named call1, the counterexample names the read_sensor result call2, so it is never taken for
    // the parameter. A constant like call0 that stands for no program variable appears in the
    // message but gives no note.
    expect_verdict(c, declining_plugins());
  }
}

}  // namespace
}  // namespace vesk::verify
