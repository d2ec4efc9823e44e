#include "lsp/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "lsp/analysis.h"
#include "lsp/panic_guard.h"
#include "lsp/render.h"
#include "verify/solver.h"

extern char** environ;

namespace vesk::lsp {

namespace {

using Clock = std::chrono::steady_clock;

// The verifier stops this long before the wall, so that its answer, with the
// span of the question it cut, is sent and read before the server kills.
constexpr std::chrono::milliseconds kVerifyMargin{250};
// The server kills this long before the wall, leaving the time to publish.
constexpr std::chrono::milliseconds kPublishMargin{20};
// A worker that answered releases its run and makes its next context in
// milliseconds; one that takes longer (the teardown of deep terms can take
// seconds) is replaced rather than waited for.
constexpr std::chrono::milliseconds kReleaseWait{500};
// No answer is this long; a longer announced length is garbled.
constexpr std::uint64_t kMaxReply = std::uint64_t{1} << 30;

// Messages on the pipes are length-prefixed: 8 bytes, little-endian, then the
// bytes. A request is two messages, a JSON header (the URI, the position
// encoding, the wall and whether the worker exits after answering) and the
// document text; a reply is one, the JSON of the diagnostics (and whether the
// worker exits); the worker's ready mark is an empty message.
std::string length_prefix(std::uint64_t n) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes;
}

std::uint64_t read_length(const char* bytes) {
  std::uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return n;
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string reply_message(const std::vector<Diagnostic>& diagnostics, bool exits) {
  Json reply = Json::object();
  reply["diagnostics"] = Json::array();
  for (const Diagnostic& d : diagnostics) reply["diagnostics"].push_back(d);
  reply["exits"] = exits;
  std::string body = dump(reply);
  return length_prefix(body.size()) + body;
}

// The server's side of the pipes: non-blocking ends, every wait bounded.

enum class Io { Done, Closed, TimedOut };

// Waits until `fd` is ready for `events` or `deadline` passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

Io write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLOUT, deadline)) return Io::TimedOut;
    } else {
      return Io::Closed;
    }
  }
  return Io::Done;
}

Io read_exact(int fd, char* into, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = ::read(fd, into, size);
    if (n > 0) {
      into += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLIN, deadline)) return Io::TimedOut;
    } else {
      return Io::Closed;
    }
  }
  return Io::Done;
}

// A message of at most `limit` bytes; none where it is longer.
Io read_message(int fd, std::optional<std::string>& message, std::uint64_t limit, Clock::time_point deadline) {
  char prefix[8];
  if (Io io = read_exact(fd, prefix, sizeof prefix, deadline); io != Io::Done) return io;
  const std::uint64_t n = read_length(prefix);
  message.reset();
  if (n > limit) return Io::Done;
  std::string body(n, '\0');
  if (Io io = read_exact(fd, body.data(), body.size(), deadline); io != Io::Done) return io;
  message = std::move(body);
  return Io::Done;
}

// A descriptor of at least 3 with close-on-exec, so that moving it onto
// standard input or output cannot overwrite another.
int above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

struct Spawned {
  pid_t pid;
  int requests;
  int replies;
};

