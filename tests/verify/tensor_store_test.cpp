// What a tensor store changes: later reads on the same path see the stored
// value, of the same tensor however it is named; calls, branches and loops
// that store leave the elements unknown, keeping only what held of every
// value that may have been stored.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fixture.h"

namespace vesk::verify {
namespace {

using namespace testing;

// Under a guard that element 1 is a valid index, a store of `stored` to
// element `at`; then element 1 is used as an index.
std::string fact_across_store(std::string_view at, std::string_view stored) {
  return R"~(
cell f(t: Tensor<u32>):
    if tensor.len(t) > 1:
        if tensor.get(t, 1) < tensor.len(t):
            tensor.set(t, )~" + std::string(at) + ", " + std::string(stored) + R"~()
            val k = tensor.get(t, [[tensor.get(t, 1)]])
)~";
}

// Element 0 is stored as `value` (on the path `store` leads to), then read
// and used as an index under the guard that it is below the length: only
// its lower bound is left to prove.
std::string stored_then_guarded(std::string_view cell_params, std::string_view store) {
  return "\ncell f(" + std::string(cell_params) + R"~():
    if tensor.len(t) > 0:
)~" + std::string(store) + R"~(
        val e = tensor.get(t, 0)
        if e < tensor.len(t):
            tensor.get(t, [[e]])
)~";
}

// Under the guard that element 0 of t is a valid index, the lines `between`
// (indented for the guard's body), then element 0 is used as an index.
std::string guarded_element(std::string_view params, std::string_view between) {
  return "\ncell f(" + std::string(params) + R"~():
    if tensor.len(t) > 0:
        if tensor.get(t, 0) < tensor.len(t):
)~" + std::string(between) + R"~(
            val k = tensor.get(t, [[tensor.get(t, 0)]])
)~";
}

// A loop whose pass runs `first`, reads element 0 and uses it as an index
// under a guard of its upper bound, then stores -1 there for the next pass.
std::string negative_in_a_later_pass(std::string_view first) {
  return R"~(
cell f(t: Tensor<u32>, n: u32):
    val mut i: u32 = 0
    while i < n invariant i <= n:
        if tensor.len(t) > 1:
)~" + std::string(first) + R"~(            val e = tensor.get(t, 0)
            if e < tensor.len(t):
                tensor.get(t, [[e]])
            tensor.set(t, 0, 0 - 1)
        i = i + 1
)~";
}

// Element 0 of t is stored as `first`, then 64 values at an index that may
// be 0 (as many stores as a read looks through), then element 0 is used as
// an index under the guard of its upper bound.
std::string buried_store(std::string_view first) {
  std::string text = "\ncell f(t: Tensor<u32>, i: u32):\n    if tensor.len(t) > 0:\n        if i < tensor.len(t):\n";
  text += "            tensor.set(t, 0, " + std::string(first) + ")\n";
  for (int k = 0; k < 64; ++k) text += "            tensor.set(t, i, 7)\n";
  return text + R"~(            val e = tensor.get(t, 0)
            if e < tensor.len(t):
                tensor.get(t, [[e]])
)~";
}

// Element j of t read back after a store of 0 to element i, and used as an
// index; `guard` is the condition it is used under.
std::string read_back(std::string_view guard) {
  return R"~(
cell f(t: Tensor<u32>, i: u32, j: u32):
    if i < tensor.len(t):
        if j < tensor.len(t):
            tensor.set(t, i, 0)
            if )~" + std::string(guard) + R"~(:
                val k = tensor.get(t, [[tensor.get(t, j)]])
)~";
}

// A histogram of `vals` counted into `bins`, then `after`.
std::string histogram(std::string_view after) {
  return R"~(
cell f(bins: Tensor<u32>, vals: Tensor<u32>, u: Tensor<u32, [1]>):
    val mut i: u32 = 0
    while i < tensor.len(vals):
        val v = tensor.get(vals, i)
        if v < tensor.len(bins):
            val c = tensor.get(bins, v)
            tensor.set(bins, v, c + 1)
        i = i + 1
)~" + std::string(after);
}

