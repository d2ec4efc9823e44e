/*
 * Checks that mark strips both marker styles to the expected text and spans, and that wrong
 * markings report non-fatal failures with their counts rather than passing quietly.
 */
#include "support/marked.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vesk::testing {
namespace {

TEST(Mark, TextAndSpansInBothSyntaxes) {
  struct Case {
    std::string_view name;
    Markers markers;
    std::string_view source;
    std::string_view text;
    std::vector<Span> spans;
  };
  // Spans count bytes of the stripped text: in the nested case the outer region opens at 0 and
  // closes after f(a, b) at 7, a sits at 2 and b at 5, listed in opening order.
  const Case cases[] = {
      {"one region", Markers::kGuillemets, "val «x» = 1", "val x = 1", {{4, 1}}},
      {"an empty region", Markers::kGuillemets, "x = 1 +\n«»", "x = 1 +\n", {{8, 0}}},
      {"nested, in opening order", Markers::kBrackets, "[[f([[a]], [[b]])]]", "f(a, b)", {{0, 7}, {2, 1}, {5, 1}}},
      {"guillemets leave brackets alone", Markers::kGuillemets, "[[plugins]]\n«a»", "[[plugins]]\na", {{12, 1}}},
      {"brackets leave guillemets alone", Markers::kBrackets, "«[[a]]»", "«a»", {{2, 1}}},
      {"a close with nothing open is text", Markers::kBrackets, "a[b[0]] + [[c]]", "a[b[0]] + c", {{10, 1}}},
      {"a leading line feed is dropped", Markers::kBrackets, "\n[[x]] = 1\n", "x = 1\n", {{0, 1}}},
      {"no markers", Markers::kGuillemets, "val x = 1", "val x = 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Marked m = mark(c.source, c.markers);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.spans, c.spans);
    // span() is called only for single-region cases, since any other count adds a failure of its
    // own.
    if (c.spans.size() == 1) {
      EXPECT_EQ(m.span(), c.spans[0]);
    }
  }
}

// A fixture whose markers do not say what its test means fails that test
// instead of pointing it at a made-up span.
TEST(Mark, MalformedMarkingFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(mark("«a» «b", Markers::kGuillemets), "1 marked regions left open");
  // The capture expects exactly one failure, so the inner EXPECT_EQ also confirms the fallback is
  // an empty span.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(mark("a", Markers::kGuillemets).span(), Span{}), "0 regions marked");
  EXPECT_NONFATAL_FAILURE(mark("«a» «b»", Markers::kGuillemets).span(), "2 regions marked");
}

}  // namespace
}  // namespace vesk::testing
