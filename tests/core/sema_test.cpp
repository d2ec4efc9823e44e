/*
 * Drives the semantic checker over small programs and compares its first error, message and span
 * together, with what each table row expects, or requires a clean check. The rows are grouped by
 * topic: declarations and scopes, statements, cells, expressions, calls, assignability and flows.
 * The capability tests check a program clean, then read the checker's graph of tensor uses (nodes,
 * edges and the id counter) directly. Further tests tie call_signatures to the checker's own table
 * and fix the report text. The last group feeds deep or wide programs whose cost must grow only
 * with their size.
 */
#include "core/sema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/panic.h"
#include "base/report.h"
#include "parse/parser.h"
#include "support/marked.h"

namespace vesk::core {
namespace {

using vesk::testing::mark;
using vesk::testing::Markers;

// A parsed program with the checker that checked it; the tree outlives the
// check because the checker's results point into nothing but its own state.
struct Checked {
  // The tree that was checked; CallSignatures walks it again afterwards, so it is returned
  // together with the checker.
  parse::Module module;
  // The checker after the run, whose state (signatures, capability graph, id counter) tests read
  // directly.
  Checker checker;
  // The first semantic error; empty both when the program checked clean and when it did not parse.
  std::optional<SemanticError> error;
};

// A parse failure is reported through ADD_FAILURE, not as a semantic error, so a malformed test
// source fails loudly instead of looking like a clean program to callers that only look at the
// error.
Checked check_text(std::string_view text) {
  auto module = parse::parse_source(text);
  if (!module) {
    ADD_FAILURE() << "does not parse: " << module.error().message() << "\n" << text;
    return {{}, checker_new(), std::nullopt};
  }
  // The module is moved into the result first and checked where it lies, so the tree a test walks
  // later is the same object the checker saw.
  Checked out{std::move(*module), checker_new(), std::nullopt};
  if (auto r = check_module(out.checker, out.module); !r) out.error = r.error();
  return out;
}

struct Case {
  std::string_view name;
  // The program; when an error is expected, the region marked «like this» is its span.
  std::string_view source;
  std::string_view message = {};  // empty: the program checks clean
};

// Strips the markers, checks the stripped text and compares against the row; the expected span is
// the marked region's place in the stripped text, so the markers themselves never shift it.
void run(const Case& c) {
  auto m = mark(c.source, Markers::kGuillemets);
  auto result = check_text(m.text);
  if (c.message.empty()) {
    // Google Test evaluates the streamed text only when the expectation fails, which is exactly
    // when an error exists, so the dereference is reached only with a value.
    EXPECT_FALSE(result.error) << c.name << ": " << *result.error << "\n" << m.text;
  } else {
    // ASSERT returns from run alone, so a missing error ends this row and the calling loop goes on
    // to the next one.
    ASSERT_TRUE(result.error) << c.name << ": no error\n" << m.text;
    // Message and span are compared in one equality, so the right text at the wrong place fails
    // too; in the row with "val «x» = 2" the span must cover just the second x.
    EXPECT_EQ(*result.error, (SemanticError{std::string(c.message), m.span()})) << c.name << "\n"
                                                                              << m.text;
  }
}

// Declaration rows: a parameter may hide a module value, but a val may not hide a parameter, a
// module value or an import, and the error names the existing binding's type. Sibling blocks may
// reuse a name because each block's scope ends with it, and module imports are bound before any
// val, even one written above them.
TEST(CheckDeclarations, FirstErrorOrClean) {
  // Rows also fix error order: a val's value is checked before its annotation, and pass 1 errors
  // (alias and signature types) come before pass 2 errors. Nested cells, flows and externs are
  // rejected with the whole enclosing block body as span. A val cannot refer to itself, and an
  // alias named u32 never replaces the built-in.
  const Case cases[] = {
      {.name = "empty module", .source = ""},
      {.name = "val redefined at module level",
       .source = "val x = 1\nval «x» = 2\n",
       .message = "val 'x' already defined as u32[1..1]"},
      {.name = "repeated parameter",
       .source = "cell f(a: u32, «a»: u32):\n    yield a\n",
       .message = "val 'a' already defined in this scope"},
      {.name = "parameter may shadow a module value",
       .source = "val a = 1\ncell f(a: bool):\n    yield a\n"},
      {.name = "val may not shadow a parameter",
       .source = "cell f(a: u32):\n    val «a» = 2\n",
       .message = "val 'a' already defined as u32"},
      {.name = "val in a block may not shadow a module value",
       .source = "val a = 1\nlayout:\n    val «a» = 2\n",
       .message = "val 'a' already defined as u32[1..1]"},
      {.name = "sibling blocks reuse a name",
       .source = "layout:\n    val a = 1\nlayout:\n    val a = 2\n"},
      {.name = "val may not shadow an import",
       .source = "import a::b\nval «b» = 1\n",
       .message = "val 'b' already defined as <module:b>"},
      {.name = "a module import binds before any val",
       .source = "val «b» = 1\nimport a::b\n",
       .message = "val 'b' already defined as <module:b>"},
      {.name = "import in a block binds over an outer name",
       .source = "val b = 1\nlayout:\n    import x::b\n    val c: u32 = «b»\n",
       .message = "type mismatch: expected u32, got <module:b>"},
      {.name = "a val cannot refer to itself",
       .source = "val x = «x» + 1\n",
       .message = "unknown identifier 'x'"},
      {.name = "annotation checked after the value",
       .source = "val x: u32[«n»..2] = 1\n",
       .message = "range lower-bound must be a constant integer"},
      {.name = "value error before annotation error",
       .source = "val x: u32[n..2] = «q»\n",
       .message = "unknown identifier 'q'"},
      {.name = "val takes its written type",
       .source = "val x: u32 = 5\nval y: bool = «x»\n",
       .message = "type mismatch: expected bool, got u32"},
      {.name = "alias named like a built-in is never used",
       .source = "type u32 = bool\nval x: u32 = 5\nval y: bool = «x»\n",
       .message = "type mismatch: expected bool, got u32"},
      {.name = "pass 1 errors come before pass 2 errors",
       .source = "val a = zz\ntype T = u32[«q»..1]\n",
       .message = "range lower-bound must be a constant integer"},
      {.name = "property value is checked, its name is not",
       .source = "title: 5\ncolor: «zz»\n",
       .message = "unknown identifier 'zz'"},
      {.name = "inline render body",
       .source = "render: «zz»\n",
       .message = "unknown identifier 'zz'"},
      {.name = "flow statement body has its own scope",
       .source = "val t = 1\npipe ->:\n    val «t» = 2\n",
       .message = "val 't' already defined as u32[1..1]"},
      {.name = "flow statement body scope ends with it",
       .source = "pipe ~>:\n    val t = 2\nval u = «t»\n",
       .message = "unknown identifier 't'"},
      {.name = "nested cell",
       .source = "layout:\n«    val x = 1\n    cell g():\n        yield 1\n»val y = 2\n",
       .message = "nested cell/flow blocks are not supported (yet)"},
      {.name = "nested flow",
       .source = "render:\n«    app ->:\n        io.println(\"x\")\n»",
       .message = "nested cell/flow blocks are not supported (yet)"},
      {.name = "nested cell in an if block",
       .source = "if 1 < 2:\n«    cell g():\n        yield 1\n»",
       .message = "nested cell/flow blocks are not supported (yet)"},
      {.name = "nested extern",
       .source = "layout:\n«    extern cell f(): u32\n»",
       .message = "extern cell declarations are only allowed at top-level"},
  };
  for (const auto& c : cases) run(c);
}

// Statement rows: an unannotated mutable val takes its literal's exact range, so after "val mut n
// = 0" the literal 5 is outside 0..0, while a computed value such as n + 1 is not range-checked
// here. Assignment needs a mutable binding, and immutability is reported before the assigned value
// is checked.
TEST(CheckStatements, FirstErrorOrClean) {
  // The hiding rows show that mutability follows the outer name while the expected type follows
  // the hiding parameter: n: bool may be given a comparison but not 5. Conditions and invariants
  // must be plain bool, so refined bools fail, and an alias declared in a block stays visible,
  // replacing a top-level one, after the block ends.
  const Case cases[] = {
      {.name = "assign to a mutable u32", .source = "val mut n: u32 = 0\nn = 5\n"},
      {.name = "unannotated mutable takes the literal's range",
       .source = "val mut n = 0\nn = «5»\n",
       .message = "literal 5 is outside required range 0..0"},
      {.name = "computed assignment is left to the verifier",
       .source = "val mut n = 0\nn = n + 1\n"},
      {.name = "assign to an immutable val",
       .source = "val n: u32 = 0\n«n» = 5\n",
       .message = "cannot assign to immutable val 'n'"},
      {.name = "immutability before the value",
       .source = "val n = 1\n«n» = zz\n",
       .message = "cannot assign to immutable val 'n'"},
      {.name = "assign to an unknown name",
       .source = "«m» = 5\n",
       .message = "unknown identifier 'm'"},
      {.name = "assigned value is checked",
       .source = "val mut n: u32 = 0\nn = «zz»\n",
       .message = "unknown identifier 'zz'"},
      {.name = "mutable parameter", .source = "cell f(n: mut u32):\n    n = 5\n"},
      {.name = "immutable parameter",
       .source = "cell f(n: u32):\n    «n» = 5\n",
       .message = "cannot assign to immutable val 'n'"},
      {.name = "an outer mutable name lets a hiding parameter be assigned",
       .source = "val mut n: u32 = 0\ncell f(n: bool):\n    n = 1 < 2\n"},
      {.name = "the hiding parameter's type is the expected one",
       .source = "val mut n: u32 = 0\ncell f(n: bool):\n    n = «5»\n",
       .message = "type mismatch: expected bool, got u32[5..5]"},
      {.name = "refined bool condition",
       .source = "cell f(b: bool[0..1]):\n    if «b»:\n        io.println(\"x\")\n",
       .message = "if condition must be bool, got bool[0..1]"},
      {.name = "if with else",
       .source = "val a = 1\nif a < 2:\n    io.println(\"x\")\nelse:\n    io.println(\"y\")\n"},
      {.name = "else block is checked",
       .source = "if 1 < 2:\n    val x = 1\nelse:\n    val y = «q»\n",
       .message = "unknown identifier 'q'"},
      {.name = "then block scope does not reach else",
       .source = "if 1 < 2:\n    val x = 1\nelse:\n    val y = «x»\n",
       .message = "unknown identifier 'x'"},
      {.name = "while condition",
       .source = "val mut i = 0\nwhile «i»:\n    i = i + 1\n",
       .message = "while condition must be bool, got u32[0..0]"},
      {.name = "while invariant",
       .source = "val mut i = 0\nwhile i < 10 invariant «i»:\n    i = i + 1\n",
       .message = "while invariant must be bool, got u32[0..0]"},
      {.name = "while with invariant",
       .source = "val mut i: u32 = 0\nwhile i < 10 invariant i <= 10:\n    i = i + 1\n"},
      {.name = "while body",
       .source = "val mut i: u32 = 0\nwhile i < 10:\n    i = «j»\n",
       .message = "unknown identifier 'j'"},
      {.name = "alias declared in a block stays",
       .source = "layout:\n    type T = u32[0..3]\nval x: T = «4»\n",
       .message = "literal 4 is outside required range 0..3"},
      {.name = "alias in a block replaces a top-level one",
       .source = "type T = u32\nlayout:\n    type T = bool\nval x: T = «4»\n",
       .message = "type mismatch: expected bool, got u32[4..4]"},
  };
  for (const auto& c : cases) run(c);
}

// Cell rows: a call's result type is known only once the cell's body has been checked, so a call
// above the cell or inside its own body is <unknown>, and a body without yield gives Unit.
// Parameter lists are resolved in pass 1, so a call to a cell declared further down still has its
// arity checked.
TEST(CheckCells, SignaturesAndBodies) {
  // Signatures resolve only the aliases declared above the cell, so a later alias T stays the
  // named type T for callers, while the body sees every top-level alias and reads T as u32. A cell
  // or extern replaces a built-in of the same name, and a later extern replaces an earlier cell's
  // signature.
  const Case cases[] = {
      {.name = "result known after the body",
       .source = "cell one():\n    yield 1\nval x: bool = «one()»\n",
       .message = "type mismatch: expected bool, got u32[1..1]"},
      {.name = "result unknown before the body",
       .source = "val x: bool = «one()»\ncell one():\n    yield 1\n",
       .message = "type mismatch: expected bool, got <unknown>"},
      {.name = "result unknown inside the body",
       .source = "cell one():\n    val x: bool = «one()»\n    yield 1\n",
       .message = "type mismatch: expected bool, got <unknown>"},
      {.name = "a body without yield gives Unit",
       .source = "cell f():\n    io.println(\"x\")\nval x: bool = «f()»\n",
       .message = "type mismatch: expected bool, got Unit"},
      {.name = "a cell may call one declared further down",
       .source = "cell a():\n    yield b(1)\ncell b(n: u32):\n    yield n\n"},
      {.name = "the later cell's parameters are known",
       .source = "cell a():\n    yield «b(1, 2)»\ncell b(n: u32):\n    yield n\n",
       .message = "wrong number of arguments: expected 1, got 2"},
      {.name = "a body sees only values declared above it",
       .source = "cell f():\n    yield «v»\nval v = 1\n",
       .message = "unknown identifier 'v'"},
      {.name = "signature uses only the aliases above the cell",
       .source = "cell f(x: T):\n    yield x\ntype T = u32\nval r = f(«1 < 2»)\n",
       .message = "arg 0: type mismatch: expected T, got bool"},
      {.name = "the body uses every top-level alias",
       .source = "cell f(x: T):\n    val y: bool = «x»\ntype T = u32\n",
       .message = "type mismatch: expected bool, got u32"},
      {.name = "parameter types resolved in pass 1",
       .source = "val a = zz\ncell f(x: u32[«n»..2]):\n    yield 1\n",
       .message = "range lower-bound must be a constant integer"},
      {.name = "a cell replaces a built-in signature",
       .source = "cell compute_gradient(a: bool):\n    yield 1\nval g = compute_gradient(«5»)\n",
       .message = "arg 0: type mismatch: expected bool, got u32[5..5]"},
      {.name = "an extern replaces a built-in signature",
       .source = "extern cell compute_gradient(): u32\nval x: bool = «compute_gradient()»\n",
       .message = "type mismatch: expected bool, got u32"},
      {.name = "extern result type",
       .source = "extern cell read(addr: u32): u32[0..255]\nval x: bool = «read(1)»\n",
       .message = "type mismatch: expected bool, got u32[0..255]"},
      {.name = "extern result type error",
       .source = "extern cell f(): «Tensor<[2]>»\n",
       .message = "Tensor first type argument must be an element type"},
      {.name = "a later extern replaces a cell's signature",
       .source = "cell f():\n    yield 1\nextern cell f(a: u32): u32\nval x = «f()»\n",
       .message = "wrong number of arguments: expected 1, got 0"},
  };
  for (const auto& c : cases) run(c);
}

// Expression rows: a literal types as a one-point range even above the u32 bound (5000000000 gives
// u32[5000000000..5000000000]), and literal sums fold (1 + 2 gives u32[3..3]) while negation drops
// the range. Arithmetic accepts any u32 refinement, but ! accepts only plain bool, not a refined
// one.
TEST(CheckExpressions, TypesAndMessages) {
  // Comparisons need u32 on both sides, so 1 < 2 < 3 fails at its second comparison with bool on
  // the left, and the left operand's error comes first. Field access types as a named type spelled
  // like the field, Style fields must be scalar, and a block expression checks its body in its own
  // scope but types as <unknown>.
  const Case cases[] = {
      {.name = "literal above u32 keeps its value",
       .source = "val x: bool = «5000000000»\n",
       .message = "type mismatch: expected bool, got u32[5000000000..5000000000]"},
      {.name = "literal sum",
       .source = "val x: bool = «1 + 2»\n",
       .message = "type mismatch: expected bool, got u32[3..3]"},
      {.name = "negation drops the range",
       .source = "val x = 5\nval y: bool = «-x»\n",
       .message = "type mismatch: expected bool, got u32"},
      {.name = "not needs bool",
       .source = "val x = !«5»\n",
       .message = "unary '!' expects bool, got u32[5..5]"},
      {.name = "not of a comparison", .source = "val x = !(1 < 2)\nval y = !x\n"},
      {.name = "not of a refined bool",
       .source = "cell f(b: bool[0..1]):\n    yield !«b»\n",
       .message = "unary '!' expects bool, got bool[0..1]"},
      {.name = "negation needs u32",
       .source = "val b = 1 < 2\nval c = -«b»\n",
       .message = "unary '-' expects u32, got bool"},
      {.name = "arithmetic on a string",
       .source = "val s = \"a\"\nval x = «s + 1»\n",
       .message = "arithmetic op expects u32,u32; got String,u32[1..1]"},
      {.name = "arithmetic takes any u32 refinement",
       .source = "type A = u32[0..9]\ncell f(a: A[1..2]):\n    yield a * 2 - a / 1\n"},
      {.name = "comparison of bools",
       .source = "val b1 = 1 < 2\nval b2 = 2 < 3\nval c = «b1 == b2»\n",
       .message = "comparison op expects u32,u32; got bool,bool"},
      {.name = "comparison chain",
       .source = "val c = «1 < 2 < 3»\n",
       .message = "comparison op expects u32,u32; got bool,u32[3..3]"},
      {.name = "boolean op",
       .source = "val c = «1 && 2 < 3»\n",
       .message = "boolean op expects bool,bool; got u32[1..1],bool"},
      {.name = "boolean ops on bools", .source = "val c = 1 < 2 && 2 < 3 || !(3 < 4)\n"},
      {.name = "left operand first",
       .source = "val c = «zz» + yy\n",
       .message = "unknown identifier 'zz'"},
      {.name = "field access is named after the field",
       .source = "val p = 1\nval q: bool = «p.x»\n",
       .message = "type mismatch: expected bool, got x"},
      {.name = "field object is checked",
       .source = "val q = «zz».x\n",
       .message = "unknown identifier 'zz'"},
      {.name = "style literal of scalars",
       .source =
           "cell f(b: bool[0..1]):\n    yield Style { a: 1, b: \"x\", c: b, d: Style { } }\n"},
      {.name = "style literal with a tensor",
       .source = "val t = io.load_tensor(\"a\")\nval s = Style { a: 1, b: «t» }\n",
       .message =
           "style field values must be scalar (u32/bool/String/Style), got Tensor<<unknown>>"},
      {.name = "style literal with a named type",
       .source = "val p = 1\nval s = Style { a: «p.q» }\n",
       .message = "style field values must be scalar (u32/bool/String/Style), got q"},
      {.name = "style literal is a Style",
       .source = "val s: bool = «Style { }»\n",
       .message = "type mismatch: expected bool, got Style"},
      {.name = "block expression is unknown",
       .source = "val x: u32 = «-> { yield 1 }»\n",
       .message = "type mismatch: expected u32, got <unknown>"},
      {.name = "block expression is checked",
       .source = "val x = ~> { yield «zz» }\n",
       .message = "unknown identifier 'zz'"},
      {.name = "block expression scope ends with it",
       .source = "val x = -> { val y = 1 }\nval z = «y»\n",
       .message = "unknown identifier 'y'"},
  };
  for (const auto& c : cases) run(c);
}

// Call rows: arguments are bound to slots first, by name or by the first free slot for a
// positional one, and binding errors (unknown name, duplicate, count) come before any argument is
// typed. Only type mismatches get the arg N prefix; errors inside an argument, such as an unknown
// identifier, are reported bare.
TEST(CheckCalls, ArgumentsAndMethodForms) {
  // In tensor.get(idx: t, 0) the name fills slot 1, so the positional 0 lands in slot 0, the
  // tensor, and fails as arg 0. Method forms count the receiver as argument 0 and ignore argument
  // names, so t.get(0, 1) has 3 arguments against 2 and t.get(idx: t) is typed as arg 1. With a
  // parameter name listed twice, a named argument binds to its first slot.
  const Case cases[] = {
      {.name = "println", .source = "io.println(\"hi\")\n"},
      {.name = "println of a number",
       .source = "io.println(«5»)\n",
       .message = "arg 0: type mismatch: expected String, got u32[5..5]"},
      {.name = "println result is Unit",
       .source = "val x: u32 = «io.println(\"hi\")»\n",
       .message = "type mismatch: expected u32, got Unit"},
      {.name = "named argument", .source = "io.println(text: \"hi\")\n"},
      {.name = "unknown named argument",
       .source = "io.println(«msg»: \"hi\")\n",
       .message = "unknown named argument 'msg'"},
      {.name = "duplicate named argument",
       .source = "val t = io.load_tensor(\"a\")\nval v = tensor.get(t, idx: 1, «idx»: 2)\n",
       .message = "duplicate argument 'idx'"},
      {.name = "named argument for a slot filled by position",
       .source = "val t = io.load_tensor(\"a\")\nval v = tensor.get(t, «t»: t)\n",
       .message = "duplicate argument 't'"},
      {.name = "missing argument",
       .source = "val t = io.load_tensor(\"a\")\nval v = «tensor.get(t)»\n",
       .message = "wrong number of arguments: expected 2, got 1"},
      {.name = "extra argument",
       .source = "«io.println(\"a\", \"b\")»\n",
       .message = "wrong number of arguments: expected 1, got 2"},
      {.name = "positional after named takes the first free slot",
       .source = "val t = io.load_tensor(\"a\")\nval v = tensor.get(idx: t, «0»)\n",
       .message = "arg 0: type mismatch: expected Tensor<<unknown>>, got u32[0..0]"},
      {.name = "named and positional bound in order",
       .source = "val t = io.load_tensor(\"a\")\ntensor.set(value: 3, t, 1)\n"},
      {.name = "binding errors come before argument errors",
       .source = "io.println(zz, «q»: 1)\n",
       .message = "unknown named argument 'q'"},
      {.name = "argument typing errors are not prefixed",
       .source = "io.println(«zz»)\n",
       .message = "unknown identifier 'zz'"},
      {.name = "method get",
       .source = "val t = io.load_tensor(\"a\")\nval v: bool = «t.get(0)»\n",
       .message = "type mismatch: expected bool, got u32"},
      {.name = "method with too many arguments",
       .source = "val t = io.load_tensor(\"a\")\nval v = «t.get(0, 1)»\n",
       .message = "wrong number of arguments for 'tensor.get': expected 2, got 3"},
      {.name = "method with an unbound receiver",
       .source = "val v = «q».get(zz)\n",
       .message = "unknown identifier 'q'"},
      {.name = "method ignores argument names",
       .source = "val t = io.load_tensor(\"a\")\nval v = t.get(idx: «t»)\n",
       .message = "arg 1: type mismatch: expected u32, got Tensor<<unknown>>"},
      {.name = "method len and set", .source = "val t = tensor.new(4)\nt.set(0, t.len() - 1)\n"},
      {.name = "the tensor namespace is no receiver",
       .source = "val t = io.load_tensor(\"a\")\nval n = tensor.len(«x»: t)\n",
       .message = "unknown named argument 'x'"},
      {.name = "infer on a non-model receiver",
       .source = "val t = io.load_tensor(\"a\")\nval y = «t».infer(t)\n",
       .message = "arg 0: type mismatch: expected Model, got Tensor<<unknown>>"},
      {.name = "unknown callee is unknown after its arguments",
       .source = "val x: u32 = «unknown_fn(1, 2)»\n",
       .message = "type mismatch: expected u32, got <unknown>"},
      {.name = "unknown callee arguments are checked",
       .source = "val x = unknown_fn(«y»)\n",
       .message = "unknown identifier 'y'"},
      {.name = "callee is never checked", .source = "val x = t.foo(1)\n"},
      {.name = "fixed shape fits an unshaped parameter",
       .source = "cell f(t: Tensor<u32, [2, 3]>):\n    yield tensor.get(t, 0)\n"},
      {.name = "trailing block is checked before the arguments",
       .source = "val x = foo(a) { val y = «b» }\n",
       .message = "unknown identifier 'b'"},
      {.name = "trailing block scope ends with it",
       .source = "val x = foo(1) { val y = 2 }\nval z = «y»\n",
       .message = "unknown identifier 'y'"},
      {.name = "long parameter list: unknown name",
       .source = "extern cell g(a: u32, b: u32, c: u32, d: u32, e: u32, f: u32, h: u32, i: u32, "
                 "j: u32, k: u32, l: u32, m: u32, n: u32, o: u32, p: u32, q: u32, a: bool): u32\n"
                 "val x = g(b: 1, «zz»: 2)\n",
       .message = "unknown named argument 'zz'"},
      {.name = "long parameter list: the first parameter of a name is bound",
       .source = "extern cell g(a: u32, b: u32, c: u32, d: u32, e: u32, f: u32, h: u32, i: u32, "
                 "j: u32, k: u32, l: u32, m: u32, n: u32, o: u32, p: u32, q: u32, a: bool): u32\n"
                 "val x = g(a: «1 < 2», b: 1, c: 1, d: 1, e: 1, f: 1, h: 1, i: 1, j: 1, k: 1, "
                 "l: 1, m: 1, n: 1, o: 1, p: 1, q: 1, 7)\n",
       .message = "arg 0: type mismatch: expected u32, got bool"},
      {.name = "receiver before trailing block",
       .source = "val v = «q».get(0) { val y = b }\n",
       .message = "unknown identifier 'q'"},
  };
  // The rows also fix that an unknown callee still has its arguments checked and types as
  // <unknown>, and that a trailing block is checked before the call's arguments, its scope ending
  // with it.
  for (const auto& c : cases) run(c);
}

// Assignability rows: a shaped tensor annotation accepts tensor.new only with a literal count
// equal to the shape's element count, so [2, 3] needs 6 and [] needs 1, while a computed count or
// an overflowing product never fits. Infer results fit any shape; other calls fix none.
TEST(CheckAssignable, TensorsRangesAndTheGeneralRule) {
  // Shapes and element types must match when both are known, but an unknown element fits either
  // way. A literal must lie within a refined u32's bounds, ends included, and any non-literal
  // passes such a target, but a refined alias accepts neither a u32 value nor a literal. Refined
  // bools fit only a refinement whose bounds contain theirs.
  const Case cases[] = {
      {.name = "tensor.new with the shape's element count",
       .source = "val t: Tensor<u32, [2, 3]> = tensor.new(6)\n"},
      {.name = "tensor.new by name", .source = "val t: Tensor<u32, [2, 3]> = tensor.new(len: 6)\n"},
      {.name = "tensor.new with the wrong count",
       .source = "val t: Tensor<u32, [2, 3]> = «tensor.new(5)»\n",
       .message = "type mismatch: expected Tensor<u32, [2, 3]>, got Tensor<<unknown>>"},
      {.name = "tensor.new with a computed count",
       .source = "val n = 6\nval t: Tensor<u32, [6]> = «tensor.new(n)»\n",
       .message = "type mismatch: expected Tensor<u32, [6]>, got Tensor<<unknown>>"},
      {.name = "an overflowing shape product never fits",
       .source = "val t: Tensor<u32, [4294967296, 4294967296]> = «tensor.new(0)»\n",
       .message =
           "type mismatch: expected Tensor<u32, [4294967296, 4294967296]>, got Tensor<<unknown>>"},
      {.name = "empty shape holds one element",
       .source = "val t: Tensor<u32, []> = tensor.new(1)\n"},
      {.name = "infer method fits any shape",
       .source = "val m = ai.load_model(\"m.onnx\")\nval x = io.load_tensor(\"a\")\n"
                 "val y: Tensor<u32, [4]> = m.infer(x)\n"},
      {.name = "ai.infer fits any shape",
       .source = "val m = ai.load_model(\"m.onnx\")\nval x = io.load_tensor(\"a\")\n"
                 "val y: Tensor<u32, [4]> = ai.infer(m, x)\n"},
      {.name = "other calls do not fix a shape",
       .source = "val a: Tensor<u32, [2]> = «io.load_tensor(\"x\")»\n",
       .message = "type mismatch: expected Tensor<u32, [2]>, got Tensor<<unknown>>"},
      {.name = "equal shapes",
       .source = "val a: Tensor<u32, [2]> = tensor.new(2)\nval b: Tensor<u32, [2]> = a\n"},
      {.name = "different shapes",
       .source = "val a: Tensor<u32, [2]> = tensor.new(2)\nval b: Tensor<u32, [3]> = «a»\n",
       .message = "type mismatch: expected Tensor<u32, [3]>, got Tensor<u32, [2]>"},
      {.name = "different elements",
       .source = "val a: Tensor<u32, [2]> = tensor.new(2)\nval b: Tensor<bool, [2]> = «a»\n",
       .message = "type mismatch: expected Tensor<bool, [2]>, got Tensor<u32, [2]>"},
      {.name = "unknown element fits either way",
       .source = "val a: Tensor<u32> = io.load_tensor(\"x\")\nval b: Tensor<bool> = "
                 "io.load_tensor(\"y\")\n"},
      {.name = "a tensor needs a tensor",
       .source = "val a: Tensor = «1»\n",
       .message = "type mismatch: expected Tensor<<unknown>>, got u32[1..1]"},
      {.name = "literal out of range",
       .source = "val x: u32[0..10] = «11»\n",
       .message = "literal 11 is outside required range 0..10"},
      {.name = "literal below range",
       .source = "val x: u32[3..10] = «2»\n",
       .message = "literal 2 is outside required range 3..10"},
      {.name = "literal at the bounds",
       .source = "val x: u32[3..10] = 3\nval y: u32[3..10] = 10\n"},
      {.name = "any non-literal fits a refined u32",
       .source = "val s = \"a\"\nval x: u32[0..10] = s\n"},
      {.name = "refined alias over a u32 value",
       .source = "type A = u32[0..9]\nval n: u32 = 5\nval z: A[1..2] = «n»\n",
       .message = "cannot prove range safety for non-literal assignment (SMT stub)"},
      {.name = "refined alias over a literal",
       .source = "type A = u32[0..9]\nval z: A[1..2] = «1»\n",
       .message = "type mismatch: expected u32[0..9][1..2], got u32[1..1]"},
      {.name = "refined u32 into u32", .source = "val k: u32[0..5] = 3\nval x: u32 = k\n"},
      {.name = "bool into refined bool",
       .source = "val b: bool[0..1] = «1 < 2»\n",
       .message = "type mismatch: expected bool[0..1], got bool"},
      {.name = "refined bool within bounds",
       .source = "cell f(b: bool[0..1]):\n    val c: bool[0..1] = b\n    val d: bool[0..3] = b\n"},
      {.name = "refined bool outside bounds",
       .source = "cell f(b: bool[0..1]):\n    val e: bool[1..1] = «b»\n",
       .message = "type mismatch: expected bool[1..1], got bool[0..1]"},
      {.name = "refined bool into bool",
       .source = "cell f(b: bool[0..1]):\n    val c: bool = «b»\n",
       .message = "type mismatch: expected bool, got bool[0..1]"},
      {.name = "named types compare by name",
       .source = "val p = 1\nval a: x = p.x\nval b: y = «p.x»\n",
       .message = "type mismatch: expected y, got x"},
  };
  for (const auto& c : cases) run(c);
}

// Flow rows: the source is argument 0 of the target call, so explicit arguments are counted and
// numbered from 1, and io.display(zz) has 2 arguments against 1. Flows ignore argument names,
// check the source before the target and take the signature's result; a method target puts the
// source before the receiver, so in t -> t.get() the receiver is arg 1.
TEST(CheckFlows, TargetsAndArgumentCounting) {
  // A target with an unknown callee leaves its arguments and trailing block unchecked, unlike an
  // unknown callee in a plain call, and types as <unknown>; a non-call target is checked and typed
  // as the flow's result.
  const Case cases[] = {
      {.name = "display", .source = "val t = io.load_tensor(\"a\")\nt -> io.display()\n"},
      {.name = "the source counts as an argument",
       .source = "val t = io.load_tensor(\"a\")\n«t -> io.display(zz)»\n",
       .message = "wrong number of arguments for 'io.display': expected 1, got 2"},
      {.name = "set through a flow",
       .source = "val t = io.load_tensor(\"a\")\nt ~> tensor.set(0, 5)\n"},
      {.name = "flow arguments are numbered after the source",
       .source = "val t = io.load_tensor(\"a\")\nt -> tensor.set(0, «1 < 2»)\n",
       .message = "arg 2: type mismatch: expected u32, got bool"},
      {.name = "flow ignores argument names",
       .source = "val t = io.load_tensor(\"a\")\nt -> tensor.set(value: 5, idx: «1 < 2»)\n",
       .message = "arg 2: type mismatch: expected u32, got bool"},
      {.name = "flow argument typing errors are not prefixed",
       .source = "val t = io.load_tensor(\"a\")\nt -> tensor.set(0, «zz»)\n",
       .message = "unknown identifier 'zz'"},
      {.name = "source is fitted to the first parameter",
       .source = "val s = \"x\"\n«s» -> io.display()\n",
       .message = "arg 0: type mismatch: expected Tensor<<unknown>>, got String"},
      {.name = "source is checked before the target",
       .source = "«zz» -> io.display(yy)\n",
       .message = "unknown identifier 'zz'"},
      {.name = "unknown target callee leaves its arguments unchecked",
       .source = "val x = 1\nx -> foo(bar) { val y = baz }\n"},
      {.name = "unknown target callee is unknown",
       .source = "val x: u32 = «1 -> foo()»\n",
       .message = "type mismatch: expected u32, got <unknown>"},
      {.name = "flow takes the signature's result",
       .source = "val t = io.load_tensor(\"a\")\nval x: bool = «t -> tensor.len()»\n",
       .message = "type mismatch: expected bool, got u32"},
      {.name = "method target: the receiver follows the source",
       .source = "val t = io.load_tensor(\"a\")\nt -> «t».get()\n",
       .message = "arg 1: type mismatch: expected u32, got Tensor<<unknown>>"},
      {.name = "method target arity",
       .source = "val t = io.load_tensor(\"a\")\n«t -> t.len()»\n",
       .message = "wrong number of arguments for 'tensor.len': expected 1, got 2"},
      {.name = "non-call target is typed",
       .source = "val y: bool = «1 -> 2»\n",
       .message = "type mismatch: expected bool, got u32[2..2]"},
      {.name = "non-call target is checked",
       .source = "val y = 1 -> «zz»\n",
       .message = "unknown identifier 'zz'"},
      {.name = "flow chain",
       .source = "val t = io.load_tensor(\"a\")\nval n = t -> tensor.get(0) -> foo()\n"},
  };
  for (const auto& c : cases) run(c);
}

// The tensors a flow uses become edges from their latest node to a fresh id.
class CapabilityEdges : public ::testing::Test {
 protected:
  // A non-fatal failure on any error, so the checker is still returned and the graph assertions
  // that follow show what was built.
  Checked check(std::string_view text) {
    auto result = check_text(text);
    EXPECT_FALSE(result.error) << *result.error;
    return result;
  }
};

// t takes id 0 when it is declared, and each flow's edge takes the next free id as its target.
TEST_F(CapabilityEdges, RepeatedFlowAddsAnEdgeEachTime) {
  auto m = mark("val t = io.load_tensor(\"a\")\nt -> io.display()\n«t -> io.display()»\n", Markers::kGuillemets);
  auto r = check(m.text);
  const auto& g = r.checker.caps;
  ASSERT_EQ(g.edges.size(), 2u);
  EXPECT_EQ(g.edges[0].from, 0u);
  EXPECT_EQ(g.edges[0].to, 1u);
  // Both edges start at node 0: recording a use does not rebind t to the fresh id, so ids 1 and 2
  // exist only as edge targets.
  EXPECT_EQ(g.edges[1].from, 0u);
  EXPECT_EQ(g.edges[1].to, 2u);
  // The edge's span is the whole second flow statement, not the t inside it.
  EXPECT_EQ(g.edges[1].span, m.span());
  EXPECT_EQ(g.edges[1].flag, 1);
  // Only t is a node; edge targets are not added to the node table.
  EXPECT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(r.checker.next_cap_id, 3u);
}

// Only names bound to tensors become edges, in argument order after the source: n is a u32, 1 + c
// still counts c, and unbound gives no edge and no error, since the unknown target f leaves its
// arguments unchecked.
TEST_F(CapabilityEdges, OnlyTensorNamesInOrder) {
  auto r = check(
      "val a = io.load_tensor(\"a\")\nval b = tensor.new(2)\nval c = io.load_tensor(\"c\")\n"
      "val n = 1\nval x = a -> f(b, 1 + c, n, unbound)\n");
  const auto& g = r.checker.caps;
  ASSERT_EQ(g.edges.size(), 3u);
  EXPECT_EQ(g.edges[0].from, 0u);  // a
  EXPECT_EQ(g.edges[1].from, 1u);  // b
  EXPECT_EQ(g.edges[2].from, 2u);  // c
  EXPECT_EQ(g.edges[2].to, 6u);    // after a, b, c, n and the edges of a and b
  // Ids 0 to 6 are those counted above; the count of 8 leaves one more, which x takes when it is
  // bound after its value, as module vals take ids (see ModuleImportsTakeTheFirstIds).
  EXPECT_EQ(r.checker.next_cap_id, 8u);
}

// A cell parameter that hides a module val gets a node of its own: the module t is node 0, the
// parameter t node 1, and the flow in the body uses node 1.
TEST_F(CapabilityEdges, ParameterNodeReplacesModuleNode) {
  auto r = check("val t = io.load_tensor(\"a\")\ncell f(t: Tensor):\n    t -> io.display()\n");
  const auto& g = r.checker.caps;
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].from, 1u);
  // The name still maps to the parameter's node after the check ends.
  EXPECT_EQ(g.names.at("t"), 1u);
  // Both t nodes remain; the parameter's does not take the module's place in the node table.
  EXPECT_EQ(g.nodes.size(), 2u);
}

