/*
 * Measures z3 integer terms as polynomials: their degree, how many decimal digits their numerals
 * can multiply out to, and whether they hold a quotient by a non-numeral. Results are remembered
 * by AST id, so a subterm shared by many terms is measured once. measure walks a term in
 * post-order with an explicit stack, visiting each arithmetic node twice: the first visit queues
 * its unmeasured arguments, the second combines their stored measures. alias lets a constant take
 * on a term's measure, and too_high_for_solver uses the measures to decide which products are
 * withheld.
 */
#include "verify/degree.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vesk::verify {

namespace {

constexpr std::uint32_t kSaturated = std::numeric_limits<std::uint32_t>::max();

// Saturating sum: add(kSaturated - 1, 5) gives kSaturated rather than wrapping round to 3.
std::uint32_t add(std::uint32_t a, std::uint32_t b) { return a > kSaturated - b ? kSaturated : a + b; }

unsigned id_of(const z3::expr& e) { return Z3_get_ast_id(e.ctx(), e); }

}  // namespace

DegreeMemo::Measure DegreeMemo::measure(const z3::expr& term) {
  // Post-order without recursion: terms nest as deep as a body is long.
  std::vector<std::pair<z3::expr, bool>> stack{{term, false}};
  while (!stack.empty()) {
    auto [e, children_done] = stack.back();
    stack.pop_back();
    const unsigned id = id_of(e);
    // Skips terms already measured, including shared subterms and constants given a measure by
    // alias.
    if (known_.contains(id)) continue;
    // Anything that is neither a numeral nor an arithmetic application (constants, uninterpreted
    // calls) stays an atom of degree 1.
    Measure m{.degree = 1};
    if (e.is_numeral()) {
      m.degree = 0;
      const std::string text = e.get_decimal_string(0);
      m.digits = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kSaturated));
    } else if (e.is_app() && e.num_args() > 0) {
      const Z3_decl_kind kind = e.decl().decl_kind();
      const bool arithmetic = kind == Z3_OP_ADD || kind == Z3_OP_SUB || kind == Z3_OP_UMINUS ||
                              kind == Z3_OP_MUL || kind == Z3_OP_IDIV || kind == Z3_OP_DIV ||
                              kind == Z3_OP_MOD || kind == Z3_OP_REM || kind == Z3_OP_ITE;
      if (arithmetic) {
        // On the first visit the node is pushed back beneath its arguments, so it pops again only
        // after all of them are measured.
        if (!children_done) {
          stack.push_back({e, true});
          for (unsigned i = 0; i < e.num_args(); ++i) {
            if (!known_.contains(id_of(e.arg(i)))) stack.push_back({e.arg(i), false});
          }
          continue;
        }
        // at cannot fail here, because every argument was inserted before this second visit.
        auto of = [&](unsigned i) { return known_.at(id_of(e.arg(i))).measure; };
        m.degree = 0;
        for (unsigned i = 0; i < e.num_args(); ++i) {
          m.over_quotient = m.over_quotient || of(i).over_quotient;
          m.digits = std::max(m.digits, of(i).digits);
        }
        switch (kind) {
          case Z3_OP_MUL:
            // The product's digits are recounted as a sum: for 123 * 45 * x this is 3 + 2 + 0 = 5,
            // and the degree is 0 + 0 + 1 = 1.
            m.digits = 0;
            for (unsigned i = 0; i < e.num_args(); ++i) {
              m.degree = add(m.degree, of(i).degree);
              m.digits = add(m.digits, of(i).digits);
            }
            break;
          case Z3_OP_IDIV:
          case Z3_OP_DIV:
          case Z3_OP_MOD:
          case Z3_OP_REM: {
            const bool by_numeral = e.arg(1).is_numeral();
            std::int64_t divisor = 1;
            if (by_numeral && e.arg(1).is_numeral_i64(divisor) && divisor == 0) {
              // The solver leaves a quotient by zero unspecified: a new
              // unknown for each dividend, as an uninterpreted call is.
              m.degree = 1;
              break;
            }
            // For example, x * x / y has degree max(2, 1 + 1) = 2, while x / 4 keeps the degree of
            // x.
            m.degree = std::max(of(0).degree, by_numeral ? 0 : add(of(1).degree, 1));
            m.over_quotient = m.over_quotient || !by_numeral;
            break;
          }
          case Z3_OP_ITE:
            // The condition's degree is not counted, only the degrees of the two branches.
            m.degree = std::max(of(1).degree, of(2).degree);
            break;
          default:
            for (unsigned i = 0; i < e.num_args(); ++i) m.degree = std::max(m.degree, of(i).degree);
            break;
        }
      }
    }
    known_.insert_or_assign(id, Known{e, m});
  }
  return known_.at(id_of(term)).measure;
}

void DegreeMemo::alias(const z3::expr& constant, const z3::expr& term) {
  const Measure m = measure(term);
  known_.insert_or_assign(id_of(constant), Known{constant, m});
}

bool too_high_for_solver(DegreeMemo& degrees, const z3::expr& product) {
  const DegreeMemo::Measure m = degrees.measure(product);
  if (m.degree > kMaxProductDegree || m.digits > kMaxProductDigits) return true;
  // Without a quotient by an unknown, the degree and digit limits alone decide.
  if (!m.over_quotient) return false;
  unsigned unknown_factors = 0;
  for (unsigned i = 0; i < product.num_args(); ++i) {
    // For example, 2 * (x / y) has one unknown factor and is still given to the solver, but x * (x
    // / y) has two and is withheld.
    if (degrees.measure(product.arg(i)).degree > 0) ++unknown_factors;
  }
  return unknown_factors >= 2;
}

}  // namespace vesk::verify
