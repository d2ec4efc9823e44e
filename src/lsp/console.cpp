#include "lsp/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/execution.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "lsp/allocator.h"
#include "lsp/async.h"
#include "lsp/service.h"
#include "lsp/worker.h"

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

namespace {

// The analysis's wall: kAnalysisWall, or less where VESK_LSP_WALL_MS asks for
// less (the tests' way of reaching it quickly).
std::chrono::milliseconds wall_from_environment() {
  const char* value = std::getenv("VESK_LSP_WALL_MS");
  if (value == nullptr) return verify::kAnalysisWall;
  char* end = nullptr;
  errno = 0;
  const long long ms = std::strtoll(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || ms <= 0 || ms > verify::kAnalysisWall.count()) {
    return verify::kAnalysisWall;
  }
  return std::chrono::milliseconds(ms);
}

}  // namespace

asio::awaitable<void> run_server(asio::thread_pool& blocking, verify::VerifyOptions options) {
  AnalysisWorkers workers(options, {.wall = wall_from_environment()});
  // The first document finds its worker started.
  workers.prepare();
  ConsoleTransport console(blocking);
  co_await serve(console, [&workers](const Uri& uri, std::string_view text, PositionEncoding encoding,
                                     std::chrono::steady_clock::time_point started) {
    return workers.analyze(uri, text, encoding, started);
  });
}

int run_main(const verify::VerifyOptions& options,
             const std::function<std::expected<std::unique_ptr<Runtime>, std::string>()>& build) {
  settle_allocator();
  if (is_worker_process()) return run_worker(options);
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