// Module-level imports are bound before any val, so b takes 0 although x is written first; an
// import inside a block is bound when the block is checked, here after x, and stays in the name
// table afterwards.
TEST_F(CapabilityEdges, ModuleImportsTakeTheFirstIds) {
  auto r = check("val x = 1\nimport a::b\nlayout:\n    import c::d\n");
  const auto& g = r.checker.caps;
  EXPECT_EQ(g.names.at("b"), 0u);
  EXPECT_EQ(g.names.at("x"), 1u);
  EXPECT_EQ(g.names.at("d"), 2u);
}

TEST_F(CapabilityEdges, ChainRecordsEachUseOnce) {
  // The inner flow records t; the outer one does not count it again.
  auto r = check("val t = io.load_tensor(\"a\")\nval n = t -> tensor.get(0) -> foo(t)\n");
  const auto& g = r.checker.caps;
  // The text names t twice; if the outer flow also counted the inner flow's source, there would be
  // three edges.
  ASSERT_EQ(g.edges.size(), 2u);
  EXPECT_EQ(g.edges[0].to, 1u);  // the outer flow's own argument t, recorded first
  EXPECT_EQ(g.edges[1].to, 2u);  // the source's t, recorded when the inner flow is checked
}

// foo is unknown, so the outer flow leaves its arguments unchecked and the inner flow t -> g() is
// never checked as a flow; the outer flow collects the t inside its arguments instead.
TEST_F(CapabilityEdges, FlowsInUncheckedArgumentsCountForTheOuterFlow) {
  auto m = mark("val t = io.load_tensor(\"a\")\nval n = «1 -> foo(t -> g())»\n", Markers::kGuillemets);
  auto r = check(m.text);
  const auto& g = r.checker.caps;
  ASSERT_EQ(g.edges.size(), 1u);
  // The edge carries the outer flow's span, showing which flow recorded it.
  EXPECT_EQ(g.edges[0].span, m.span());
}

