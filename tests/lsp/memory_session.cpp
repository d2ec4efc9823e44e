/*
 * Runs the served protocol over an in-memory transport on one io_context, with no threads. Each
 * test action either pushes input, ends input or releases output, and then settle polls the
 * context until no handler runs. Output is therefore complete before next cuts frames from it.
 * read waits on input_ready_ until unread bytes arrive or input ends; write waits on
 * output_released_ while output is held. ended_ is set when the serve coroutine finishes. Free
 * functions build the messages that tests send and expect.
 */
#include "memory_session.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include "lsp/framing.h"
#include "lsp/server.h"

namespace vesk::lsp::testing {

// consumed_ is an offset into input_, which keeps every pushed byte. With 10 bytes pushed, 4
// consumed and a 4-byte span, n is 4 and consumed_ becomes 8. Once input has ended and everything
// is consumed, n is 0.
asio::awaitable<std::expected<std::size_t, std::string>> MemoryTransport::read(std::span<char> into) {
  while (consumed_ == input_.size() && !ended_) co_await input_ready_.wait();
  const std::size_t n = std::min(into.size(), input_.size() - consumed_);
  std::memcpy(into.data(), input_.data() + consumed_, n);
  consumed_ += n;
  co_return n;
}

// While output is held, writes wait on output_released_, which lets a test stop the service in the
// middle of a reply.
asio::awaitable<bool> MemoryTransport::write(std::string bytes) {
  while (held_) co_await output_released_.wait();
  output_ += bytes;
  co_return true;
}

void MemoryTransport::push_input(std::string bytes) {
  input_ += bytes;
  input_ready_.notify();
}

void MemoryTransport::end_input() {
  ended_ = true;
  input_ready_.notify();
}

void MemoryTransport::release_output() {
  held_ = false;
  output_released_.notify();
}

MemorySession::MemorySession(AnalyzeFn analyze, ServiceLimits limits) : transport_(io_.get_executor()) {
  // The handler sets ended_ whether serve returned or threw; the exception itself is ignored.
  // settle then runs serve until it first waits for input.
  asio::co_spawn(io_, serve(transport_, std::move(analyze), limits), [this](std::exception_ptr) { ended_ = true; });
  settle();
}

MemorySession::~MemorySession() {
  // A test that stopped half-way leaves coroutines waiting; end them.
  transport_.release_output();
  // Output is released before input ends, so a writer waiting on output_released_ finishes first;
  // then read returns 0 and serve can unwind.
  transport_.end_input();
  settle();
}

void MemorySession::settle() {
  while (true) {
    // poll leaves the context stopped once it runs out of work, so restart is needed before the
    // next poll. Handlers run by one poll can notify others, so the loop repeats until a round
    // runs none.
    io_.restart();
    if (io_.poll() == 0) break;
  }
}

void MemorySession::send(const Json& message) { send_raw(frame_message(message.dump())); }

void MemorySession::send_raw(std::string bytes) {
  transport_.push_input(std::move(bytes));
  settle();
}

void MemorySession::end_input() {
  transport_.end_input();
  settle();
}

void MemorySession::hold_output() { transport_.hold_output(); }

void MemorySession::release_output() {
  transport_.release_output();
  settle();
}

// Returns none while no complete header block has been written. The consumed frame is erased, so
// the next call sees the following message.
std::optional<Json> MemorySession::next() {
  std::string& out = transport_.output();
  const std::size_t header_end = out.find("\r\n\r\n");
  if (header_end == std::string::npos) return std::nullopt;
  const auto length = parse_header_block(std::string_view(out).substr(0, header_end));
  EXPECT_TRUE(length.has_value()) << out;
  if (!length) return std::nullopt;
  const std::size_t body_at = header_end + 4;
  EXPECT_GE(out.size(), body_at + *length) << out;
  Json body = Json::parse(out.substr(body_at, *length));
  out.erase(0, body_at + *length);
  return body;
}

void MemorySession::expect(const Json& expected) {
  const std::optional<Json> got = next();
  ASSERT_TRUE(got.has_value()) << "no message; expected " << expected.dump();
  EXPECT_EQ(*got, expected) << "got      " << got->dump() << "\nexpected " << expected.dump();
}

void MemorySession::expect_silence() {
  const std::optional<Json> got = next();
  // gtest evaluates the streamed text only when the check fails, that is when got holds a value,
  // so dump is never called on an empty optional.
  EXPECT_FALSE(got.has_value()) << "unexpected message " << got->dump();
}

// Ending input must make serve finish with no reply left unread.
void MemorySession::finish() {
  end_input();
  EXPECT_TRUE(ended_) << "the service did not end at the end of the input";
  expect_silence();
}

// Leaves out the params key when none is given, so tests can send requests that have no params at
// all.
Json request(const Json& id, std::string_view method, std::optional<Json> params) {
  Json j = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) j["params"] = *params;
  return j;
}

Json notification(std::string_view method, std::optional<Json> params) {
  Json j = {{"jsonrpc", "2.0"}, {"method", method}};
  if (params) j["params"] = *params;
  return j;
}

Json result(const Json& id, const Json& result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}; }

Json error(const Json& id, int code, std::string_view message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// Each text becomes one whole-document change, and the version is always 2.
Json did_change(std::string_view uri, std::vector<std::string> texts) {
  Json changes = Json::array();
  for (auto& t : texts) changes.push_back({{"text", t}});
  return notification("textDocument/didChange",
                      Json{{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", changes}});
}

Json did_close(std::string_view uri) {
  return notification("textDocument/didClose", Json{{"textDocument", {{"uri", uri}}}});
}

Json publish(std::string_view uri, const Json& diagnostics) {
  return notification("textDocument/publishDiagnostics", Json{{"uri", uri}, {"diagnostics", diagnostics}});
}

}  // namespace vesk::lsp::testing
