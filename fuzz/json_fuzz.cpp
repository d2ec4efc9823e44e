// libFuzzer target: arbitrary bytes as the client's side of the stream,
// through the framing and the JSON reader, the way the service reads them.
// Each framed body decodes into a message or fails with one of the two
// protocol errors. Besides crashes, hangs and sanitizer reports it traps on a
// broken promise of the reader.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "base/unicode.h"
#include "lsp/framing.h"
#include "lsp/json_value.h"
#include "lsp/jsonrpc.h"
#include "lsp/transport.h"

namespace {

using namespace vesk::lsp;

void require(bool ok) {
  if (!ok) std::abort();
}

// Hands the input out in reads of varying small sizes, so headers and bodies
// straddle reads at every kind of place.
class ChunkedInput : public Transport {
 public:
  explicit ChunkedInput(std::string_view bytes) : bytes_(bytes) {}

  asio::awaitable<std::expected<std::size_t, std::string>> read(std::span<char> into) override {
    static constexpr std::size_t kSizes[] = {1, 7, 3, 64, 2, 4096};
    const std::size_t n = std::min({into.size(), bytes_.size() - at_, kSizes[reads_++ % std::size(kSizes)]});
    std::memcpy(into.data(), bytes_.data() + at_, n);
    at_ += n;
    co_return n;
  }

  asio::awaitable<bool> write(std::string) override { co_return false; }

  std::size_t consumed() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t reads_ = 0;
};

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::strict); }

void check_body(std::string_view body) {
  require(parse_header_block("Content-Length: " + std::to_string(body.size())) == body.size());

  const auto parsed = parse_json(body);
  const auto message = decode_message(body);
  if (!parsed) {
    require(!message && message.error().code == error_code::kParseError);
    return;
  }
  // Only UTF-8 is read, and what was read writes out as JSON that reads back
  // to the same text: nothing was lost or invented, duplicate keys included.
  require(vesk::is_valid_utf8(body));
  const std::string written = dump(*parsed);
  const auto again = parse_json(written);
  require(again.has_value() && dump(*again) == written);

  // Well-formed JSON is never a parse error; only an object can be a message.
  if (!message) {
    require(message.error().code == error_code::kInvalidRequest);
    return;
  }
  require(parsed->is_object());
  if (const auto* request = std::get_if<Request>(&*message)) {
    require(request->id.is_null() || request->id.is_string() || request->id.is_number_integer());
  }
}

asio::awaitable<void> read_all(ChunkedInput& input, std::size_t size) {
  FrameReader frames(input);
  std::size_t bodies = 0;
  while (true) {
    auto frame = co_await frames.next();
    if (!frame || !*frame) break;
    bodies += (*frame)->size();
    require(bodies <= size);
    check_body(**frame);
  }
  require(input.consumed() <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ChunkedInput input(std::string_view(reinterpret_cast<const char*>(data), size));
  asio::io_context io;
  // Nothing on this road throws on bad input: an exception is a finding.
  asio::co_spawn(io, read_all(input, size), [](std::exception_ptr e) { require(e == nullptr); });
  io.run();
  return 0;
}