TEST_F(CapabilityEdges, UsesInANestedTargetsTrailingBlockCountForTheOuterFlow) {
  // The inner flow leaves its target's trailing block unchecked.
  auto m = mark("val t = io.load_tensor(\"a\")\nval n = «t -> f() { t } -> g()»\n", Markers::kGuillemets);
  auto r = check(m.text);
  const auto& g = r.checker.caps;
  ASSERT_EQ(g.edges.size(), 2u);
  // The first edge is the trailing block's t, recorded by the outer flow under its own span before
  // its source, the inner flow, records the source t.
  EXPECT_EQ(g.edges[0].span, m.span());
}

// Collects identifier uses from one val's value in flow order: the source, then the arguments,
// then the trailing block.
TEST(CollectIdents, InFlowOrder) {
  auto module =
      parse::parse_source("val x = a -> f(b, -c.d, Style { e: g }) { h\nval i = j\nyield k }\n");
  ASSERT_TRUE(module.has_value()) << module.error().message();
  const auto& val = std::get<parse::Val>(module->stmts.at(0).node);
  std::string names;
  for (const auto& use : collect_idents(val.value)) names += std::string(use.name) + " ";
  // The callee f, the field name d and the style key e are not uses; in the trailing block the
  // expression statement h and the yield k count, while the val's name i and its value j do not.
  EXPECT_EQ(names, "a b c g h k ");
}

