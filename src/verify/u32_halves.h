#pragma once

namespace vesk::verify {

// A value is a u32 only while the program keeps it one: the verifier's
// integers are unbounded, so `0 - 1` is -1. Where a value stands for others
// (a variable after an `if`, across and after a loop; a tensor's elements
// after a store it no longer sees), each half of the u32 bound, 0 <= v and
// v <= 4294967295, holds only where it was proved of every value it stands for.
struct U32Halves {
  bool lower = false;
  bool upper = false;
  friend bool operator==(const U32Halves&, const U32Halves&) = default;
};

// The halves both keep.
inline U32Halves both_keep(U32Halves a, U32Halves b) { return {a.lower && b.lower, a.upper && b.upper}; }

inline constexpr U32Halves kWholeU32{true, true};

}  // namespace vesk::verify
