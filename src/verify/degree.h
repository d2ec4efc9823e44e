#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include <z3++.h>

namespace vesk::verify {

// The solver's simplifier flattens a product of products into one product
// of every factor, and its nonlinear arithmetic then works on polynomials of
// that degree; neither step stops when interrupted once the degree is high
// (a chain of `a = a * a` reaches degree 2^n in n lines). A product whose
// degree would pass this is never given to the solver: it becomes a new
// constant known only by its interval (see the encoder). Measured: families
// of such chains (powers of one and of two unknowns, products of sums and of
// products, Fibonacci-like chains over two values) are decided in under
// 10 ms at degree 8, and at degree 24 some are not decided in 5 s.
inline constexpr std::uint32_t kMaxProductDegree = 8;

// A quotient by an unknown is tied to its dividend by a product with the
// divisor, and nonlinear arithmetic over such quotients is where the
// solver was seen to run seconds past its interrupt: (x / y + 1)^4 ran 15 s
// past it, (x * x / y + 1)^2 / 2 nearly 3 s. So a product of two or more
// unknown factors is not given to the solver when one of them holds a
// quotient by an unknown; a multiple of one (2 * (x / y)) still is.

// Numerals multiply out as the solver asserts a fact, each product in one
// step no interrupt reaches: 10 squared 22 times over, a number of four
// million digits, held it 3 s past its limit.
// A product whose numerals could multiply out past this many decimal digits
// is not given to the solver either; a u32 program's values need 10.
inline constexpr std::uint32_t kMaxProductDigits = 1000;

// The degree of integer terms as polynomials over their atoms, remembered
// by term for a whole verification. Atoms are constants and applications of
// uninterpreted functions (a tensor's length or element): degree 1;
// numerals 0; a sum, difference or if-then-else the most of its parts; a
// product the sum of its factors'; a quotient at least its dividend's (and
// the divisor's plus one: the solver relates them by a product), one by
// zero an atom. Digits: a numeral's own, the sum of a product's factors',
// else the most of the parts' (a sum's carries are left out: a few digits
// at most). Counts saturate.
class DegreeMemo {
 public:
  struct Measure {
    std::uint32_t degree = 0;
    // Whether the term holds a quotient (or remainder) by a non-numeral.
    bool over_quotient = false;
    // At most how many decimal digits its numerals multiply out to.
    std::uint32_t digits = 0;
  };

  Measure measure(const z3::expr& term);
  // From now on `constant` measures as `term` does: it stands for it.
  void alias(const z3::expr& constant, const z3::expr& term);

 private:
  struct Known {
    z3::expr term;  // held, so that no id is reused while remembered
    Measure measure;
  };
  std::unordered_map<unsigned, Known> known_;
};

// Whether `product` is past what the solver is given (see above): it then
// stands for a constant known by its interval. Its factors are measured too.
bool too_high_for_solver(DegreeMemo& degrees, const z3::expr& product);

}  // namespace vesk::verify