// Node ids are whatever the caller passes, here 7, and cap_check_use returns the node a name is
// bound to.
TEST(CapCheckUse, Messages) {
  CapabilityGraph g;
  cap_add_node(g, 7, "t");
  EXPECT_EQ(cap_check_use(g, "t", {3, 1}), 7u);
  EXPECT_EQ(cap_check_use(g, "u", {3, 1}).error(), (SemanticError{"unknown value 'u'", {3, 1}}));
  g.nodes.at(7).alive = false;
  // Marking the node dead turns the next use of its name into a use-after-move error.
  EXPECT_EQ(cap_check_use(g, "t", {4, 1}).error(), (SemanticError{"use after move: 't'", {4, 1}}));
  g.names.insert_or_assign("ghost", 99);
  // A name that points at no node is a broken invariant and panics instead of returning an error.
  EXPECT_THROW((void)cap_check_use(g, "ghost", {0, 0}), Panic);
}

// A fresh checker has one scope and one mutable scope, no aliases, the id counter at 0 and ten
// built-in signatures; adding a built-in changes that count.
TEST(CheckerNew, BuiltInsAndEmptyState) {
  Checker c = checker_new();
  EXPECT_EQ(c.scopes.size(), 1u);
  EXPECT_EQ(c.mut_scopes.size(), 1u);
  EXPECT_EQ(c.next_cap_id, 0u);
  EXPECT_TRUE(c.type_aliases.empty());
  EXPECT_EQ(c.signatures.size(), 10u);
  const auto& set = c.signatures.at("tensor.set");
  ASSERT_EQ(set.params.size(), 3u);
  EXPECT_EQ(set.params[2].name, "value");
  // Built-in tensor parameters and results carry an unknown element type.
  EXPECT_EQ(ty_display(set.params[0].ty), "Tensor<<unknown>>");
  EXPECT_EQ(ty_display(c.signatures.at("ai.infer").ret), "Tensor<<unknown>>");
}

