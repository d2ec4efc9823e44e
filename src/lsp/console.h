#pragma once

// The process side: the runtime, the console transport and the entry.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "lsp/transport.h"
#include "verify/budget.h"

namespace vesk::lsp {

// The asynchronous runtime: the main task's context, run on the main thread,
// and the blocking threads that carry out console reads and writes.
struct Runtime {
  asio::io_context main;
  asio::thread_pool blocking;

  explicit Runtime(std::size_t blocking_threads) : main(1), blocking(blocking_threads) {}
};

// Builds the runtime with its default settings; the error describes why it
// could not be built.
std::expected<std::unique_ptr<Runtime>, std::string> build_runtime();

// Standard input and output, read and written on the runtime's blocking
// threads. Either may be a pipe, a terminal or a regular file.
class ConsoleTransport : public Transport {
 public:
  explicit ConsoleTransport(asio::thread_pool& blocking) : blocking_(blocking) {}

  asio::awaitable<std::expected<std::size_t, std::string>> read(std::span<char> into) override;
  asio::awaitable<bool> write(std::string bytes) override;

 private:
  asio::thread_pool& blocking_;
};

// The server's main task: serves the console until the service ends; every
// analysis runs in a worker process (see worker.h) and verifies under
// `options`.
asio::awaitable<void> run_server(asio::thread_pool& blocking, verify::VerifyOptions options);

// The process entry: in a process started as a worker, the worker's (see
// run_worker); else builds the runtime (status 101 and "Failed building the
// Runtime: ..." on standard error when that fails), runs the server and
// returns 0 once the service has ended.
int run_main(const verify::VerifyOptions& options,
             const std::function<std::expected<std::unique_ptr<Runtime>, std::string>()>& build = build_runtime);

}  // namespace vesk::lsp
