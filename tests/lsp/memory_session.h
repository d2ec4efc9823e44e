#pragma once

// Drives the protocol service in-process over memory, one step at a time:
// after each message sent, the service runs until everything in it waits
// again, so the output to check is complete and the order deterministic.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "client_messages.h"
#include "lsp/async.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/service.h"
#include "lsp/transport.h"

namespace vesk::lsp::testing {

class MemoryTransport : public Transport {
 public:
  explicit MemoryTransport(asio::any_io_executor ex) : input_ready_(ex), output_released_(ex) {}

  asio::awaitable<std::expected<std::size_t, std::string>> read(std::span<char> into) override;
  asio::awaitable<bool> write(std::string bytes) override;

  void push_input(std::string bytes);
  void end_input();
  // While held, writes wait: the writer stalls as behind a slow client.
  void hold_output() { held_ = true; }
  void release_output();

  std::string& output() { return output_; }
  std::size_t unread_input() const { return input_.size() - consumed_; }

 private:
  std::string input_;
  std::size_t consumed_ = 0;
  bool ended_ = false;
  bool held_ = false;
  Event input_ready_;
  Event output_released_;
  std::string output_;
};

class MemorySession {
 public:
  explicit MemorySession(AnalyzeFn analyze, ServiceLimits limits = {});
  ~MemorySession();

  // Sends one message, framed, and lets the service run until it waits.
  void send(const Json& message);
  void send_raw(std::string bytes);
  void end_input();
  void hold_output();
  void release_output();

  // The next message the service wrote, if any.
  std::optional<Json> next();
  // Checks that the next message written equals `expected`.
  void expect(const Json& expected);
  // Checks that nothing more was written so far.
  void expect_silence();
  bool service_ended() const { return ended_; }
  std::size_t unread_input() const { return transport_.unread_input(); }

  // Ends the input, lets the service finish, and checks that it ended and
  // wrote nothing unexpected.
  void finish();

 private:
  void settle();

  asio::io_context io_;
  MemoryTransport transport_;
  bool ended_ = false;
};

// Messages a client sends; those the process client sends too are in
// client_messages.h.
Json request(const Json& id, std::string_view method, std::optional<Json> params = std::nullopt);
Json notification(std::string_view method, std::optional<Json> params = std::nullopt);
Json result(const Json& id, const Json& result);
Json error(const Json& id, int code, std::string_view message);
Json did_change(std::string_view uri, std::vector<std::string> texts);
Json did_close(std::string_view uri);
Json publish(std::string_view uri, const Json& diagnostics);

}  // namespace vesk::lsp::testing