// A later stage binds call arguments against this table; it must be the
// one the checker bound them against, whoever declared a name last.
TEST(CallSignatures, TheTableTheCheckerBindsAgainst) {
  // The source redeclares the built-in compute_gradient as a cell with an aliased parameter type,
  // and declares g twice, last as an extern with other parameters; h's call g(y: ..., z: q) checks
  // clean only when bound against the extern.
  const auto checked = check_text(R"~(
type T = u32
cell compute_gradient(b: T, a: u32):
    yield a
cell g(x: u32):
    yield x
extern cell g(z: u32, y: Tensor<u32>): u32
cell h(q: u32):
    yield g(y: tensor.new(1), z: q)
)~");
  ASSERT_FALSE(checked.error) << *checked.error;
  const NameMap<Signature> table = call_signatures(checked.module);
  // Equal sizes mean the table holds the built-ins as well as the module's declarations.
  ASSERT_EQ(table.size(), checked.checker.signatures.size());
  for (const auto& [name, sig] : checked.checker.signatures) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(table.contains(name));
    const std::vector<Param>& params = table.at(name).params;
    ASSERT_EQ(params.size(), sig.params.size());
    for (std::size_t k = 0; k < params.size(); ++k) {
      EXPECT_EQ(params[k].name, sig.params[k].name);
      EXPECT_EQ(params[k].ty, sig.params[k].ty);
    }
  }
  // The cell's own parameter list has replaced the built-in's.
  EXPECT_EQ(table.at("compute_gradient").params[0].name, "b");
  // The extern, declared last, supplies g's two parameters, not the cell's one.
  EXPECT_EQ(table.at("g").params.size(), 2u);
}

