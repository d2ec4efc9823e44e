#pragma once

// Analyses in a worker process, behind a wall that holds whatever the solver
// does: Z3 ignores an interrupt in parts of its arithmetic and while it
// prints a model, and a walk may overflow the stack, so no watchdog inside a
// process can bound an analysis. The server hands each document to a worker
// (this executable started again in the worker role) and ends the worker
// when the analysis's wall passes; the worker limits its own memory.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "lsp/protocol.h"
#include "lsp/uri.h"
#include "verify/budget.h"

namespace vesk::lsp {

// Whether a worker that answered analyses the next document too (it releases
// the run's values and makes its next Z3 context after its answer), or is
// replaced by a fresh one (it exits at once after its answer).
inline constexpr bool kReuseWorker = true;

// Set in a worker's environment (to its server's process id): selects the
// worker role.
inline constexpr const char* kWorkerRoleVariable = "VESK_LSP_WORKER";

// The address space a worker may take, less where the machine has less
// physical memory.
inline constexpr std::uint64_t kWorkerMemory = std::uint64_t{4} << 30;

struct WorkerSettings {
  // The executable started in the worker role.
  std::filesystem::path executable = "/proc/self/exe";
  // From the moment the server starts handling a message to the published
  // answer.
  std::chrono::milliseconds wall = verify::kAnalysisWall;
  bool reuse = kReuseWorker;
};

// The server's side: one worker at a time, started ahead of the document
// that needs it. Not thread-safe; the server calls it from its one thread.
class AnalysisWorkers {
 public:
  AnalysisWorkers(verify::VerifyOptions options, WorkerSettings settings);
  // Ends the worker.
  ~AnalysisWorkers();
  AnalysisWorkers(const AnalysisWorkers&) = delete;
  AnalysisWorkers& operator=(const AnalysisWorkers&) = delete;

  // Starts a worker unless one is running, so that the next document finds
  // it ready.
  void prepare();

  // The diagnostics of `text`, as analyze_document gives them, from the
  // worker; blocks until they come, and no later than the wall counted from
  // `started`. A worker that has not answered by then is killed, and the
  // answer is one error, "verification stopped: the analysis took more than
  // {wall} ms"; a worker that dies (or garbles its answer) gives "...: the
  // analysis process ended abnormally ({how})". Either way the next document
  // gets a fresh worker. Where no worker can be started, the analysis runs
  // here, and only the verifier honours the wall.
  std::vector<Diagnostic> analyze(const Uri& uri, std::string_view text, PositionEncoding encoding,
                                  std::chrono::steady_clock::time_point started);

 private:
  struct Worker {
    pid_t pid;
    int requests;  // the write end of its standard input
    int replies;   // the read end of its standard output
    bool ready;     // its ready mark has been read
    bool answered;  // it has answered a document
  };
  enum class Exchange;

  Exchange exchange(const Uri& uri, std::string_view text, PositionEncoding encoding,
                    std::chrono::steady_clock::time_point wall, std::vector<Diagnostic>& answer,
                    bool& exits);
  // Closes the running worker's pipes and keeps its process to be reaped,
  // after SIGKILL when `kill`.
  void retire(bool kill);
  // Reaps the retired workers that have ended; all of them when `wait`.
  void reap_retired(bool wait);

  verify::VerifyOptions options_;
  WorkerSettings settings_;
  std::optional<Worker> worker_;
  std::vector<pid_t> retired_;
};

// The error diagnostic of an analysis stopped from outside the verifier, at
// line 0 character 0, as a verify error without a span is rendered.
Diagnostic stopped_analysis_diagnostic(std::string_view reason);

// Whether this process was started in the worker role by its parent, the
// server.
bool is_worker_process();

// The worker's entry: serves its server's requests on standard input and
// output until the input ends, each analysis under `options` and the wall the
// request gives. Its address space is limited to kWorkerMemory; an analysis
// that runs out of memory and can still answer gets "verification stopped:
// the analysis ran out of memory". Returns the exit status.
int run_worker(verify::VerifyOptions options);

}  // namespace vesk::lsp
