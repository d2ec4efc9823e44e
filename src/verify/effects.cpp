#include "verify/effects.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

#include "base/overload.h"
#include "verify/contents.h"
#include "verify/encode.h"
#include "verify/env.h"
#include "verify/stmt.h"
#include "verify/u32_bound.h"

namespace vesk::verify {

namespace {

using namespace parse;

// Calls `visit` on every expression of the block, its nested statement
// blocks included, outermost first; the blocks inside an expression (a
// callback, a trailing block) are handed to `inner` instead of being walked.
// The parser bounds how deep both nest, so the recursion is shallow.
class Walker {
 public:
  using ExprVisit = std::function<void(const Expr&)>;
  using BlockVisit = std::function<void(const Block&)>;
  Walker(ExprVisit visit, BlockVisit inner) : visit_(std::move(visit)), inner_(std::move(inner)) {}

  void block(const Block& b) {
    for (const Stmt& s : b.stmts) stmt(s);
    if (b.tail) expr(*b.tail);
  }

  void expr(const Expr& e) {
    visit_(e);
    std::visit(Overload{
                   [](const IdentExpr&) {},
                   [](const IntLit&) {},
                   [](const StrLit&) {},
                   [&](const StyleLit& n) {
                     for (const StyleField& f : n.fields) expr(f.value);
                   },
                   [&](const Unary& n) { expr(*n.operand); },
                   [&](const Binary& n) {
                     expr(*n.lhs);
                     expr(*n.rhs);
                   },
                   [&](const Field& n) { expr(*n.object); },
                   [&](const Call& n) {
                     expr(*n.callee);
                     for (const CallArg& a : n.args) expr(arg_value(a));
                     if (n.trailing) inner_(*n.trailing);
                   },
                   [&](const BlockExpr& n) { inner_(*n.block); },
                   [&](const FlowExpr& n) {
                     expr(*n.source);
                     expr(*n.target);
                   },
               },
               e.node);
  }

 private:
  void stmt(const Stmt& s) {
    std::visit(Overload{
                   [&](const Val& n) { expr(n.value); },
                   [&](const Assign& n) { expr(n.value); },
                   [&](const Property& n) { expr(n.value); },
                   [&](const ExprStmt& n) { expr(n.expr); },
                   [&](const If& n) {
                     expr(n.cond);
                     block(n.then_block);
                     if (n.else_block) block(*n.else_block);
                   },
                   [&](const While& n) {
                     expr(n.cond);
                     if (n.invariant) expr(*n.invariant);
                     block(n.body);
                   },
                   [&](const Layout& n) { block(n.body); },
                   [&](const Render& n) { block(n.body); },
                   [&](const Flow& n) { block(n.body); },
                   [](const Import&) {},
                   [](const TypeAlias&) {},
                   [](const Cell&) {},
                   [](const Extern&) {},
               },
               s.node);
  }

  ExprVisit visit_;
  BlockVisit inner_;
};

// Adds what one callback may change, and what the callbacks written inside
// it may.
void add_callback(const Block& callback, CallbackEffects& out) {
  collect_assigned(callback, out.assigned);
  out.stores = out.stores || may_store(callback);
  Walker([](const Expr&) {}, [&](const Block& inner) { add_callback(inner, out); }).block(callback);
}

// Whether a call of this name is one the verifier models without running
// anything of the program's: a built-in or a plugin's.
bool runs_nothing(std::string_view name) {
  return stores_nothing(name) || name == "tensor.set" || is_plugin_namespace(name);
}

// Whether the code may run a callback: it makes a call that may (a cell's,
// or one of a name nobody models), or hands one over.
bool may_run_callbacks(const Block& b) {
  bool found = false;
  auto visit = [&](const Expr& e) {
    if (found) return;
    if (const auto* call = std::get_if<Call>(&e.node)) {
      found = call->trailing != nullptr || !runs_nothing(resolve_call(*call->callee, call->args).name);
    } else if (const auto* flow = std::get_if<FlowExpr>(&e.node)) {
      found = std::holds_alternative<BlockExpr>(flow->source->node) ||
              std::holds_alternative<BlockExpr>(flow->target->node);
    } else if (std::holds_alternative<BlockExpr>(e.node)) {
      // A block handed to a call, or kept (in a val, say) for a later one.
      found = true;
    }
  };
  Walker(visit, [](const Block&) {}).block(b);
  return found;
}

}  // namespace

CallbackEffects callback_effects(const parse::Block& body) {
  CallbackEffects out;
  Walker([](const Expr&) {}, [&](const Block& callback) { add_callback(callback, out); }).block(body);
  return out;
}

CallbackEffects taken_callbacks(const parse::Call& call) {
  CallbackEffects out;
  if (call.trailing) add_callback(*call.trailing, out);
  for (const CallArg& a : call.args) {
    if (const auto* block = std::get_if<BlockExpr>(&arg_value(a).node)) add_callback(*block->block, out);
  }
  return out;
}

CallbackEffects taken_callbacks(const parse::FlowExpr& flow) {
  CallbackEffects out;
  for (const Expr* side : {flow.source.get(), flow.target.get()}) {
    if (const auto* block = std::get_if<BlockExpr>(&side->node)) add_callback(*block->block, out);
  }
  if (const auto* target = std::get_if<Call>(&flow.target->node)) {
    CallbackEffects own = taken_callbacks(*target);
    out.assigned.merge(own.assigned);
    out.stores = out.stores || own.stores;
  }
  return out;
}

namespace {

// Whether `x` itself is a call that may store (see may_store).
bool stores_at(const Expr& x) {
  const auto* call = std::get_if<Call>(&x.node);
  if (call == nullptr) return false;
  const std::string name = resolve_call(*call->callee, call->args).name;
  return !stores_nothing(name) && !is_plugin_namespace(name);
}

// A callback's statements run only where a call runs it, and such a call
// counts itself.
template <class Code>
bool any_store(const Code& code) {
  bool found = false;
  Walker walker([&](const Expr& x) { found = found || stores_at(x); }, [](const Block&) {});
  if constexpr (std::is_same_v<Code, Block>) {
    walker.block(code);
  } else {
    walker.expr(code);
  }
  return found;
}

}  // namespace

bool may_store(const parse::Expr& e) { return any_store(e); }

bool may_store(const parse::Block& b) { return any_store(b); }

std::set<std::string> names_changed(const parse::Block& b, const VerifyEnv& env) {
  std::set<std::string> names;
  collect_assigned(b, names);
  if (env.callbacks && !env.callbacks->assigned.empty() && may_run_callbacks(b)) {
    names.insert(env.callbacks->assigned.begin(), env.callbacks->assigned.end());
  }
  return names;
}

void after_callbacks(VerifyEnv& env, const CallbackEffects& effects, Span span) {
  if (!effects.assigned.empty()) {
    record_rebound(env, rebind_fresh(env, effects.assigned, "_after", span, {}, /*with_range=*/false));
  }
  if (effects.stores) forget_contents(env, U32Halves{}, {});
}

}  // namespace vesk::verify
