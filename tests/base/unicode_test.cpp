#include "base/unicode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vesk {
namespace {

// Bytes as C-style escapes, so a failing case shows what it fed in.
std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

TEST(Utf8, FindsTheFirstMalformedSequence) {
  struct Case {
    std::string_view bytes;
    std::optional<std::size_t> invalid_at;
  };
  const Case cases[] = {
      {.bytes = "", .invalid_at = std::nullopt},
      {.bytes = "plain ascii\n", .invalid_at = std::nullopt},
      {.bytes = "\xC2\x80 \xDF\xBF", .invalid_at = std::nullopt},              // U+0080, U+07FF
      {.bytes = "\xE0\xA0\x80\xED\x9F\xBF", .invalid_at = std::nullopt},      // U+0800, U+D7FF
      {.bytes = "\xEE\x80\x80\xEF\xBF\xBF", .invalid_at = std::nullopt},      // U+E000, U+FFFF
      {.bytes = "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", .invalid_at = std::nullopt},  // U+10000, U+10FFFF
      // Overlong forms of '/', NUL, U+07FF and U+FFFF.
      {.bytes = "a\xC0\xAF", .invalid_at = 1},
      {.bytes = "\xC1\xBF", .invalid_at = 0},
      {.bytes = "ab\xE0\x9F\xBF", .invalid_at = 2},
      {.bytes = "\xF0\x8F\xBF\xBF", .invalid_at = 0},
      // Surrogates U+D800 and U+DFFF.
      {.bytes = "x\xED\xA0\x80", .invalid_at = 1},
      {.bytes = "\xED\xBF\xBF", .invalid_at = 0},
      // Above U+10FFFF, and lead bytes that can never appear.
      {.bytes = "\xF4\x90\x80\x80", .invalid_at = 0},
      {.bytes = "\xF5\x80\x80\x80", .invalid_at = 0},
      {.bytes = "ok\xFF", .invalid_at = 2},
      // A continuation byte on its own, and sequences cut short.
      {.bytes = "\x80", .invalid_at = 0},
      {.bytes = "\xC3\xA9\xA9", .invalid_at = 2},
      {.bytes = "\xE2\x82", .invalid_at = 0},
      {.bytes = "\xF0\x9F\x98", .invalid_at = 0},
      {.bytes = "\xE2\x82x", .invalid_at = 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_invalid_utf8(c.bytes), c.invalid_at) << escaped(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), !c.invalid_at) << escaped(c.bytes);
  }
}

TEST(Utf8, DecodesScalarValues) {
  EXPECT_EQ(decode_utf8("\xF4\x8F\xBF\xBF", 0)->value, U'\U0010FFFF');
  EXPECT_EQ(decode_utf8("a\xE2\x82\xAC", 1)->value, U'\u20AC');
  EXPECT_EQ(decode_utf8("a\xE2\x82\xAC", 1)->length, 3u);
  EXPECT_FALSE(decode_utf8("a", 1));
}

TEST(UnicodeWhitespace, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
  const std::string_view white[] = {
      "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005",
      "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
  };
  for (std::string_view w : white) {
    const std::string text = std::string(w) + std::string(w) + "x y" + std::string(w);
    EXPECT_EQ(trim_unicode_whitespace(text), "x y") << escaped(w);
    EXPECT_EQ(trim_start_unicode_whitespace(text), "x y" + std::string(w)) << escaped(w);
    EXPECT_EQ(trim_end_unicode_whitespace(text), std::string(w) + std::string(w) + "x y")
        << escaped(w);
  }

  // Near misses: information separators, the old Mongolian vowel separator,
  // zero-width spaces and the byte-order mark are not White_Space.
  const std::string_view other[] = {
      "\x1C", "\x1F", "\u180E", "\u1FFF", "\u200B", "\u2060", "\uFEFF", "\u3001",
  };
  for (std::string_view o : other) {
    const std::string text = " " + std::string(o) + " ";
    EXPECT_EQ(trim_unicode_whitespace(text), o) << escaped(o);
  }
}

TEST(UnicodeWhitespace, StopsAtMalformedBytes) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {.text = "", .trimmed = ""},
      {.text = " \u3000 ", .trimmed = ""},
      {.text = " \xFF ", .trimmed = "\xFF"},
      // A lone continuation byte of U+3000, and U+3000 cut short at either end.
      {.text = "\x80\x80 ", .trimmed = "\x80\x80"},
      {.text = " \xE3\x80", .trimmed = "\xE3\x80"},
      {.text = "\x80\x80\u3000", .trimmed = "\x80\x80"},
      // U+2000 written overlong is not whitespace.
      {.text = "\xF0\x82\x80\x80x", .trimmed = "\xF0\x82\x80\x80x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << escaped(c.text);
  }
}

}  // namespace
}  // namespace vesk
