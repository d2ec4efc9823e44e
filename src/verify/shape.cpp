#include "verify/shape.h"

#include <algorithm>
#include <vector>

namespace vesk::verify {

namespace {

// Remembers in `memo` the value of `root` and of every part of it not yet
// there, children before parents, with a stack of its own, reading terms
// through Z3's C API. A term's parts are its arguments, and for `Value`
// with `stand_ins` a stand-in's definition; `Value` makes a term's value
// from the term and its parts' values (`leaf` for a term without parts, then
// `add(value, part)` for each part).
template <class Memo, class Value>
typename Value::Type post_order(Memo& memo, z3::context& ctx, Z3_ast root, const Value& value,
                                const StandIns* stand_ins) {
  const Z3_context c = ctx;
  auto id = [&](Z3_ast e) { return Z3_get_ast_id(c, e); };
  struct Frame {
    Z3_ast ast;  // held by the root, by a remembered term or by `stand_ins`
    unsigned args;
    unsigned next;
    bool definition;  // a stand-in's, still to visit
    typename Value::Type so_far;
  };
  auto start = [&](Z3_ast e) -> Frame {
    Frame f{e, 0, 0, false, value.leaf(c, e)};
    if (Z3_get_ast_kind(c, e) == Z3_APP_AST) f.args = Z3_get_app_num_args(c, Z3_to_app(c, e));
    f.definition = stand_ins != nullptr && f.args == 0 && stand_ins->contains(id(e));
    return f;
  };
  if (auto it = memo.find(id(root)); it != memo.end()) return it->second.value;
  Frame first = start(root);
  // A term without parts needs no walk, nor a memo.
  if (first.args == 0 && !first.definition) return first.so_far;
  std::vector<Frame> stack{first};
  while (true) {
    Frame& f = stack.back();
    Z3_ast part = nullptr;
    if (f.next < f.args) {
      part = Z3_get_app_arg(c, Z3_to_app(c, f.ast), f.next++);
    } else if (f.definition) {
      f.definition = false;
      part = stand_ins->at(id(f.ast)).definition;
    }
    if (part != nullptr) {
      if (auto it = memo.find(id(part)); it != memo.end()) {
        f.so_far = value.add(f.so_far, it->second.value);
      } else {
        stack.push_back(start(part));
      }
      continue;
    }
    const Frame done = f;
    stack.pop_back();
    memo.emplace(id(done.ast), typename Memo::mapped_type{z3::expr(ctx, done.ast), done.so_far});
    if (stack.empty()) return done.so_far;
    stack.back().so_far = value.add(stack.back().so_far, done.so_far);
  }
}

// 1 for a term without arguments, else one more than its deepest one.
struct Height {
  using Type = std::uint32_t;
  Type leaf(Z3_context, Z3_ast) const { return 1; }
  Type add(Type so_far, Type part) const { return std::max(so_far, part + 1); }
};

// Whether the term, or any part of it, multiplies two non-numerals.
struct Nonlinear {
  using Type = bool;
  Type leaf(Z3_context c, Z3_ast e) const {
    if (Z3_get_ast_kind(c, e) != Z3_APP_AST) return false;
    const Z3_app app = Z3_to_app(c, e);
    const unsigned n = Z3_get_app_num_args(c, app);
    if (n < 2 || Z3_get_decl_kind(c, Z3_get_app_decl(c, app)) != Z3_OP_MUL) return false;
    unsigned unknown = 0;
    for (unsigned i = 0; i < n; ++i) unknown += Z3_get_ast_kind(c, Z3_get_app_arg(c, app, i)) == Z3_NUMERAL_AST ? 0 : 1;
    return unknown >= 2;
  }
  Type add(Type so_far, Type part) const { return so_far || part; }
};

}  // namespace

const z3::expr* stand_in_definition(const StandIns& stand_ins, const z3::expr& term) {
  if (stand_ins.empty() || !term.is_const()) return nullptr;
  auto it = stand_ins.find(Z3_get_ast_id(term.ctx(), term));
  return it == stand_ins.end() ? nullptr : &it->second.definition;
}

std::uint32_t ShapeMemo::height(const z3::expr& term) {
  return post_order(heights_, term.ctx(), term, Height{}, nullptr);
}

bool ShapeMemo::nonlinear(const z3::expr& term, const StandIns& stand_ins) {
  return post_order(nonlinear_, term.ctx(), term, Nonlinear{}, &stand_ins);
}

}  // namespace vesk::verify