std::optional<Spawned> spawn_worker(const std::filesystem::path& executable) {
  int to[2];
  int from[2];
  if (::pipe2(to, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(from, O_CLOEXEC) != 0) {
    ::close(to[0]);
    ::close(to[1]);
    return std::nullopt;
  }
  to[0] = above_standard(to[0]);
  from[1] = above_standard(from[1]);

  std::vector<std::string> env;
  const std::string role = std::string(kWorkerRoleVariable) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with(role)) env.emplace_back(*e);
  }
  env.push_back(role + std::to_string(::getpid()));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = executable.string();
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
  // The server ignores SIGPIPE; a worker whose server has gone may die of it.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed = (to[0] < 0 || from[1] < 0)
                         ? EBADF
                         : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (to[0] >= 0) ::close(to[0]);
  if (from[1] >= 0) ::close(from[1]);
  if (failed != 0) {
    ::close(to[1]);
    ::close(from[0]);
    return std::nullopt;
  }
  ::fcntl(to[1], F_SETFL, ::fcntl(to[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(from[0], F_SETFL, ::fcntl(from[0], F_GETFL) | O_NONBLOCK);
  return Spawned{pid, to[1], from[0]};
}

// How a process ended, as the user reads it: "SIGSEGV", "exit status 3".
std::string describe_end(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    return name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(WTERMSIG(status));
  }
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

std::string wall_message(std::chrono::milliseconds wall) {
  return "verification stopped: the analysis took more than " + std::to_string(wall.count()) + " ms";
}

std::string ended_message(std::string_view how) {
  return "verification stopped: the analysis process ended abnormally (" + std::string(how) + ")";
}

constexpr std::string_view kOutOfMemory = "verification stopped: the analysis ran out of memory";

}  // namespace

Diagnostic stopped_analysis_diagnostic(std::string_view reason) {
  // What render_verify_error gives a plain error at offset 0, which lies at
  // line 0, character 0 of any text.
  return span_diagnostic("", 0, 0, "vesk::verify", std::string(reason));
}

enum class AnalysisWorkers::Exchange { Answered, NotTaken, TimedOut, Ended, Garbled };

AnalysisWorkers::AnalysisWorkers(verify::VerifyOptions options, WorkerSettings settings)
    : options_(std::move(options)), settings_(std::move(settings)) {}

AnalysisWorkers::~AnalysisWorkers() {
  if (worker_) retire(true);
  reap_retired(true);
}

void AnalysisWorkers::prepare() {
  if (worker_) return;
  if (auto spawned = spawn_worker(settings_.executable)) {
    worker_ = Worker{spawned->pid, spawned->requests, spawned->replies, false, false};
  }
}

void AnalysisWorkers::retire(bool kill) {
  if (!worker_) return;
  ::close(worker_->requests);
  ::close(worker_->replies);
  if (kill) ::kill(worker_->pid, SIGKILL);
  retired_.push_back(worker_->pid);
  worker_.reset();
}

void AnalysisWorkers::reap_retired(bool wait) {
  std::erase_if(retired_, [wait](pid_t pid) {
    while (true) {
      const pid_t r = ::waitpid(pid, nullptr, wait ? 0 : WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      return r != 0;
    }
  });
}

AnalysisWorkers::Exchange AnalysisWorkers::exchange(const Uri& uri, std::string_view text,
                                                    PositionEncoding encoding, Clock::time_point wall,
                                                    std::vector<Diagnostic>& answer, bool& exits) {
  const Clock::time_point cutoff = wall - kPublishMargin;
  Worker& w = *worker_;
  std::optional<std::string> message;
  // A worker is ready once its context is made (and its last run released).
  if (!w.ready) {
    const Clock::time_point by = w.answered ? std::min(cutoff, Clock::now() + kReleaseWait) : cutoff;
    const Io io = read_message(w.replies, message, 0, by);
    if (io == Io::TimedOut) return w.answered && by < cutoff ? Exchange::NotTaken : Exchange::TimedOut;
    if (io == Io::Closed || !message) return Exchange::NotTaken;
    w.ready = true;
  }

  Json header = Json::object();
  header["uri"] = uri.text();
  header["encoding"] = encoding == PositionEncoding::Utf32 ? "utf-32" : "utf-16";
  header["wall"] = std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count();
  header["wall_ms"] = settings_.wall.count();
  header["last"] = !settings_.reuse;
  const std::string head = dump(header);
  const std::string head_length = length_prefix(head.size());
  const std::string text_length = length_prefix(text.size());
  for (std::string_view piece : {std::string_view(head_length), std::string_view(head),
                                 std::string_view(text_length), text}) {
    const Io io = write_all(w.requests, piece, cutoff);
    // A worker that ended before it read the request never took the document.
    if (io == Io::Closed) return Exchange::NotTaken;
    if (io == Io::TimedOut) return Exchange::TimedOut;
  }
  w.ready = false;

  const Io io = read_message(w.replies, message, kMaxReply, cutoff);
  if (io == Io::TimedOut) return Exchange::TimedOut;
  if (io == Io::Closed) return Exchange::Ended;
  if (!message) return Exchange::Garbled;
  try {
    const Json reply = Json::parse(*message);
    std::vector<Diagnostic> diagnostics;
    for (const Json& d : reply.at("diagnostics").get_ref<const Json::array_t&>()) {
      diagnostics.push_back(diagnostic_from_json(d));
    }
    exits = reply.at("exits").get<bool>();
    answer = std::move(diagnostics);
    w.answered = true;
  } catch (const Json::exception&) {
    return Exchange::Garbled;
  } catch (const std::invalid_argument&) {
    return Exchange::Garbled;
  }
  return Exchange::Answered;
}

std::vector<Diagnostic> AnalysisWorkers::analyze(const Uri& uri, std::string_view text, PositionEncoding encoding,
                                                 Clock::time_point started) {
  reap_retired(false);
  const Clock::time_point wall = started + settings_.wall;
  // A fresh worker is tried once when the one at hand did not take the
  // document: it had ended (died idle, say), or was slow to release its last
  // run.
  for (int attempt = 0; attempt < 2; ++attempt) {
    prepare();
    if (!worker_) break;
    std::vector<Diagnostic> answer;
    bool exits = false;
    switch (exchange(uri, text, encoding, wall, answer, exits)) {
      case Exchange::Answered:
        if (exits) retire(false);
        // The next document finds its worker started.
        prepare();
        return answer;
      case Exchange::NotTaken:
        retire(true);
        continue;
      case Exchange::TimedOut:
        retire(true);
        prepare();
        return {stopped_analysis_diagnostic(wall_message(settings_.wall))};
      case Exchange::Garbled:
        retire(true);
        prepare();
        return {stopped_analysis_diagnostic(ended_message("garbled reply"))};
      case Exchange::Ended: {
        // It has closed its output: it is ending, and is reaped by the cutoff.
        const pid_t pid = worker_->pid;
        std::string how = "no reply";
        while (true) {
          int status = 0;
          const pid_t r = ::waitpid(pid, &status, WNOHANG);
          if (r == pid) {
            how = describe_end(status);
            ::close(worker_->requests);
            ::close(worker_->replies);
            worker_.reset();
            break;
          }
          if ((r < 0 && errno != EINTR) || Clock::now() >= wall - kPublishMargin) {
            retire(true);
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        prepare();
        return {stopped_analysis_diagnostic(ended_message(how))};
      }
    }
  }
  // No worker could be started: the analysis runs here.
  verify::VerifyOptions here = options_;
  here.deadline = wall - kVerifyMargin;
  here.wall = settings_.wall;
  return analyze_document(uri, text, encoding, here);
}

bool is_worker_process() {
  // Only a server's own child: a user's environment that happens to hold the
  // variable still starts a server.
  const char* server = std::getenv(kWorkerRoleVariable);
  return server != nullptr && std::to_string(::getppid()) == server;
}

namespace {

// The worker's side: blocking reads and writes on standard input and output.

bool read_all(int fd, char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, into, size);
    if (n > 0) {
      into += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::string> read_in() {
  char prefix[8];
  if (!read_all(STDIN_FILENO, prefix, sizeof prefix)) return std::nullopt;
  std::string body(read_length(prefix), '\0');
  if (!read_all(STDIN_FILENO, body.data(), body.size())) return std::nullopt;
  return body;
}

struct Request {
  Uri uri;
  std::string text;
  PositionEncoding encoding;
  Clock::time_point wall;
  std::chrono::milliseconds wall_length;
  bool last;
};

std::optional<Request> read_request() {
  std::optional<std::string> head = read_in();
  if (!head) return std::nullopt;
  std::optional<std::string> text = read_in();
  if (!text) return std::nullopt;
  try {
    const Json header = Json::parse(*head);
    auto uri = Uri::parse(header.at("uri").get<std::string>());
    if (!uri) return std::nullopt;
    return Request{
        .uri = std::move(*uri),
        .text = std::move(*text),
        .encoding = header.at("encoding").get<std::string>() == "utf-32" ? PositionEncoding::Utf32
                                                                          : PositionEncoding::Utf16,
        .wall = Clock::time_point(std::chrono::nanoseconds(header.at("wall").get<std::int64_t>())),
        .wall_length = std::chrono::milliseconds(header.at("wall_ms").get<std::int64_t>()),
        .last = header.at("last").get<bool>(),
    };
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// The worker's memory: kWorkerMemory of address space at most, and no more
// than the machine has; no core file, which would hold the server's answer
// up while a large worker is written out.
void limit_resources() {
  std::uint64_t limit = kWorkerMemory;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0) limit = std::min(limit, std::uint64_t(pages) * std::uint64_t(page));
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0) {
    as.rlim_cur = std::min<rlim_t>(as.rlim_cur, limit);
    ::setrlimit(RLIMIT_AS, &as);
  }
  rlimit core{0, 0};
  ::setrlimit(RLIMIT_CORE, &core);
}

}  // namespace

int run_worker(verify::VerifyOptions options) {
  // A worker outlives no server: it is killed when its server ends, and one
  // whose server ended before this took effect ends here.
  const char* server = std::getenv(kWorkerRoleVariable);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (server == nullptr || std::to_string(::getppid()) != server) return 1;
  limit_resources();
  // Made while there is memory: it is sent when the run has taken it all.
  const std::string out_of_memory = reply_message({stopped_analysis_diagnostic(kOutOfMemory)}, true);
  while (true) {
    std::unique_ptr<z3::context> ctx;
    try {
      ctx = verify::make_solver_context();
    } catch (const std::exception&) {
      return 1;
    }
    // Ready: an empty message.
    if (!write_out(length_prefix(0))) return 0;
    std::optional<Request> request = read_request();
    if (!request) return 0;
    options.deadline = request->wall - kVerifyMargin;
    options.wall = request->wall_length;
    // Left unreleased when the worker exits after its answer: _exit runs no
    // destructor.
    AnalysisRun run;
    bool ran_out = false;
    std::vector<Diagnostic> diagnostics = run_guarded(request->text, request->encoding, [&] {
      try {
        return run.analyze(request->uri, request->text, request->encoding, options, std::move(ctx));
      } catch (const std::bad_alloc&) {
        ran_out = true;
        return std::vector<Diagnostic>{};
      }
    });
    std::string reply;
    if (!ran_out) {
      try {
        reply = reply_message(diagnostics, request->last);
      } catch (const std::bad_alloc&) {
        ran_out = true;
      }
    }
    if (!write_out(ran_out ? out_of_memory : reply)) return 0;
    // After running out, what the run holds is of no use and may be broken.
    if (ran_out || request->last) ::_exit(0);
    run.release();
  }
}

}  // namespace vesk::lsp
