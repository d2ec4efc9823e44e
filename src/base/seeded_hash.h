#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk {

// A string hash keyed from the operating system's random source, for maps
// whose keys come from outside (document URIs, names in a program): nobody
// can choose keys that all fall into one bucket.
class SeededHash {
 public:
  using is_transparent = void;

  SeededHash();
  std::size_t operator()(std::string_view text) const;

 private:
  std::uint64_t seed_;
};

}  // namespace vesk
