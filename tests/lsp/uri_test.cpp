/*
 * Checks that Uri::parse turns what clients send into one normal text form or an exact error
 * message, and how parsed URIs convert to and from file paths. Parsing returns an expected-like
 * result. On success its text() is compared with the normal form; on failure error() is compared.
 * to_file_path gives a path only for local file URLs. from_file_path must build URIs whose path
 * comes back unchanged.
 */
#include "lsp/uri.h"

#include <gtest/gtest.h>

namespace vesk::lsp {
namespace {

// The loop picks the expected outcome only by whether error is empty, so a case meant to fail must
// give a non-empty error.
struct ParseCase {
  std::string_view input{};
  std::string_view text{};   // the normalised form, when it parses
  std::string_view error{};  // the error text, when it does not
};

TEST(Uri, ParsesWhatClientsSendIntoOneNormalForm) {
  // Worked rules: lowercase escapes are uppercased (%c3%a9 to %C3%A9), raw spaces and non-ASCII
  // bytes are escaped, %7e decodes to ~, the scheme is lowercased and dot segments removed, and a
  // lone % becomes %25.
  const ParseCase cases[] = {
      {.input = "file:///home/u/a.vesk", .text = "file:///home/u/a.vesk"},
      {.input = "file:///home/u/a%20b.vesk", .text = "file:///home/u/a%20b.vesk"},
      {.input = "file:///home/u/a b.vesk", .text = "file:///home/u/a%20b.vesk"},
      {.input = "file:///home/u/%c3%a9.vesk", .text = "file:///home/u/%C3%A9.vesk"},
      {.input = "file:///home/u/é.vesk", .text = "file:///home/u/%C3%A9.vesk"},
      {.input = "file:///home/u/%7e/x.vesk", .text = "file:///home/u/~/x.vesk"},
      {.input = "FILE:///home/u/./x/../a.vesk", .text = "file:///home/u/a.vesk"},
      {.input = "file:///home/u/100%.vesk", .text = "file:///home/u/100%25.vesk"},
      {.input = "file:///home/u/a[1].vesk", .text = "file:///home/u/a%5B1%5D.vesk"},
      {.input = "untitled:Untitled-1", .text = "untitled:Untitled-1"},
      {.input = "file://localhost/a.vesk", .text = "file://localhost/a.vesk"},
      {.input = "", .error = "empty URI"},
      {.input = "a.vesk", .error = "relative URI without a scheme"},
      {.input = "/home/u/a.vesk", .error = "relative URI without a scheme"},
      {.input = "file://[::1", .error = "syntax error at byte 11"},
  };
  for (const ParseCase& c : cases) {
    auto uri = Uri::parse(c.input);
    if (c.error.empty()) {
      // ASSERT ends the test on failure, so the next line never dereferences an empty result.
      ASSERT_TRUE(uri.has_value()) << c.input << ": " << uri.error();
      EXPECT_EQ(uri->text(), c.text) << c.input;
    } else {
      // gtest evaluates the streamed text only when the assertion fails, that is when a value
      // exists, so uri->text() runs only on a parsed URI.
      ASSERT_FALSE(uri.has_value()) << c.input << " parsed as " << uri->text();
      EXPECT_EQ(uri.error(), c.error) << c.input;
    }
  }
}

struct PathCase {
  std::string_view uri;
  std::optional<std::string_view> path;
};

TEST(Uri, FileUrlsBecomePaths) {
  // A localhost host and any query or fragment are dropped, while other hosts, other schemes, an
  // encoded slash and an encoded NUL give no path.
  const PathCase cases[] = {
      {.uri = "file:///home/u/a.vesk", .path = "/home/u/a.vesk"},
      {.uri = "file:///home/u/a%20b.vesk", .path = "/home/u/a b.vesk"},
      {.uri = "file:///home/u/a b.vesk", .path = "/home/u/a b.vesk"},
      {.uri = "file:///home/u/%C3%A9.vesk", .path = "/home/u/\xC3\xA9.vesk"},
      {.uri = "file://localhost/a.vesk", .path = "/a.vesk"},
      {.uri = "file:/a.vesk", .path = "/a.vesk"},
      {.uri = "file:///", .path = "/"},
      {.uri = "file:///home/u/a.vesk?x=1#top", .path = "/home/u/a.vesk"},
      {.uri = "untitled:Untitled-1", .path = std::nullopt},
      {.uri = "https://example.invalid/a.vesk", .path = std::nullopt},
      {.uri = "file://server/share/a.vesk", .path = std::nullopt},
      {.uri = "file:///home/a%2Fb.vesk", .path = std::nullopt},
      {.uri = "file:///home/a%00b.vesk", .path = std::nullopt},
  };
  for (const PathCase& c : cases) {
    auto uri = Uri::parse(c.uri);
    ASSERT_TRUE(uri.has_value()) << c.uri;
    const auto path = uri->to_file_path();
    // Presence is compared first, so a mismatch fails here before c.path or path is dereferenced.
    ASSERT_EQ(path.has_value(), c.path.has_value()) << c.uri;
    if (path) {
      EXPECT_EQ(path->string(), *c.path) << c.uri;
    }
  }
}

TEST(Uri, PathsBecomeFileUrlsThatRoundTrip) {
  // The last path holds a literal %, # and ?, which from_file_path must escape so they are not
  // read back as an escape, fragment or query.
  for (std::string_view p : {"/home/u/vesk.toml", "/home/u/my project/vesk.toml", "/tmp/%41/é#?.toml"}) {
    const auto uri = Uri::from_file_path(p);
    ASSERT_TRUE(uri.has_value()) << p;
    EXPECT_EQ(uri->to_file_path()->string(), p) << uri->text();
  }
  EXPECT_EQ(Uri::from_file_path("/home/u/my project/vesk.toml")->text(), "file:///home/u/my%20project/vesk.toml");
  // Only absolute paths become URIs.
  EXPECT_FALSE(Uri::from_file_path("relative/vesk.toml").has_value());
}

}  // namespace
}  // namespace vesk::lsp
