// The verifier proves the program that runs: a plain call binds its named
// arguments by name, as the checker does (method and flow forms keep written
// order).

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

}  // namespace
}  // namespace vesk::verify
