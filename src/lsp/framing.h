#pragma once

// Content-Length framing of the message stream.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "lsp/transport.h"

namespace vesk::lsp {

// The largest header block accepted; the headers are a line or two.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// The body length given by a header block (without its closing empty line):
// lines "Name: value" separated by "\r\n"; exactly one Content-Length,
// decimal digits only; other headers are ignored. The error says what is wrong.
std::expected<std::size_t, std::string> parse_header_block(std::string_view block);

// "Content-Length: {n}\r\n\r\n" followed by the body.
std::string frame_message(std::string_view body);

// Reads framed messages from a transport in bounded chunks: memory grows
// with the bytes that arrive, never with what a header announces.
class FrameReader {
 public:
  explicit FrameReader(Transport& transport) : transport_(transport) {}

  // The next body; none at the end of the input between messages; an error
  // for bad headers, a failed read or input that ends inside a message.
  asio::awaitable<std::expected<std::optional<std::string>, std::string>> next();

 private:
  // Reads one more chunk; false at the end of the input.
  asio::awaitable<std::expected<bool, std::string>> fill();

  Transport& transport_;
  std::string buffer_;
  std::size_t start_ = 0;  // first unconsumed byte of buffer_
};

}  // namespace vesk::lsp