// The report prefixes the message with "semantic error: " and keeps the SemanticError itself, span
// included, for retrieval by type.
TEST(SemanticErrorReport, DisplayText) {
  auto report = Report::from(SemanticError{"unknown identifier 'x'", {1, 1}});
  EXPECT_EQ(report.message(), "semantic error: unknown identifier 'x'");
  ASSERT_NE(report.get<SemanticError>(), nullptr);
  EXPECT_EQ(report.get<SemanticError>()->span, (Span{1, 1}));
}

// Each argument is typed once: nested calls and flow chains cost time in
// proportion to their size, not to a power of their depth.
TEST(CheckDepth, DeepNestingStaysLinear) {
  // Builds three expressions of depth 200: nested id calls, nested t.get calls, and a flow chain t
  // -> f(t) -> f(t) and so on; typing an argument twice per level would cost on the order of 2^200
  // steps, so such a regression shows as a run that never ends, not as a failed assertion.
  constexpr int kDepth = 200;
  std::string calls = "cell id(n: u32):\n    yield n\nval t = tensor.new(4)\nval a = ";
  std::string methods = "val t = tensor.new(4)\nval a = ";
  std::string flows = "val t = tensor.new(4)\nval a = ";
  for (int i = 0; i < kDepth; ++i) {
    calls += "id(";
    methods += "t.get(";
  }
  calls += "1";
  methods += "0";
  for (int i = 0; i < kDepth; ++i) {
    calls += ")";
    methods += ")";
  }
  flows += "t";
  // The chain is written flat; each -> wraps everything to its left as the source of one more
  // stage.
  for (int i = 0; i < kDepth; ++i) flows += " -> f(t)";
  for (const std::string& text : {calls, methods, flows}) {
    auto r = check_text(text + "\n");
    EXPECT_FALSE(r.error) << *r.error;
  }
}

