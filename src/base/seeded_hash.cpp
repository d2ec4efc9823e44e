#include "base/seeded_hash.h"

#include <random>

namespace vesk {

SeededHash::SeededHash() {
  std::random_device source;
  seed_ = (static_cast<std::uint64_t>(source()) << 32) ^ source();
}

std::size_t SeededHash::operator()(std::string_view text) const {
  // FNV-1a from a secret start, then a finaliser that spreads every bit.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed_;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

}  // namespace vesk
