#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

// Small UTF-8 helpers shared by the front end and the server. They never read
// past the text and accept any bytes: malformed UTF-8 is reported, not trusted.
namespace vesk {

// One decoded Unicode scalar value and the number of bytes it took.
struct Utf8Scalar {
  char32_t value = 0;
  std::size_t length = 0;
};

// Decodes the scalar value that starts at `text[pos]`. None when `pos` is at or
// past the end, or when the bytes there are not a well-formed sequence: a
// continuation byte first, a truncated sequence, an overlong form, a surrogate
// (U+D800..U+DFFF) or a value above U+10FFFF.
constexpr std::optional<Utf8Scalar> decode_utf8(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return Utf8Scalar{lead, 1};

  std::size_t length = 0;
  char32_t value = 0;
  // The smallest value each length may encode; anything below is overlong.
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return Utf8Scalar{value, length};
}

// The byte offset of the first malformed sequence, or none when the whole
// text is well-formed UTF-8.
constexpr std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      // Runs of ASCII a word at a time: documents and messages are mostly ASCII.
      if !consteval {
        while (text.size() - pos >= 8) {
          std::uint64_t word;
          std::memcpy(&word, text.data() + pos, 8);
          if ((word & 0x8080808080808080ULL) != 0) break;
          pos += 8;
        }
      }
      while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
      continue;
    }
    const auto scalar = decode_utf8(text, pos);
    if (!scalar) return pos;
    pos += scalar->length;
  }
  return std::nullopt;
}

constexpr bool is_valid_utf8(std::string_view text) { return !find_invalid_utf8(text); }

// The Unicode White_Space property: tab, LF, VT, FF, CR, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case U'\u0085': case U'\u00A0': case U'\u1680':
    case U'\u2028': case U'\u2029': case U'\u202F': case U'\u205F': case U'\u3000':
      return true;
    default:
      return c >= U'\u2000' && c <= U'\u200A';
  }
}

// Removes leading Unicode whitespace. Trimming stops at the first byte that
// does not start a well-formed whitespace character.
constexpr std::string_view trim_start_unicode_whitespace(std::string_view text) {
  std::size_t pos = 0;
  while (const auto scalar = decode_utf8(text, pos)) {
    if (!is_unicode_whitespace(scalar->value)) break;
    pos += scalar->length;
  }
  return text.substr(pos);
}

// Removes trailing Unicode whitespace. Trimming stops at the last byte that
// does not end a well-formed whitespace character.
constexpr std::string_view trim_end_unicode_whitespace(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back over continuation bytes to where the last character would start.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto scalar = decode_utf8(text, start);
    if (!scalar || start + scalar->length != end || !is_unicode_whitespace(scalar->value)) break;
    end = start;
  }
  return text.substr(0, end);
}

// Removes Unicode whitespace from both ends.
constexpr std::string_view trim_unicode_whitespace(std::string_view text) {
  return trim_end_unicode_whitespace(trim_start_unicode_whitespace(text));
}

}  // namespace vesk