// An alias refined again and again stops at a fixed depth instead of
// growing (and getting dearer to copy) with every line.
TEST(CheckDepth, AliasRefinedWithoutEnd) {
  // Starting from u32, the loop adds kMaxTypeDepth - 1 refinements, and the marked line is the one
  // the checker rejects as too deep; the message spells out 256, so the row holds only while
  // kMaxTypeDepth is 256.
  std::string source = "type A = u32\n";
  for (std::size_t i = 1; i < kMaxTypeDepth; ++i) source += "type A = A[0..1]\n";
  source += "type A = «A[0..1]»\n";
  // A thousand further refinements follow; since run compares the span, the first error must still
  // be the marked line.
  for (int i = 0; i < 1000; ++i) source += "type A = A[0..1]\n";
  run({.name = "alias chain",
       .source = source,
       .message = "type nesting too deep: more than 256 levels"});
}

// A long chain whose first stage names many tensors records each use once,
// not once per stage.
TEST(CheckDepth, LongChainOverAWideStage) {
  // The first stage f(t, t, ...) names t 20001 times and is followed by 250 argument-free stages.
  constexpr int kWidth = 20000;
  std::string text = "val t = tensor.new(1)\nval x = t -> f(t";
  for (int i = 0; i < kWidth; ++i) text += ", t";
  text += ")";
  for (int i = 0; i < 250; ++i) text += " -> f()";
  auto r = check_text(text + "\n");
  ASSERT_FALSE(r.error) << *r.error;
  // The source t and 20001 argument uses give 20002 edges, kWidth + 2; recounting the first
  // stage's uses at each of the 250 later stages would give about 250 times as many.
  EXPECT_EQ(r.checker.caps.edges.size(), std::size_t{kWidth} + 2);
}

}  // namespace
}  // namespace vesk::core
