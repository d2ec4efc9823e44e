// A range belongs to its declaration. A layout or render nested in a body
// shares the body's environment, but a range declared inside it ends with a
// later declaration of the same name: the merge after an `if`, a loop's pass
// start and later assignments no longer assume it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fixture.h"

namespace vesk::verify {
namespace {

using namespace testing;

// A nested `block` (layout or render) declares `a` within 0..1, then `rest`
// (indented for the cell body) follows it.
std::string after_nested(std::string_view block, std::string_view rest) {
  return R"~(
cell f(t: Tensor<u32, [2]>, x: u32):
    )~" + std::string(block) + R"~(:
        val mut a: u32[0..1] = 0
)~" + std::string(rest) + "\n";
}

constexpr std::string_view kMergeThenRead = R"~(    val mut a: u32 = 3
    if x > 5:
        a = 0
    t.get([[a]]))~";

const ProgramCase kCases[] = {
    // With x = 0, a is still 3 at the read.
    out_of_bounds("the merge after an if, after a layout", after_nested("layout", kMergeThenRead)),
    out_of_bounds("the merge after an if, after a render", after_nested("render", kMergeThenRead)),
    out_of_bounds("a loop's pass start", after_nested("layout", R"~(    val mut a: u32 = 3
    val mut k: u32 = 0
    while k < x invariant k <= x:
        t.get([[a]])
        a = 0
        k = k + 1)~")),
    {.name = "a later declaration takes values outside the layout's range",
     .source = after_nested("layout", "    val mut a: u32 = 1\n    a = 3")},
    {.name = "what the layout stored is still known after it",
     .source = R"~(
cell f(t: Tensor<u32, [2]>):
    layout:
        tensor.set(t, 0, 1)
    t.get(t.get(0))
)~"},
    {.name = "inside the layout the range still holds",
     .source = R"~(
cell f(x: u32):
    layout:
        val mut a: u32[0..1] = 0
        [[a = x]]
)~",
     .message = R"(assignment may violate range \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
};

TEST(DeclarationRanges, EndWithALaterDeclaration) {
  for (const ProgramCase& c : kCases) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

}  // namespace
}  // namespace vesk::verify