// Two nested loops read element 0 and use the sum of the two reads as an
// index where both exceed the u32 range; the inner one then stores `stored`
// there. Each loop alone keeps the upper bound of the elements only where
// `stored` does.
std::string nested_reads(std::string_view stored) {
  return R"~(
cell f(t: Tensor<u32, [1]>, n: u32):
    val mut i: u32 = 0
    while i < n invariant i <= n:
        val a = tensor.get(t, 0)
        val mut j: u32 = 0
        while j < n invariant j <= n:
            val b = tensor.get(t, 0)
            if a > 4294967295 && b > 4294967295:
                tensor.get(t, [[a + b]])
            tensor.set(t, 0, )~" + std::string(stored) + R"~()
            j = j + 1
        i = i + 1
)~";
}

// Each of these indexes out of bounds on some run.
const ProgramCase kUnsound[] = {
    out_of_bounds("a read after a store to the element a guard spoke of", R"~(
cell f(t: Tensor<u32>):
    if tensor.len(t) > 0:
        if tensor.get(t, 0) == 0:
            tensor.set(t, 0, 5)
            val k = tensor.get(t, [[tensor.get(t, 0)]])
)~"),
    out_of_bounds("a store of a large value at a computed index", R"~(
cell f(t: Tensor<u32>, i: u32):
    if i < tensor.len(t):
        val a = tensor.get(t, i)
        if a < tensor.len(t):
            tensor.set(t, i, 4000000000)
            val k = tensor.get(t, [[tensor.get(t, i)]])
)~"),
    out_of_bounds("a call of a cell that stores into the tensor it is given", R"~(
cell g(u: Tensor<u32>):
    if tensor.len(u) > 0:
        tensor.set(u, 0, 4000000000)

cell f(t: Tensor<u32>):
    if tensor.len(t) > 3:
        if tensor.get(t, 0) < tensor.len(t):
            g(t)
            val k = tensor.get(t, [[tensor.get(t, 0)]])
)~"),
    out_of_bounds("a store to the element the fact was about", fact_across_store("1", "7")),
    out_of_bounds("a store inside a branch",
                  guarded_element("t: Tensor<u32>, n: u32", R"~(            if n > 3:
                tensor.set(t, 0, 4000000000))~")),
    out_of_bounds("a store through another name of the same tensor",
                  guarded_element("t: Tensor<u32>", R"~(            val u = t
            tensor.set(u, 0, 4000000000))~")),
    out_of_bounds("a store into a parameter that may be the same tensor as another",
                  guarded_element("t: Tensor<u32>, u: Tensor<u32, [1]>", R"~(            tensor.set(u, 0, 4000000000))~")),
    out_of_bounds("a store in the flow form",
                  guarded_element("t: Tensor<u32>", R"~(            t -> tensor.set(0, 4000000000))~")),
    out_of_bounds("a store in the method form",
                  guarded_element("t: Tensor<u32>", R"~(            t.set(0, 4000000000))~")),
    out_of_bounds("a store in a loop that an unwritten invariant does not keep",
                  guarded_element("t: Tensor<u32>, n: u32", R"~(            val mut i: u32 = 0
            while i < n:
                tensor.set(t, 0, 4000000000)
                i = i + 1)~")),
    out_of_bounds("a tensor a call returned after another was made may be that one", R"~(
cell pick(x: Tensor<u32>):
    yield x

cell f(t: Tensor<u32>):
    val u = tensor.new(4)
    val w = pick(u)
    tensor.set(u, 0, 0)
    if tensor.len(w) > 0:
        tensor.set(w, 0, 9)
        val k = tensor.get(u, [[tensor.get(u, 0)]])
)~"),
    // A stored value is what it is: no u32 bound of its own.
    out_of_bounds("a stored negative value read back",
                  stored_then_guarded("t: Tensor<u32>", "        tensor.set(t, 0, 0 - 5)")),
    // Nor once forgotten: the elements keep only what held of every store.
    out_of_bounds("a negative value stored in a branch, forgotten at the merge",
                  stored_then_guarded("t: Tensor<u32>, n: u32", R"~(        if n > 3:
            tensor.set(t, 0, 0 - 5))~")),
    out_of_bounds("a negative value stored in a loop, forgotten after it",
                  stored_then_guarded("t: Tensor<u32>, n: u32", R"~(        val mut i: u32 = 0
        while i < n:
            tensor.set(t, 0, 0 - 5)
            i = i + 1)~")),
    out_of_bounds("a negative value stored before a call, forgotten at the call",
                  stored_then_guarded("t: Tensor<u32>, u: Tensor<u32>", R"~(        tensor.set(t, 0, 0 - 5)
        touch(u))~")),
    // A later pass finds what an earlier one stored, however the pass used
    // the bound it assumed of the elements it started from.
    out_of_bounds("a later pass reads a negative value as an index", negative_in_a_later_pass("")),
    out_of_bounds("a later pass copies a negative value out of the loop", R"~(
cell f(t: Tensor<u32>, n: u32):
    val mut i: u32 = 0
    val mut m: u32 = 0
    while i < n:
        if tensor.len(t) > 0:
            m = tensor.get(t, 0)
            tensor.set(t, 0, 0 - 1)
        i = i + 1
    if m < tensor.len(t):
        tensor.get(t, [[m]])
)~"),
    out_of_bounds("a later pass reads a negative value after a merge that stored",
                  negative_in_a_later_pass(R"~(            if n > 5:
                tensor.set(t, 1, 7)
)~")),
    out_of_bounds("a negative value stored before as many stores as a read looks through",
                  buried_store("0 - 5")),
    out_of_bounds("a stored value read back at an index that may differ", read_back("j < i + 1")),
    out_of_bounds("nested loops, each relying on the other's bound of the elements", nested_reads("b + 1")),
    out_of_bounds("an element counted past the u32 range",
                  histogram(R"~(    if tensor.len(bins) > 0:
        val e = tensor.get(bins, 0)
        if e > 4294967294:
            tensor.get(u, [[e - 4294967295]])
)~")),
};

// An element no store wrote is a u32 wherever it is read, also where only a
// path fact names it: no counterexample may make it -1 or 2^32.
const ProgramCase kElementsNamedByFacts[] = {
    {.name = "an element equal to an index less one",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, x: u32):
    if x - 1 == t.get(2):
        if x < 4:
            t.get(x - 1)
)~"},
    {.name = "an element below a length",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, u: Tensor<u32>):
    val k = tensor.get(t, 0)
    if k < tensor.len(u):
        if tensor.len(u) <= 4:
            tensor.get(t, tensor.len(u) - 1)
)~"},
    {.name = "an element in a sum",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, u: Tensor<u32, [4]>, d: u32):
    if d + tensor.get(t, 0) == 3:
        tensor.get(u, d)
)~"},
    {.name = "an element past the u32 range",
     .source = R"~(
cell f(t: Tensor<u32, [2]>):
    if tensor.get(t, 1) > 4294967295:
        tensor.get(t, 9)
)~"},
    {.name = "an element after a call forgot the contents",
     .source = R"~(
cell g(u: Tensor<u32, [4]>):
    yield 0
cell f(t: Tensor<u32, [4]>, x: u32):
    g(t)
    if x - 1 == t.get(2):
        if x < 4:
            t.get(x - 1)
)~"},
    // d = 4 with t[0] = 1.
    out_of_bounds("a real fault beside such a fact", R"~(
cell f(t: Tensor<u32, [4]>, u: Tensor<u32, [4]>, d: u32):
    if d + tensor.get(t, 0) == 5:
        tensor.get(u, [[d]])
)~"),
    // The first pass rests on t[2] >= 0; it stores -1 there, so on the
    // second pass x = 0 reads t[-1].
    out_of_bounds("a later pass that breaks the bound a proof rested on", R"~(
cell f(t: Tensor<u32, [4]>, x: u32, n: u32):
    val mut i = 0
    while i < n invariant i <= n:
        if x - 1 == t.get(2):
            if x < 4:
                t.get([[x - 1]])
        tensor.set(t, 2, 0 - 1)
        i = i + 1
)~"),
    {.name = "a later pass that keeps it",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, x: u32, n: u32):
    val mut i = 0
    while i < n invariant i <= n:
        if x - 1 == t.get(2):
            if x < 4:
                t.get(x - 1)
        tensor.set(t, 2, 5)
        i = i + 1
)~"},
};

TEST(TensorStores, AnUnwrittenElementKeepsItsBoundsInEveryCounterexample) {
  expect_verdicts(kElementsNamedByFacts, declining_plugins());
}

TEST(TensorStores, ReadsSeeTheStoresThatMayHaveHappened) {
  for (const ProgramCase& c : kUnsound) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

// Stores that leave these facts standing.
const ProgramCase kSound[] = {
    {.name = "the stored value is read back",
     .source = R"~(
cell f(t: Tensor<u32>):
    if tensor.len(t) > 2:
        tensor.set(t, 0, 2)
        val k = tensor.get(t, tensor.get(t, 0))
)~"},
    {.name = "a fact about another element", .source = fact_across_store("0", "7")},
    {.name = "a fact about an element at another index term that differs",
     .source = R"~(
cell f(t: Tensor<u32>, i: u32):
    if i < tensor.len(t):
        if i > 0:
            if tensor.get(t, 0) < tensor.len(t):
                tensor.set(t, i, 4000000000)
                val k = tensor.get(t, tensor.get(t, 0))
)~"},
    {.name = "a store into a new tensor beside a parameter",
     .source = guarded_element("t: Tensor<u32>", R"~(            val u = tensor.new(4)
            tensor.set(u, 0, 4000000000))~")},
    {.name = "a store into a parameter beside a new tensor, and into a tensor a call returned before it",
     .source = R"~(
cell pick(x: Tensor<u32>):
    yield x

cell f(t: Tensor<u32>):
    val w = pick(t)
    val u = tensor.new(4)
    tensor.set(u, 0, 3)
    if tensor.len(t) > 0:
        if tensor.len(w) > 0:
            tensor.set(t, 0, 4000000000)
            tensor.set(w, 0, 4000000000)
            val k = tensor.get(u, tensor.get(u, 0))
)~"},
    {.name = "a store of a non-negative value in a branch keeps the lower bound",
     .source = stored_then_guarded("t: Tensor<u32>, n: u32", R"~(        if n > 3:
            tensor.set(t, 0, n - 3))~")},
    {.name = "a branch that only reads changes nothing",
     .source = guarded_element("t: Tensor<u32>, n: u32", R"~(            if n > 3:
                val a = tensor.get(t, 0))~")},
    {.name = "a loop that only reads changes nothing",
     .source = guarded_element("t: Tensor<u32>, n: u32", R"~(            val mut i: u32 = 0
            while i < n:
                val a = tensor.get(t, 0)
                i = i + 1)~")},
    {.name = "a value stored before as many stores as a read looks through", .source = buried_store("7")},
    {.name = "a stored value read back at an index equal to the stored one", .source = read_back("i == j")},
    {.name = "a store into a new tensor beside another",
     .source = R"~(
cell f(t: Tensor<u32>):
    val u = tensor.new(4)
    val w = tensor.new(4)
    tensor.set(u, 0, 3)
    tensor.set(w, 0, 4000000000)
    val k = tensor.get(u, tensor.get(u, 0))
)~"},
    {.name = "nested loops that store what they read", .source = nested_reads("b")},
    // A read that may be a stored value or an unwritten element: the
    // element is a u32 where the read's definition is asked, too.
    {.name = "a read at a store's index that may differ, in the flow form",
     .source = R"~(
cell f(t: Tensor<u32, [4]>):
    if t.get(2) <= 3:
        tensor.set(t, tensor.len(t) - 1, tensor.len(t))
        val v = t -> tensor.get(t.get(2))
)~"},
    {.name = "a read of a read at a store's index that may differ",
     .source = R"~(
cell f(t: Tensor<u32, [4]>, x: u32):
    t.set(2, x - 1)
    if t.get(t.len() - 1) <= 0:
        t.set(t.get(t.len() - 1), 1)
)~"},
    {.name = "a histogram", .source = histogram("")},
    {.name = "an element of the histogram used as an index under a guard",
     .source = histogram(R"~(    if tensor.len(bins) > 0:
        val e = tensor.get(bins, 0)
        if e < tensor.len(u):
            tensor.get(u, e)
)~")},
    {.name = "a loop whose invariant keeps an element",
     .source = R"~(
cell f(t: Tensor<u32>):
    if tensor.len(t) > 1:
        tensor.set(t, 0, 0)
        val mut i: u32 = 1
        while i < tensor.len(t) invariant i > 0 && tensor.get(t, 0) == 0:
            tensor.set(t, i, 4000000000)
            i = i + 1
        val k = tensor.get(t, tensor.get(t, 0))
)~"},
};

TEST(TensorStores, FactsThatStoresLeaveStandingKeepProving) {
  for (const ProgramCase& c : kSound) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, declining_plugins());
  }
}

}  // namespace
}  // namespace vesk::verify
