#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace vesk::verify {

// What is known of an integer term without a solver: an inclusive range
// whose ends may be open. Used to settle the u32 halves of a value before
// asking a solver about them.
struct Interval {
  std::optional<std::int64_t> lo;  // none: no lower end known
  std::optional<std::int64_t> hi;  // none: no upper end known
};

// The smallest interval that holds both.
inline Interval hull(const Interval& a, const Interval& b) {
  Interval out;
  if (a.lo && b.lo) out.lo = *a.lo < *b.lo ? *a.lo : *b.lo;
  if (a.hi && b.hi) out.hi = *a.hi > *b.hi ? *a.hi : *b.hi;
  return out;
}

// Intervals of constants known on a path (the constants a loop pass starts
// from, with the bounds it assumed), by Z3 AST id.
using KnownIntervals = std::unordered_map<unsigned, Interval>;

}  // namespace vesk::verify
