#pragma once

#include <string>
#include <string_view>

#include "base/span.h"

namespace vesk::core::testing {

// A test source with one region marked «like this»: the text without the
// markers, and the byte span the marked region covers in that text.
struct Marked {
  std::string text;
  Span span;
};

inline Marked mark(std::string_view src) {
  constexpr std::string_view kOpen = "«";
  constexpr std::string_view kClose = "»";
  auto open = src.find(kOpen);
  auto close = src.find(kClose);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return {std::string(src), {}};
  }
  std::string text(src.substr(0, open));
  text += src.substr(open + kOpen.size(), close - open - kOpen.size());
  text += src.substr(close + kClose.size());
  return {std::move(text), {open, close - open - kOpen.size()}};
}

}  // namespace vesk::core::testing
