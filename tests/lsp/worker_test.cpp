// The wall around every analysis, through the built server: whatever a
// document makes the solver or a walk do, and whatever happens to the worker
// analysing it, an answer is published and the next document gets its own.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/analysis.h"
#include "lsp/worker.h"
#include "lsp_client.h"

namespace vesk::lsp::testing {
namespace {

const std::string kServer = VESK_LSP_BINARY;
const std::string kProbeUri = "file:///nowhere/probe.vesk";
// Verifies clean, through the solver.
const std::string kProbe = "cell probe(t: Tensor<u32, [4]>):\n    t.get(3)\n";
// One question that the solver does not decide within its 5000 ms.
const std::string kFactoring =
    "cell f(x: u32, y: u32):\n"
    "    if x > 1 && y > 1 && x * y == 2305843009213693951:\n"
    "        val z: u32[0..0] = x\n";

Json publish(std::string_view uri, const Json& diagnostics) {
  return notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", diagnostics}});
}

Json stopped(int l0, int c0, int l1, int c1, std::string_view message) {
  return Json::array({{{"range", range(l0, c0, l1, c1)},
                       {"severity", 1},
                       {"code", "vesk::verify"},
                       {"source", "vesk"},
                       {"message", message}}});
}

// `cell f(x: u32, t: Tensor<u32, [4]>)`: a = x^9, then b ... g each a product
// of eight copies of the one before, all compared in one condition around an
// access past the end of t. Ten lines.
std::string tower_of_products() {
  auto product = [](std::string_view factor, int n) {
    std::string text(factor);
    for (int k = 1; k < n; ++k) text += " * " + std::string(factor);
    return text;
  };
  std::string text = "cell f(x: u32, t: Tensor<u32, [4]>):\n    val a = " + product("x", 9) + "\n";
  std::string condition = "a == 18446744073709551615";
  const std::string names = "abcdefg";
  for (std::size_t k = 1; k < names.size(); ++k) {
    const std::string name(1, names[k]);
    const std::string before(1, names[k - 1]);
    text += "    val " + name + " = " + product(before, 8) + "\n";
    condition += " && " + name + " == " + product(before, 8);
  }
  return text + "    if " + condition + ":\n        t.get(5)\n";
}

// A cell whose `lines` vals each join `width` copies of the one before with
// `&&`, then a loop on the last.
std::string conjunction_chain(int lines, int width) {
  std::string text = "cell f(c0: u32, n: u32):\n    val mut i: u32 = 0\n    val b0 = c0 < 4\n";
  for (int k = 1; k < lines; ++k) {
    const std::string before = "b" + std::to_string(k - 1);
    std::string joined = before;
    for (int w = 1; w < width; ++w) joined += " && " + before;
    text += "    val b" + std::to_string(k) + " = " + joined + "\n";
  }
  return text + "    while b" + std::to_string(lines - 1) + " && i < n:\n        i = i + 1\n";
}

// The probe is analysed as usual.
void expect_probe_answered(LspProcess& server) {
  server.send(did_open(kProbeUri, kProbe));
  EXPECT_EQ(server.next(std::chrono::milliseconds(30000)), publish(kProbeUri, Json::array()));
}

TEST(Worker, EveryDocumentGetsAnAnswerAndTheNextOneItsOwn) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {.name = "a tower of products (10 lines)", .text = tower_of_products()},
      {.name = "100,000 lines of conjunctions", .text = conjunction_chain(100000, 2)},
      {.name = "255 lines of 250 conjuncts each", .text = conjunction_chain(252, 250)},
  };
  LspProcess server(kServer);
  handshake(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uri = "file:///nowhere/case.vesk";
    server.send(did_open(uri, c.text));
    // The wall is 10 s; the rest is slack for a loaded machine.
    const auto answer = server.next(std::chrono::milliseconds(30000));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value("method", ""), "textDocument/publishDiagnostics") << *answer;
    EXPECT_EQ((*answer)["params"]["uri"], uri);
    expect_probe_answered(server);
  }
  server.close_input();
  EXPECT_TRUE(server.output_ends());
  EXPECT_EQ(server.wait(), 0);
}

// The CPU ticks a process has used, or none once it is gone.
std::optional<long> cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // Fields after the command's closing parenthesis: state is the first,
  // utime and stime the 12th and 13th.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13 || fields[0] == "Z") return std::nullopt;
  return std::stol(fields[11]) + std::stol(fields[12]);
}

