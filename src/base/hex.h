#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace vesk {

// Upper-case hexadecimal without a prefix or leading zeros; 0 is "0".
inline std::string upper_hex(std::uint64_t value) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::string out(buf, end);
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace vesk
