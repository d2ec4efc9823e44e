// A range belongs to its declaration. A layout or render nested in a body
// shares the body's environment, but a range declared inside it ends with a
// later declaration of the same name: the merge after an `if`, a loop's pass
// start and later assignments no longer assume it. A range written through
// an alias is the range the checker resolved, and is proved as a literal one.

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

const char* const kAssignmentOutsideRange = R"(assignment may violate range \(failed when .*\))";
const char* const kValOutsideRange = R"(range-annotated val may be out of bounds \(failed when .*\))";

// `body` (indented for a cell body) in a cell over x, after `aliases`.
std::string with_aliases(std::string_view aliases, std::string_view body) {
  return std::string(aliases) + "\ncell f(x: u32, t: Tensor<u32, [4]>):\n" + std::string(body) + "\n";
}

ProgramCase breaks_range(std::string name, std::string source, const char* message) {
  return {.name = std::move(name), .source = std::move(source), .message = message, .pattern = true,
          .notes = std::nullopt};
}

const ProgramCase kAliasRanges[] = {
    // With x = 5, a is 5.
    breaks_range("an assignment to a val of an alias range",
                 with_aliases("type R = u32[0..3]", "    val mut a: R = 0\n    [[a = x]]"),
                 kAssignmentOutsideRange),
    // With x = 200, p is 200.
    breaks_range("a val of an alias range in a branch",
                 with_aliases("type Pct = u32[0..100]", "    if x > 3:\n        val [[p]]: Pct = x"),
                 kValOutsideRange),
    breaks_range("an alias of an alias",
                 with_aliases("type R = u32[0..3]\ntype S = R", "    val mut a: S = 0\n    [[a = x]]"),
                 kAssignmentOutsideRange),
    breaks_range("an alias declared in an earlier body",
                 "cell e():\n    type Q = u32[0..3]\n" +
                     with_aliases("", "    val mut a: Q = 0\n    [[a = x + 1]]"),
                 kAssignmentOutsideRange),
    breaks_range("the later of two aliases of one name",
                 with_aliases("type R = u32[0..9]", "    val mut a: R = 0\n    if x < 9:\n        [[a = x + 1]]") +
                     "type R = u32[0..3]\n",
                 kAssignmentOutsideRange),
    // In a loop the range is assumed at each pass's start: with x = 9 the
    // index reaches 4.
    out_of_bounds("an alias range assumed across a loop", with_aliases("type R = u32[0..4]", R"~(
    val mut a: R = 0
    while a < x && a < 4 invariant a <= 4:
        a = a + 1
    t.get([[a]]))~")),
};

const ProgramCase kAliasRangesHold[] = {
    // A parameter of a refined alias is within both bounds; so is any value
    // the checker lets a val of it take.
    {.name = "an alias refined again",
     .source = with_aliases("type A = u32[0..9]\ncell g(p: A[1..2]):\n    if p > 0:\n        val z: A[1..2] = p",
                            "    yield 0")},
    {.name = "a guarded assignment",
     .source = with_aliases("type R = u32[0..3]", "    val mut a: R = 0\n    if x <= 3:\n        a = x")},
    {.name = "the later of two aliases of one name",
     .source = with_aliases("type R = u32[0..3]", "    val mut a: R = 0\n    a = 9") + "type R = u32[0..9]\n"},
    {.name = "a merged alias range is an index",
     .source = with_aliases("type R = u32[0..3]", R"~(
    val mut a: R = 0
    if x > 5:
        a = 3
    t.get(a))~")},
    {.name = "an alias range kept across a loop's passes",
     .source = with_aliases("type R = u32[0..3]", R"~(
    val mut a: R = 0
    val mut k = 0
    while k < x invariant k <= x:
        t.get(a)
        if a < 3:
            a = a + 1
        k = k + 1)~")},
};

TEST(DeclarationRanges, AliasRangesAreProvedAsLiteralOnes) {
  expect_verdicts(kAliasRanges, declining_plugins());
  expect_verdicts(kAliasRangesHold, declining_plugins());
}

}  // namespace
}  // namespace vesk::verify
