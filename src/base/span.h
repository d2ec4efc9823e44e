#pragma once

#include <cstdint>
#include <ostream>

namespace vesk {

// A byte range in the analysed text (the document with the injected
// standard-library modules appended). Offsets count UTF-8 bytes.
struct Span {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  std::uint64_t end() const { return offset + length; }
  friend bool operator==(const Span&, const Span&) = default;
};

// The span of a node that runs from `first` to `last`. When `last` starts
// before `first`, the two swap roles so the result never has a negative length.
inline Span join(Span first, Span last) {
  if (last.offset >= first.offset) return {first.offset, last.end() - first.offset};
  return {last.offset, first.end() - last.offset};
}

inline std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "(" << s.offset << ", " << s.length << ")";
}

}  // namespace vesk
