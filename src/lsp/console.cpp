#include "lsp/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/execution.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "lsp/analysis.h"
#include "lsp/async.h"
#include "lsp/service.h"
#include "verify/solver.h"

namespace vesk::lsp {

namespace {

// Carries out `work` on a blocking thread and resumes the caller on its own
// executor with the result. The caller's context counts the call as
// outstanding work, so it does not run out of work while the call blocks.
template <class R, class F>
asio::awaitable<R> run_blocking(asio::thread_pool& pool, F work) {
  const asio::any_io_executor home = co_await asio::this_coro::executor;
  // The lambda captures references only: see the note on suspend().
  co_return co_await suspend<R>([&pool, &home, &work](std::move_only_function<void(R)> resume) {
    auto tracked = asio::prefer(home, asio::execution::outstanding_work.tracked);
    asio::post(pool, [tracked, work = std::move(work), resume = std::move(resume)]() mutable {
      R result = work();
      asio::post(tracked, [resume = std::move(resume), result = std::move(result)]() mutable {
        resume(std::move(result));
      });
    });
  });
}

}  // namespace

std::expected<std::unique_ptr<Runtime>, std::string> build_runtime() {
  try {
    // One thread blocks on standard input while another writes.
    return std::make_unique<Runtime>(2);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

asio::awaitable<std::expected<std::size_t, std::string>> ConsoleTransport::read(std::span<char> into) {
  auto read_some = [into]() -> std::expected<std::size_t, std::string> {
    while (true) {
      const ssize_t n = ::read(STDIN_FILENO, into.data(), into.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
  };
  co_return co_await run_blocking<std::expected<std::size_t, std::string>>(blocking_, std::move(read_some));
}

asio::awaitable<bool> ConsoleTransport::write(std::string bytes) {
  auto write_all = [bytes = std::move(bytes)]() {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  co_return co_await run_blocking<bool>(blocking_, std::move(write_all));
}

asio::awaitable<void> run_server(asio::thread_pool& blocking, verify::VerifyOptions options) {
  // Z3's first context in a process costs some milliseconds of one-time set-up;
  // pay it now rather than in the first document's analysis.
  verify::make_solver_context();
  ConsoleTransport console(blocking);
  co_await serve(console, [options](const Uri& uri, std::string_view text, PositionEncoding encoding) {
    return analyze_document(uri, text, encoding, options);
  });
}

int run_main(const verify::VerifyOptions& options,
             const std::function<std::expected<std::unique_ptr<Runtime>, std::string>()>& build) {
  // A client that closes its end must not kill the server with SIGPIPE; the
  // failed write is handled instead.
  std::signal(SIGPIPE, SIG_IGN);
  auto runtime = build();
  if (!runtime) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", runtime.error().c_str());
    return 101;
  }
  Runtime& rt = **runtime;
  asio::co_spawn(rt.main, run_server(rt.blocking, options), asio::detached);
  rt.main.run();
  rt.blocking.join();
  return 0;
}

}  // namespace vesk::lsp
