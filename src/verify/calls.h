#pragma once

// A call that no built-in and no plugin takes: a cell's, an extern's, or one
// of a name nobody declares. A declaration is a contract on both sides of the
// call: the callee's body assumes its parameters fit their declared ranges
// and shapes, so every call proves that its arguments do; a call of an
// extern (code written outside the program) assumes the result range it
// declares.

#include <optional>
#include <string>
#include <vector>

#include "base/name_map.h"
#include "core/sema.h"
#include "parse/ast.h"
#include "verify/encoder.h"
#include "verify/verify_error.h"

namespace vesk::verify {

// A call's arguments as the checker binds them (`bound`, by parameter) and
// as they run (`written`: in written order, the receiver first in a method
// form). The plain call form binds named arguments by name into their
// parameters' slots and positional ones into the free slots left; method
// forms keep written order, names ignored, as the checker has them; so does
// a call with no signature.
struct BoundCall {
  std::string name;
  std::vector<const parse::Expr*> bound;
  std::vector<const parse::Expr*> written;
  const core::Signature* signature = nullptr;  // the one the arguments are bound to
  // Where the arguments do not bind to the signature of a cell or extern of
  // that name: the checker's error. (A position the checker does not look
  // at, such as a flow target's arguments, can hold such a call.)
  std::optional<VerifyError> unbound;
};
BoundCall bind_call(const parse::Call& call, const NameMap<core::Signature>& signatures);

// The part of a callee that runs before the arguments: all of it but the
// name (the object of `g(x).h(0)`, all of `g(x)(0)`). A method form's
// receiver runs as its first argument instead.
std::optional<VerifyError> run_callee(Encoder& enc, const parse::Expr& callee);

// The plain and method forms: the arguments run in written order, those
// bound to a ranged or shaped parameter are proved to fit it, then the
// call's effects, then its value. `span`: the call expression.
IntResult encode_call_of_cell(Encoder& enc, const BoundCall& call, Span span);

// The flow form `source -> name(args)`: `args` (the source first) are
// bound in written order and `terms` are their encodings. `span`: the flow.
IntResult encode_flow_to_cell(Encoder& enc, const std::string& name, const std::vector<const parse::Expr*>& args,
                              const std::vector<z3::expr>& terms, Span span);

}  // namespace vesk::verify
