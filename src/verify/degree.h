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

// The degree of integer terms as polynomials over their atoms, remembered
// by term for a whole verification. Atoms are constants and applications of
// uninterpreted functions (a tensor's length or element): degree 1;
// numerals 0; a sum, difference or if-then-else the most of its parts; a
// product the sum of its factors'; a quotient at least its dividend's (and
// the divisor's plus one: the solver relates them by a product). Counts
// saturate.
class DegreeMemo {
 public:
  std::uint32_t degree(const z3::expr& term);

 private:
  // Held with their terms, so that no id is reused while remembered.
  std::unordered_map<unsigned, std::pair<z3::expr, std::uint32_t>> known_;
};

}  // namespace vesk::verify
