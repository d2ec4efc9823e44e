/*
 * Strips markers from a test source in one pass, copying other characters into the text and
 * recording each region's offset and length in that text; span() hands back the lone region, or
 * fails the test.
 */
#include "support/marked.h"

#include <gtest/gtest.h>

namespace vesk::testing {

Span Marked::span() const {
  if (spans.size() != 1) {
    ADD_FAILURE() << spans.size() << " regions marked where one was expected in:\n" << text;
    return {};
  }
  return spans.front();
}

Marked mark(std::string_view src, Markers markers) {
  const std::string_view open_marker = markers == Markers::kGuillemets ? "«" : "[[";
  const std::string_view close_marker = markers == Markers::kGuillemets ? "»" : "]]";
  if (src.starts_with('\n')) src.remove_prefix(1);
  Marked out;
  // Indices into spans of regions still open; the last one closes first, so nested regions end
  // innermost first.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < src.size();) {
    if (src.substr(i).starts_with(open_marker)) {
      open.push_back(out.spans.size());
      out.spans.push_back({out.text.size(), 0});
      i += open_marker.size();
    } else if (src.substr(i).starts_with(close_marker) && !open.empty()) {
      Span& s = out.spans[open.back()];
      s.length = out.text.size() - s.offset;
      open.pop_back();
      i += close_marker.size();
    } else {
      out.text += src[i++];
    }
  }
  if (!open.empty()) ADD_FAILURE() << open.size() << " marked regions left open in:\n" << src;
  return out;
}

}  // namespace vesk::testing
