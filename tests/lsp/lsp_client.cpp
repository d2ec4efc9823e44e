/*
 * Runs a program as a child process and speaks framed JSON-RPC with it, with every wait bounded by
 * a deadline. The constructor forks and puts the child's standard input on a pipe or a file, its
 * output on a pipe and its standard error in a temporary file, then execs it with this process's
 * environment plus the extra entries. send writes whole frames, and next cuts Content-Length
 * frames out of buffer_, which fill tops up through poll until the deadline. exited_ and status_
 * let wait and the destructor share one reap of the child. run_with_timeout runs a command to its
 * end in its own process group, and handshake performs the opening initialize exchange.
 */
#include "lsp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "lsp/framing.h"

extern char** environ;

namespace vesk::lsp::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The pid and a per-process counter keep names apart across test processes and across calls in one
// process: stem x in pid 42 gives x-42-1, then x-42-2.
std::filesystem::path temp_file(std::string_view stem) {
  static int counter = 0;
  return std::filesystem::temp_directory_path() /
         (std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// Waits for the child until the deadline; the raw status, or none.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  // Polls with WNOHANG every 5 ms instead of blocking, so the deadline can be kept. EINTR is
  // retried, and any other waitpid error returns none, just like a time-out.
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

LspProcess::LspProcess(const std::string& program, std::optional<std::filesystem::path> stdin_file,
                       const std::vector<std::string>& extra_env) {
  stderr_path_ = temp_file("vesk-lsp-stderr");
  std::vector<std::string> env;
  // The environment and its char* array are built before fork, so the child only has to call
  // execve, and the strings outlive that call.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The input pipe is created only when no stdin_file is given; otherwise both ends stay -1.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2];
  // O_CLOEXEC closes every pipe end at exec except those dup2 copies onto 0, 1 and 2. Without it
  // the child would hold the write end of its own input open and never see end of input after
  // close_input.
  if ((!stdin_file && ::pipe2(in_pipe, O_CLOEXEC) != 0) || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Opening the file and redirecting the descriptors are unchecked. If execve fails, the child
    // exits with 127, which wait then reports.
    const int input = stdin_file ? ::open(stdin_file->c_str(), O_RDONLY) : in_pipe[0];
    const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(input, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  // The parent closes the ends it does not use. Closing out_pipe[1] is what lets fill see end of
  // file once the child has gone.
  if (!stdin_file) {
    ::close(in_pipe[0]);
    in_ = in_pipe[1];
  }
  ::close(out_pipe[1]);
  // SIGPIPE is ignored next, so writing to a server that closed its input makes write fail and
  // send return false instead of ending the test process.
  out_ = out_pipe[0];
  ::signal(SIGPIPE, SIG_IGN);
}

// Closing input first lets the server see end of input and exit on its own within 2 s. After that
// the child is killed and reaped with a blocking wait. out_ stays open until then.
LspProcess::~LspProcess() {
  if (in_ >= 0) ::close(in_);
  if (!exited_ && pid_ > 0) {
    if (!wait_until(pid_, Clock::now() + std::chrono::milliseconds(2000))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (out_ >= 0) ::close(out_);
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing out of the destructor.
  std::filesystem::remove(stderr_path_, ec);
}

bool LspProcess::send(const Json& message) { return send_raw(frame_message(message.dump())); }

// Loops because write may accept only part of the bytes, and retries on EINTR. Any other error,
// such as a closed server end or in_ already set to -1 by close_input, returns false.
bool LspProcess::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void LspProcess::close_input() {
  if (in_ >= 0) ::close(in_);
  // Marking -1 keeps the destructor from closing the descriptor twice.
  in_ = -1;
}

bool LspProcess::fill(Clock::time_point deadline) {
  if (eof_) return false;
  // The time left is truncated to whole milliseconds, so a deadline less than 1 ms away already
  // counts as reached.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd p{out_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(left));
  // A poll time-out returns false. An interrupted poll returns true so the caller loops and tries
  // again.
  if (ready <= 0) return ready < 0 && errno == EINTR;
  char chunk[65536];
  const ssize_t n = ::read(out_, chunk, sizeof chunk);
  // A read error is treated like end of file; eof_ then makes every later call return false
  // immediately.
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Bytes past the first frame stay in buffer_ for the next call. For the header "Content-Length: 2"
// and body {}, header_end is 17, so total is 17 + 4 + 2 = 23. A header block without a usable
// length throws, and Json::parse throws on a malformed body.
std::optional<Json> LspProcess::next(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const std::size_t header_end = buffer_.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const auto length = parse_header_block(std::string_view(buffer_).substr(0, header_end));
      if (!length) throw std::runtime_error("bad header from the server: " + buffer_.substr(0, header_end));
      const std::size_t total = header_end + 4 + *length;
      if (buffer_.size() >= total) {
        Json message = Json::parse(buffer_.substr(header_end + 4, *length));
        buffer_.erase(0, total);
        return message;
      }
    }
    if (!fill(deadline)) {
      if (Clock::now() >= deadline || eof_) return std::nullopt;
    }
  }
}

// Each call to next gets only the time remaining, so the whole search stays within timeout. Any
// message whose method equals `method` is dropped, whether it has an id or not. A response has no
// method and is returned.
std::optional<Json> LspProcess::next_skipping(std::string_view method, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    auto message = next(left);
    if (!message || !message->contains("method") || message->at("method") != method) return message;
  }
}

bool LspProcess::output_ends(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (fill(deadline)) {
  }
  // Only true when end of file was seen and nothing is buffered; a leftover partial or complete
  // frame makes it false.
  return eof_ && buffer_.empty();
}

// The status is cached, so repeated calls and the destructor never waitpid an already reaped
// child. Death by a signal still sets exited_ but returns none.
std::optional<int> LspProcess::wait(milliseconds timeout) {
  if (!exited_) {
    const auto status = wait_until(pid_, Clock::now() + timeout);
    if (!status) return std::nullopt;
    exited_ = true;
    status_ = *status;
  }
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

// Reads whatever the file holds right now; while the server runs, that may be only part of its
// output.
std::string LspProcess::stderr_text() const {
  std::ifstream in(stderr_path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both child and parent call setpgid, so the group exists before kill(-pid) whichever side runs
// first. Standard output and standard error share output_file. execvpe searches PATH, and 127
// means exec failed.
std::optional<int> run_with_timeout(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                                    const std::filesystem::path& output_file, milliseconds timeout) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null_in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  const auto status = wait_until(pid, Clock::now() + timeout);
  // Whatever it started (the language server) goes with it.
  ::kill(-pid, SIGKILL);
  // On a time-out the group has just been killed, so the blocking waitpid only reaps the child.
  if (!status) {
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

Json request(const Json& id, std::string_view method, const Json& params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

Json notification(std::string_view method, const Json& params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

Json range(int l0, int c0, int l1, int c1) {
  return {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}};
}

// Sends the initialize request with id 1, then initialized with an empty object. Exactly one
// message is read after each, with nothing skipped, and each read waits up to the default 10 s.
Handshake handshake(LspProcess& server, const Json& capabilities) {
  Handshake out;
  server.send(initialize_request(1, capabilities));
  out.result = server.next();
  server.send(notification("initialized", Json::object()));
  out.log_message = server.next();
  return out;
}

}  // namespace vesk::lsp::testing
