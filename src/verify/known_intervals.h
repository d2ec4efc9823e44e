#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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

// What an end of an interval rests on besides numerals and parameters: the
// known constants it read (by Z3 AST id), and the halves of the u32 bound it
// took of tensor elements, as (version of contents, lower half?). An answer
// that relies on the end uses them (see note_use).
struct EndUses {
  std::vector<unsigned> constants;
  std::vector<std::pair<unsigned, bool>> halves;
  void add(const EndUses& other) {
    for (unsigned c : other.constants) {
      if (std::find(constants.begin(), constants.end(), c) == constants.end()) constants.push_back(c);
    }
    for (const auto& h : other.halves) {
      if (std::find(halves.begin(), halves.end(), h) == halves.end()) halves.push_back(h);
    }
  }
};
struct IntervalUses {
  EndUses lo;
  EndUses hi;
};

// Intervals of constants known on a path (the constants a loop pass starts
// from, with the bounds it assumed), by Z3 AST id.
using KnownIntervals = std::unordered_map<unsigned, Interval>;

}  // namespace vesk::verify
