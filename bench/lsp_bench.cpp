// The latency of an edit as the editor sees it: from sending didChange to
// receiving its publishDiagnostics from the real server over pipes, beside
// analyze_document alone on the same text in the same run, for four
// documents: the generated 5,003-line program, the dense 5,236-line program,
// and one long cell body of 803 and of 1,603 lines. Then a burst of twenty
// keystrokes 20 ms apart on the generated program: the time from the last
// keystroke to the last version's diagnostics; and the first five edits of a
// new server against its later ones. Every benchmark repeats for a median;
// the closing lines give the medians and the protocol's overhead. The server
// is the one built beside this, or the binary VESK_LSP_BENCH_SERVER names (to
// measure another build in the same run).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "lsp/analysis.h"
#include "lsp/framing.h"
#include "lsp_client.h"
#include "program_gen.h"

namespace {

using vesk::lsp::Json;
using vesk::lsp::testing::did_open;
using vesk::lsp::testing::handshake;
using vesk::lsp::testing::notification;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kUri = "file:///bench/edited.vesk";
constexpr int kRepetitions = 10;

std::size_t lines_of(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A generated program of at least `lines` lines, cut at the first top-level
// statement after its lines-th line so that it still parses.
std::string generated(std::size_t lines) {
  std::size_t bytes = 100000;
  while (true) {
    std::string program = vesk::bench::generate_program(bytes);
    if (lines_of(program) >= lines) {
      std::size_t at = 0;
      for (std::size_t line = 0; line < lines; ++line) at = program.find('\n', at) + 1;
      while (at < program.size() && (program[at] == ' ' || program[at] == '\n')) {
        const std::size_t lf = program.find('\n', at);
        at = lf == std::string::npos ? program.size() : lf + 1;
      }
      program.resize(at);
      return program;
    }
    bytes += bytes / 4;
  }
}

enum class Doc { Generated, Dense, Long803, Long1603 };

const std::string& document(Doc doc) {
  static const std::map<Doc, std::string> texts = {
      {Doc::Generated, generated(5000)},
      {Doc::Dense, vesk::bench::dense_program(5000)},
      {Doc::Long803, vesk::bench::long_body_program(400)},
      {Doc::Long1603, vesk::bench::long_body_program(800)},
  };
  return texts.at(doc);
}

std::string framed_change(const std::string& text, int version) {
  return vesk::lsp::frame_message(
      notification("textDocument/didChange",
                   {{"textDocument", {{"uri", kUri}, {"version", version}}}, {"contentChanges", {{{"text", text}}}}})
          .dump());
}

const std::string& server_binary() {
  static const std::string binary = [] {
    const char* other = std::getenv("VESK_LSP_BENCH_SERVER");
    return std::string(other != nullptr ? other : VESK_LSP_BINARY);
  }();
  return binary;
}

// A server that has the document open, its first diagnostics read.
struct OpenServer {
  vesk::lsp::testing::LspProcess server{server_binary()};

  explicit OpenServer(const std::string& text) {
    handshake(server);
    server.send(did_open(kUri, text));
    server.next(std::chrono::milliseconds(60000));
  }
  ~OpenServer() {
    server.close_input();
    server.wait();
  }

  // The diagnostics of the next publish, or none.
  std::optional<std::size_t> published() {
    const auto message = server.next(std::chrono::milliseconds(60000));
    if (!message || message->value("method", "") != "textDocument/publishDiagnostics") return std::nullopt;
    return message->at("params").at("diagnostics").size();
  }
};

void BM_AnalyzeDocument(benchmark::State& state, Doc doc) {
  const std::string& text = document(doc);
  const vesk::lsp::Uri uri = *vesk::lsp::Uri::parse(kUri);
  for (auto _ : state) {
    auto diagnostics = vesk::lsp::analyze_document(uri, text);
    benchmark::DoNotOptimize(diagnostics);
  }
  state.counters["lines"] = static_cast<double>(lines_of(text));
}

void BM_DidChangeToPublish(benchmark::State& state, Doc doc) {
  const std::string& text = document(doc);
  OpenServer open(text);
  // Framed once: the client's own serialisation is not the server's cost.
  const std::string change = framed_change(text, 2);
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    open.server.send_raw(change);
    auto published = open.published();
    if (!published) {
      state.SkipWithError("no publishDiagnostics");
      break;
    }
    diagnostics = *published;
  }
  state.counters["lines"] = static_cast<double>(lines_of(text));
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}

#define VESK_DOCUMENT_BENCH(fn, doc)                                                       \
  BENCHMARK_CAPTURE(fn, doc, Doc::doc)->Unit(benchmark::kMillisecond)->UseRealTime()      \
      ->Repetitions(kRepetitions)->ReportAggregatesOnly(true)

VESK_DOCUMENT_BENCH(BM_AnalyzeDocument, Generated);
VESK_DOCUMENT_BENCH(BM_DidChangeToPublish, Generated);
VESK_DOCUMENT_BENCH(BM_AnalyzeDocument, Dense);
VESK_DOCUMENT_BENCH(BM_DidChangeToPublish, Dense);
VESK_DOCUMENT_BENCH(BM_AnalyzeDocument, Long803);
VESK_DOCUMENT_BENCH(BM_DidChangeToPublish, Long803);
VESK_DOCUMENT_BENCH(BM_AnalyzeDocument, Long1603);
VESK_DOCUMENT_BENCH(BM_DidChangeToPublish, Long1603);

// Twenty versions sent 20 ms apart, as a typist's editor would; the server
// analyses and publishes every one in order. Timed from the last keystroke
// to the twentieth publish.
void BM_KeystrokeBurst(benchmark::State& state) {
  constexpr int kKeystrokes = 20;
  constexpr auto kGap = std::chrono::milliseconds(20);
  const std::string& text = document(Doc::Generated);
  std::vector<std::string> changes;
  for (int k = 0; k < kKeystrokes; ++k) changes.push_back(framed_change(text + "# " + std::to_string(k) + "\n", k + 2));
  OpenServer open(text);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    // Writes may block while the server is busy; the typist does not wait.
    std::thread typist([&] {
      for (int k = 0; k < kKeystrokes; ++k) {
        std::this_thread::sleep_until(start + k * kGap);
        open.server.send_raw(changes[static_cast<std::size_t>(k)]);
      }
    });
    bool all = true;
    for (int k = 0; k < kKeystrokes && all; ++k) all = open.published().has_value();
    const Clock::time_point last_published = Clock::now();
    typist.join();
    if (!all) {
      state.SkipWithError("a version was not published");
      break;
    }
    const Clock::time_point last_keystroke = start + (kKeystrokes - 1) * kGap;
    state.SetIterationTime(std::chrono::duration<double>(last_published - last_keystroke).count());
  }
}
BENCHMARK(BM_KeystrokeBurst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Edits 1 to 5 of a new server that has the dense program open, against its
// edits 6 to 15: each server's mean edit time of each, from didChange to
// publishDiagnostics. The time is the first five's; the counter "later_ms"
// the later ones'.
void BM_FirstEditsOfANewServer(benchmark::State& state) {
  constexpr int kFirst = 5;
  constexpr int kLater = 10;
  const std::string& text = document(Doc::Dense);
  const std::string change = framed_change(text, 2);
  double later_ms = 0;
  for (auto _ : state) {
    OpenServer open(text);
    double first = 0;
    double later = 0;
    bool all = true;
    for (int k = 0; k < kFirst + kLater && all; ++k) {
      const Clock::time_point start = Clock::now();
      open.server.send_raw(change);
      all = open.published().has_value();
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      (k < kFirst ? first : later) += took;
    }
    if (!all) {
      state.SkipWithError("no publishDiagnostics");
      break;
    }
    state.SetIterationTime(first / kFirst);
    later_ms = 1000 * later / kLater;
  }
  state.counters["later_ms"] = later_ms;
}
BENCHMARK(BM_FirstEditsOfANewServer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Prints the runs as usual, then the medians side by side.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        if (auto later = run.counters.find("later_ms"); later != run.counters.end()) {
          medians_[run.run_name.function_name + "/later"] = later->second;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* doc : {"Generated", "Dense", "Long803", "Long1603"}) {
      const auto analysis = medians_.find(std::string("BM_AnalyzeDocument/") + doc);
      const auto protocol = medians_.find(std::string("BM_DidChangeToPublish/") + doc);
      if (analysis == medians_.end() || protocol == medians_.end() || analysis->second <= 0) continue;
      std::printf("%s: didChange -> publishDiagnostics %.1f ms, analyze_document %.1f ms (medians), ratio %.2fx\n",
                  doc, protocol->second, analysis->second, protocol->second / analysis->second);
    }
    const auto first = medians_.find("BM_FirstEditsOfANewServer");
    const auto later = medians_.find("BM_FirstEditsOfANewServer/later");
    if (first != medians_.end() && later != medians_.end() && later->second > 0) {
      std::printf("dense program, a new server: edits 1-5 %.1f ms, edits 6-15 %.1f ms (medians of each server's means), %+.1f%%\n",
                  first->second, later->second, 100 * (first->second / later->second - 1));
    }
    if (auto burst = medians_.find("BM_KeystrokeBurst"); burst != medians_.end()) {
      std::printf("20 keystrokes 20 ms apart: last version published %.1f ms after the last keystroke (median)\n",
                  burst->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
