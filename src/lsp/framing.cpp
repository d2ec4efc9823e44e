/*
 * Splits the incoming byte stream into message bodies by their Content-Length header, and frames
 * outgoing bodies the same way. FrameReader::next finds the blank line that ends a header block,
 * gets the body length from parse_header_block, then reads until that many body bytes have
 * arrived. fill appends each transport chunk to buffer_ after dropping the bytes earlier messages
 * consumed. start_ marks the first unconsumed byte, so every offset in next is relative to it.
 */
#include "lsp/framing.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vesk::lsp {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Case folding is ASCII only: adding 32 maps 'A'..'Z' onto 'a'..'z', so "content-length" matches,
// and all other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Any line without a colon, or with an empty name, fails the whole block, an empty line included,
// so the closing blank line must not be passed in. The last line need not end in "\r\n". For
// "Content-Type: x\r\nContent-Length: 12" the first line is skipped and 12 is returned.
std::expected<std::size_t, std::string> parse_header_block(std::string_view block) {
  std::optional<std::size_t> length;
  while (true) {
    const std::size_t eol = block.find("\r\n");
    const std::string_view line = block.substr(0, eol);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return std::unexpected("malformed header line");
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      if (length) return std::unexpected("duplicate Content-Length header");
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // An empty value, trailing text such as "12x" and a number beyond the range of size_t all
      // fail here, and the digit check admits nothing but '0'..'9'.
      if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::unexpected("invalid Content-Length");
      }
      length = n;
    }
    if (eol == std::string_view::npos) break;
    block.remove_prefix(eol + 2);
  }
  if (!length) return std::unexpected("missing Content-Length header");
  return *length;
}

std::string frame_message(std::string_view body) {
  // A body "{}" becomes "Content-Length: 2\r\n\r\n{}". The length counts bytes, not characters.
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

asio::awaitable<std::expected<bool, std::string>> FrameReader::fill() {
  // Drop what earlier messages consumed before growing the buffer.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  std::array<char, kChunkBytes> chunk;
  auto got = co_await transport_.read(chunk);
  if (!got) co_return std::unexpected(got.error());
  // A read of zero bytes is taken as the end of the input.
  if (*got == 0) co_return false;
  buffer_.append(chunk.data(), *got);
  co_return true;
}

asio::awaitable<std::expected<std::optional<std::string>, std::string>> FrameReader::next() {
  // Offsets are relative to start_, which fill() may move to 0.
  std::size_t header_end = std::string_view::npos;
  std::size_t searched = 0;
  while (true) {
    const std::string_view pending = std::string_view(buffer_).substr(start_);
    // Resume a little before the old end: the marker may straddle two chunks.
    header_end = pending.find(kHeaderEnd, searched > 3 ? searched - 3 : 0);
    if (header_end != std::string_view::npos) break;
    // Each pass searches only the new bytes plus the three before them. If pending ended in
    // "\r\n\r" and the next chunk starts with "\n", the search restarts three bytes before the old
    // end and finds the marker.
    searched = pending.size();
    // Checked before reading more, so while no marker has been found the pending bytes stay below
    // kMaxHeaderBytes plus one chunk.
    if (searched > kMaxHeaderBytes) co_return std::unexpected("header block too long");
    auto more = co_await fill();
    if (!more) co_return std::unexpected(more.error());
    if (!*more) {
      // Input that ends with nothing pending is a clean end between messages. Any pending bytes
      // are a truncated header.
      if (buffer_.size() == start_) co_return std::nullopt;
      co_return std::unexpected("input ended inside a message header");
    }
  }
  // A marker can be found in a chunk that carried the block past the limit, so the limit is
  // checked again here.
  if (header_end > kMaxHeaderBytes) co_return std::unexpected("header block too long");
  auto length = parse_header_block(std::string_view(buffer_).substr(start_, header_end));
  if (!length) co_return std::unexpected(length.error());

  // For "Content-Length: 5\r\n\r\nhello", header_end is 17 and body_at is 21. The body is the 5
  // bytes from start_ + 21, and start_ then moves 26 bytes on to the next message.
  const std::size_t body_at = header_end + kHeaderEnd.size();
  // fill may reset start_ to 0, but it erases the same bytes, so this count of received body bytes
  // stays correct.
  while (buffer_.size() - start_ - body_at < *length) {
    auto more = co_await fill();
    if (!more) co_return std::unexpected(more.error());
    if (!*more) co_return std::unexpected("input ended inside a message body");
  }
  std::string body = buffer_.substr(start_ + body_at, *length);
  start_ += body_at + *length;
  co_return std::optional<std::string>(std::move(body));
}

}  // namespace vesk::lsp
