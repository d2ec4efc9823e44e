#pragma once

// Test sources with regions marked in them, so an expectation can name a
// span by pointing at the text instead of counting bytes.

#include <string>
#include <string_view>
#include <vector>

#include "base/span.h"

namespace vesk::testing {

// The two marker pairs in use. Guillemets never clash with program or TOML
// text; double brackets are easier to type, but a source that needs "[[" as
// text (a nested array, a TOML table) cannot use them.
enum class Markers {
  kGuillemets,  // «like this»
  kBrackets,    // [[like this]]
};

struct Marked {
  std::string text;         // the source without the markers
  std::vector<Span> spans;  // the marked regions, in the order they open

  // The one marked region; a test failure (and an empty span) unless there
  // is exactly one.
  Span span() const;
};

// Regions may nest. A closing marker with nothing open stays as text (so
// "a[b[0]]" needs no escape); an opening marker left unclosed is a test
// failure. A leading line feed is dropped so sources can start on the line
// after R"(.
Marked mark(std::string_view src, Markers markers);

}  // namespace vesk::testing
