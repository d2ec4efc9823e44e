#include "verify/degree.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vesk::verify {

namespace {

constexpr std::uint32_t kSaturated = std::numeric_limits<std::uint32_t>::max();

std::uint32_t add(std::uint32_t a, std::uint32_t b) { return a > kSaturated - b ? kSaturated : a + b; }

unsigned id_of(const z3::expr& e) { return Z3_get_ast_id(e.ctx(), e); }

}  // namespace

std::uint32_t DegreeMemo::degree(const z3::expr& term) {
  // Post-order without recursion: terms nest as deep as a body is long.
  std::vector<std::pair<z3::expr, bool>> stack{{term, false}};
  while (!stack.empty()) {
    auto [e, children_done] = stack.back();
    stack.pop_back();
    const unsigned id = id_of(e);
    if (known_.contains(id)) continue;
    std::uint32_t d = 1;
    if (e.is_numeral()) {
      d = 0;
    } else if (e.is_app() && e.num_args() > 0) {
      const Z3_decl_kind kind = e.decl().decl_kind();
      const bool arithmetic = kind == Z3_OP_ADD || kind == Z3_OP_SUB || kind == Z3_OP_UMINUS ||
                              kind == Z3_OP_MUL || kind == Z3_OP_IDIV || kind == Z3_OP_DIV ||
                              kind == Z3_OP_MOD || kind == Z3_OP_REM || kind == Z3_OP_ITE;
      if (arithmetic) {
        if (!children_done) {
          stack.push_back({e, true});
          for (unsigned i = 0; i < e.num_args(); ++i) {
            if (!known_.contains(id_of(e.arg(i)))) stack.push_back({e.arg(i), false});
          }
          continue;
        }
        auto of = [&](unsigned i) { return known_.at(id_of(e.arg(i))).second; };
        d = 0;
        switch (kind) {
          case Z3_OP_MUL:
            for (unsigned i = 0; i < e.num_args(); ++i) d = add(d, of(i));
            break;
          case Z3_OP_IDIV:
          case Z3_OP_DIV:
          case Z3_OP_MOD:
          case Z3_OP_REM:
            d = std::max(of(0), e.arg(1).is_numeral() ? 0 : add(of(1), 1));
            break;
          case Z3_OP_ITE:
            d = std::max(of(1), of(2));
            break;
          default:
            for (unsigned i = 0; i < e.num_args(); ++i) d = std::max(d, of(i));
            break;
        }
      }
    }
    known_.insert_or_assign(id, std::pair{e, d});
  }
  return known_.at(id_of(term)).second;
}

}  // namespace vesk::verify
