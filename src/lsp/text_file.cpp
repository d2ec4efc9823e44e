/*
 * Checks UTF-8 well-formedness, skipping runs of eight ASCII bytes at once and decoding each
 * multi-byte lead byte otherwise.
 */
#include "lsp/text_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vesk::lsp {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  // Out-of-range counts as a failed continuation, so a sequence cut off at the end of the input is
  // rejected.
  auto cont = [&](std::size_t k) {
    return i + k < n && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
  };
  while (i < n) {
    // Whole words of ASCII at a time: documents are mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // C0 and C1 could only start overlong two-byte forms, and F5 and above exceed U+10FFFF, so all
    // are rejected.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
    } else {
      return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (!cont(k)) return false;
    }
    // Always present, since len is at least 2 and cont(1) passed.
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return false;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return false;  // surrogate
    if (b0 == 0xF0 && b1 < 0x90) return false;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return false;  // above U+10FFFF
    i += len;
  }
  return true;
}

}  // namespace vesk::lsp