// The server's one live child, its worker, once a replaced one has gone.
std::optional<pid_t> worker_of(pid_t server) {
  for (int tries = 0; tries < 200; ++tries) {
    std::vector<pid_t> live;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/task")) {
      std::ifstream list(task.path() / "children");
      for (pid_t child = 0; list >> child;) {
        if (cpu_ticks(child)) live.push_back(child);
      }
    }
    if (live.size() == 1) return live.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Waits until `pid` has used no CPU for a while (it waits for a request), or
// until it uses more than `from` ticks; its ticks then.
std::optional<long> wait_for_cpu(pid_t pid, bool idle, long from = 0) {
  std::optional<long> last = cpu_ticks(pid);
  int still = 0;
  for (int tries = 0; tries < 1000 && last; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(idle ? 50 : 5));
    const std::optional<long> now = cpu_ticks(pid);
    if (!idle && now && *now > from) return now;
    still = now == last ? still + 1 : 0;
    if (idle && still >= 3) return now;
    last = now;
  }
  return std::nullopt;
}

TEST(Worker, AWorkerThatDiesGivesAnErrorAndTheServerGoesOn) {
  LspProcess server(kServer);
  handshake(server);
  expect_probe_answered(server);
  const std::optional<pid_t> found = worker_of(server.pid());
  ASSERT_TRUE(found.has_value());
  const pid_t worker = *found;
  const std::optional<long> idle = wait_for_cpu(worker, true);
  ASSERT_TRUE(idle.has_value());

  const std::string uri = "file:///nowhere/factoring.vesk";
  server.send(did_open(uri, kFactoring));
  // Killed once it works on the document.
  ASSERT_TRUE(wait_for_cpu(worker, false, *idle).has_value());
  ASSERT_EQ(::kill(worker, SIGKILL), 0);
  EXPECT_EQ(server.next(std::chrono::milliseconds(30000)),
            publish(uri, stopped(0, 0, 0, 0, "verification stopped: the analysis process ended abnormally (SIGKILL)")));
  expect_probe_answered(server);
  server.close_input();
  EXPECT_TRUE(server.output_ends());
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.stderr_text(), "");
}

// Where no worker can be started, or none takes the document, the server
// analyses it in its own process.
TEST(Worker, WithoutAWorkerTheAnalysisRunsInTheServer) {
  const Uri uri = *Uri::parse("file:///nowhere/here.vesk");
  const std::string out_of_bounds = "cell f(t: Tensor<u32, [4]>):\n    t.get(4)\n";
  for (const std::string executable : {"/nonexistent/vesk-lsp", "/bin/true"}) {
    SCOPED_TRACE(executable);
    AnalysisWorkers workers({}, {.executable = executable});
    for (const std::string& text : {kProbe, out_of_bounds}) {
      EXPECT_EQ(workers.analyze(uri, text, PositionEncoding::Utf16, std::chrono::steady_clock::now()),
                analyze_document(uri, text));
    }
  }
}

// Shortened walls: the verifier stops at the question the wall cuts; an
// analysis that cannot answer within the wall at all is killed. Either way
// the server goes on.
TEST(Worker, TheWallStopsAnAnalysis) {
  struct Case {
    std::string name;
    std::string wall_ms;
    std::string text;
    Json expected;
    bool probe_answered;
  };
  const Case cases[] = {
      {.name = "a question the wall cuts",
       .wall_ms = "1000",
       .text = kFactoring,
       .expected = stopped(2, 12, 2, 13, "verification stopped: the analysis took more than 1000 ms"),
       .probe_answered = true},
      {.name = "a wall no analysis meets",
       .wall_ms = "1",
       .text = kProbe,
       .expected = stopped(0, 0, 0, 0, "verification stopped: the analysis took more than 1 ms"),
       .probe_answered = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LspProcess server(kServer, std::nullopt, {"VESK_LSP_WALL_MS=" + c.wall_ms});
    handshake(server);
    const std::string uri = "file:///nowhere/walled.vesk";
    for (int k = 0; k < 2; ++k) {
      server.send(did_open(uri, c.text));
      EXPECT_EQ(server.next(std::chrono::milliseconds(30000)), publish(uri, c.expected));
    }
    if (c.probe_answered) expect_probe_answered(server);
    server.close_input();
    EXPECT_TRUE(server.output_ends());
    EXPECT_EQ(server.wait(), 0);
  }
}

}  // namespace
}  // namespace vesk::lsp::testing
