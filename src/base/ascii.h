#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// ASCII case folding: only A-Z change, so UTF-8 text folds without being
// decoded and every other byte stays as it is.
namespace vesk {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z lowered.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

// Whether the two texts are the same once A-Z are lowered.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace vesk
