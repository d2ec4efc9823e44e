/*
 * Checks the two LSP framing helpers. parse_header_block must return the Content-Length of a
 * CRLF-joined header block, or nullopt when the block lacks a single well-formed length that fits
 * in 64 bits. frame_message must prefix a body with its length counted in bytes.
 */
#include "lsp/framing.h"

#include <gtest/gtest.h>

namespace vesk::lsp {
namespace {

// One table row: the header lines as text, and the length expected from them, where nullopt means
// the whole block is rejected.
struct HeaderCase {
  std::string_view block;
  std::optional<std::size_t> length;
};

// Accepted rows show that the name is matched ignoring case, the space after the colon is
// optional, other headers are skipped, and 2^64−1 still fits. Rejected rows cover a missing colon
// or digits, a sign, trailing text, a value past 2^64−1, a repeated Content-Length and a line with
// no header name.
TEST(Framing, HeaderBlocks) {
  const HeaderCase cases[] = {
      {.block = "Content-Length: 12", .length = 12},
      {.block = "content-length:7", .length = 7},
      {.block = "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 3", .length = 3},
      {.block = "Content-Length: 0", .length = 0},
      {.block = "Content-Length: 18446744073709551615", .length = 18446744073709551615ULL},
      {.block = "", .length = std::nullopt},
      {.block = "Content-Type: x", .length = std::nullopt},
      {.block = "Content-Length 12", .length = std::nullopt},
      {.block = "Content-Length: ", .length = std::nullopt},
      {.block = "Content-Length: -1", .length = std::nullopt},
      {.block = "Content-Length: +1", .length = std::nullopt},
      {.block = "Content-Length: 12abc", .length = std::nullopt},
      {.block = "Content-Length: 99999999999999999999999", .length = std::nullopt},
      {.block = "Content-Length: 1\r\nContent-Length: 1", .length = std::nullopt},
      {.block = ": 1\r\nContent-Length: 1", .length = std::nullopt},
  };
  for (const HeaderCase& c : cases) {
    const auto length = parse_header_block(c.block);
    // ASSERT stops this row on a presence mismatch, so the dereference below runs only when both
    // sides hold a value.
    ASSERT_EQ(length.has_value(), c.length.has_value()) << c.block;
    if (length) {
      EXPECT_EQ(*length, *c.length) << c.block;
    }
  }
}

TEST(Framing, FrameCountsBytesNotCharacters) {
  // "é" takes two bytes in UTF-8, so the nine-character body {"a":"é"} is framed with length 10.
  EXPECT_EQ(frame_message("{\"a\":\"é\"}"), "Content-Length: 10\r\n\r\n{\"a\":\"é\"}");
}

}  // namespace
}  // namespace vesk::lsp
