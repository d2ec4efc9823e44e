// Whole programs of the kind people write, which must verify clean.

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace vesk::verify {
namespace {

using namespace testing;

// Each program sets only a name and a source, with no expected message, as the cases that must
// verify do in the other suites; together they cover type aliases, top-level vals, flows, layout
// and render blocks, io.println and loops with and without invariants.
const ProgramCase kPrograms[] = {
    {.name = "sensor readings",
     .source = R"~(
type Reading = u32[0..1023]

val threshold: Reading = 900

cell average(samples: Tensor<u32, [16]>):
    val mut sum: u32 = 0
    val mut i = 0
    while i < 16:
        sum = sum + tensor.get(samples, i)
        i = i + 1
    yield sum / 16

cell clamp(v: u32):
    val mut out: u32[0..1023] = 0
    if v > 1023:
        out = 1023
    else:
        out = v
    yield out

cell alarm(samples: Tensor<u32, [16]>, flags: Tensor<u32, [16]>, limit: u32):
    val mut i = 0
    while i < 16:
        if tensor.get(samples, i) > limit:
            tensor.set(flags, i, 1)
        else:
            tensor.set(flags, i, 0)
        i = i + 1
    if tensor.get(flags, 15) == 1:
        io.println("sensor alarm")
)~"},
    {.name = "ring buffer with a flow",
     .source = R"~(
cell push(ring: Tensor<u32, [32]>, head: u32, value: u32):
    if head < 32:
        ring -> tensor.set(head, value)
    val mut next: u32[0..31] = 0
    if head < 31:
        next = head + 1
    yield next

cell drain(ring: Tensor<u32, [32]>, count: u32):
    val mut taken = 0
    while taken < count && taken < 32:
        val v = ring -> tensor.get(taken)
        io.println("value")
        taken = taken + 1
    yield taken

samples ->:
    val buf = tensor.new(8)
    buf -> tensor.set(7, 0)
    val first = buf -> tensor.get(0)
)~"},
    {.name = "a screen and its render",
     .source = R"~(
val title = "Dashboard"

layout:
    width: 1280
    height: 720
    val tiles = tensor.new(6)
    tiles -> tensor.set(5, 1)

render:
    val frame = tensor.new(3)
    val mut i = 0
    while i < 3 invariant i <= 3:
        tensor.set(frame, i, i * 2)
        i = i + 1
    io.println("frame ready")
)~"},
};

// One test runs all the programs, so a failure in one still lets the rest run, each reported under
// its own trace.
TEST(WholePrograms, VerifyClean) {
  for (const ProgramCase& c : kPrograms) {
    // The trace carries only the case's name, not its source as the other suites add, so a failure
    // points to the program by its name.
    SCOPED_TRACE(c.name);
    // The same declining plugins as the other suites are passed here.
    expect_verdict(c, declining_plugins());
  }
}

}  // namespace
}  // namespace vesk::verify
