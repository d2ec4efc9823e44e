#pragma once

// A small client for end-to-end tests: starts a program with pipes, speaks
// framed JSON-RPC with it, and never waits without a deadline.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client_messages.h"
#include "lsp/protocol.h"

namespace vesk::lsp::testing {

using std::chrono::milliseconds;

class LspProcess {
 public:
  // Starts `program` with its standard input and output on pipes (or, when
  // `stdin_file` is given, reading that file) and standard error in a file,
  // with `extra_env` ("NAME=value") added to this process's environment.
  explicit LspProcess(const std::string& program, std::optional<std::filesystem::path> stdin_file = std::nullopt,
                      const std::vector<std::string>& extra_env = {});
  ~LspProcess();
  LspProcess(const LspProcess&) = delete;
  LspProcess& operator=(const LspProcess&) = delete;

  // False when the server no longer reads (its end of the pipe is closed).
  bool send(const Json& message);
  bool send_raw(std::string_view bytes);
  void close_input();

  // The next message, or none at the end of the output or after `timeout`.
  std::optional<Json> next(milliseconds timeout = milliseconds(10000));
  // The next message that is not a notification named `method`.
  std::optional<Json> next_skipping(std::string_view method, milliseconds timeout = milliseconds(10000));
  // True when the output ends (the server closed it) within `timeout` with
  // no further message.
  bool output_ends(milliseconds timeout = milliseconds(10000));

  // The exit status, or none if the process has not exited after `timeout`
  // (or was killed by a signal).
  std::optional<int> wait(milliseconds timeout = milliseconds(10000));
  std::string stderr_text() const;
  pid_t pid() const { return pid_; }

 private:
  // Reads what is available into buffer_ until `deadline`; false at EOF or deadline.
  bool fill(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::filesystem::path stderr_path_;
  std::string buffer_;
  bool eof_ = false;
};

// Transcript pieces: a request, a notification, a position range (and the
// messages in client_messages.h).
Json request(const Json& id, std::string_view method, const Json& params);
Json notification(std::string_view method, const Json& params);
Json range(int l0, int c0, int l1, int c1);

// What the server answered in the opening handshake; none where nothing came.
struct Handshake {
  std::optional<Json> result;       // to initialize
  std::optional<Json> log_message;  // after initialized
};
// Sends initialize (id 1, offering `capabilities`) and reads its answer, then
// initialized and reads what follows.
Handshake handshake(LspProcess& server, const Json& capabilities = Json::object());

// Runs a program to its end with standard input from /dev/null and its
// output in `output_file`; kills its process group after `timeout`. The exit
// status, or none on a time-out or a signal.
std::optional<int> run_with_timeout(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                                    const std::filesystem::path& output_file, milliseconds timeout);

}  // namespace vesk::lsp::testing
