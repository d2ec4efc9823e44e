#include "verify/shape.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vesk::verify {

namespace {

unsigned id_of(const z3::expr& e) { return Z3_get_ast_id(e.ctx(), e); }

// Remembers in `memo` the value of `root` and of every part of it not yet
// there, children before parents, without recursion. `parts(e)` lists what
// e's value is made of, `value(e, of)` makes it from theirs (`of` reads a
// part's).
template <class T, class Parts, class Value>
T post_order(std::unordered_map<unsigned, T>& memo, const z3::expr& root, const Parts& parts,
             const Value& value) {
  std::vector<std::pair<z3::expr, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [e, parts_done] = std::move(stack.back());
    stack.pop_back();
    const unsigned id = id_of(e);
    if (memo.contains(id)) continue;
    const std::vector<z3::expr> below = parts(e);
    if (!parts_done && !below.empty()) {
      stack.push_back({e, true});
      for (const z3::expr& p : below) {
        if (!memo.contains(id_of(p))) stack.push_back({p, false});
      }
      continue;
    }
    auto of = [&](const z3::expr& p) -> const auto& { return memo.at(id_of(p)).value; };
    memo.emplace(id, T{e, value(e, below, of)});
  }
  return memo.at(id_of(root));
}

std::vector<z3::expr> args_of(const z3::expr& e) {
  std::vector<z3::expr> args;
  if (!e.is_app()) return args;
  args.reserve(e.num_args());
  for (unsigned i = 0; i < e.num_args(); ++i) args.push_back(e.arg(i));
  return args;
}

}  // namespace

const z3::expr* stand_in_definition(const StandIns& stand_ins, const z3::expr& term) {
  if (stand_ins.empty() || !term.is_const()) return nullptr;
  auto it = stand_ins.find(id_of(term));
  return it == stand_ins.end() ? nullptr : &it->second.definition;
}

std::uint32_t ShapeMemo::height(const z3::expr& term) {
  auto value = [](const z3::expr&, const std::vector<z3::expr>& parts, const auto& of) {
    std::uint32_t deepest = 0;
    for (const z3::expr& p : parts) deepest = std::max(deepest, of(p));
    return deepest + 1;
  };
  return post_order(heights_, term, args_of, value).value;
}

bool ShapeMemo::nonlinear(const z3::expr& term, const StandIns& stand_ins) {
  auto parts = [&](const z3::expr& e) {
    if (const z3::expr* definition = stand_in_definition(stand_ins, e)) return std::vector<z3::expr>{*definition};
    return args_of(e);
  };
  auto value = [](const z3::expr& e, const std::vector<z3::expr>& parts, const auto& of) {
    if (e.is_app() && e.num_args() >= 2 && e.decl().decl_kind() == Z3_OP_MUL) {
      unsigned unknown = 0;
      for (unsigned i = 0; i < e.num_args(); ++i) unknown += e.arg(i).is_numeral() ? 0 : 1;
      if (unknown >= 2) return true;
    }
    return std::any_of(parts.begin(), parts.end(), [&](const z3::expr& p) { return of(p); });
  };
  return post_order(nonlinear_, term, parts, value).value;
}

}  // namespace vesk::verify
