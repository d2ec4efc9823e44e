// The latency of an edit as the editor sees it: from sending didChange with
// a realistic 5,000-line document to receiving its publishDiagnostics from
// the real server over pipes, beside analyze_document alone on the same
// text in the same run. The closing line gives the ratio of the two.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "lsp/analysis.h"
#include "lsp/framing.h"
#include "lsp_client.h"
#include "program_gen.h"

namespace {

using vesk::lsp::Json;

constexpr std::size_t kLines = 5000;
constexpr std::string_view kUri = "file:///bench/edited.vesk";

// A generated program of at least kLines lines, cut at the first top-level
// statement after its kLines-th line so that it still parses.
const std::string& document() {
  static const std::string text = [] {
    std::size_t bytes = 100000;
    while (true) {
      std::string program = vesk::bench::generate_program(bytes);
      if (static_cast<std::size_t>(std::count(program.begin(), program.end(), '\n')) >= kLines) {
        std::size_t at = 0;
        for (std::size_t line = 0; line < kLines; ++line) at = program.find('\n', at) + 1;
        while (at < program.size() && (program[at] == ' ' || program[at] == '\n')) {
          const std::size_t lf = program.find('\n', at);
          at = lf == std::string::npos ? program.size() : lf + 1;
        }
        program.resize(at);
        return program;
      }
      bytes += bytes / 4;
    }
  }();
  return text;
}

Json notification(std::string_view method, Json params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

void BM_AnalyzeDocument(benchmark::State& state) {
  const std::string& text = document();
  const vesk::lsp::Uri uri = *vesk::lsp::Uri::parse(kUri);
  for (auto _ : state) {
    auto diagnostics = vesk::lsp::analyze_document(uri, text);
    benchmark::DoNotOptimize(diagnostics);
  }
  state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
}
BENCHMARK(BM_AnalyzeDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DidChangeToPublish(benchmark::State& state) {
  using vesk::lsp::testing::LspProcess;
  LspProcess server(VESK_LSP_BINARY);
  server.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}});
  server.next();
  server.send(notification("initialized", Json::object()));
  server.next();  // the log message
  server.send(notification("textDocument/didOpen",
                           {{"textDocument", {{"uri", kUri}, {"languageId", "vesk"}, {"version", 1}, {"text", document()}}}}));
  server.next();

  // Framed once: the client's own serialisation is not the server's cost.
  const std::string change = vesk::lsp::frame_message(
      notification("textDocument/didChange",
                   {{"textDocument", {{"uri", kUri}, {"version", 2}}}, {"contentChanges", {{{"text", document()}}}}})
          .dump());
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    server.send_raw(change);
    const auto published = server.next();
    if (!published || published->value("method", "") != "textDocument/publishDiagnostics") {
      state.SkipWithError("no publishDiagnostics");
      break;
    }
    diagnostics = published->at("params").at("diagnostics").size();
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  server.close_input();
  server.wait();
}
BENCHMARK(BM_DidChangeToPublish)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the runs as usual, then the ratio of the two mean times.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto analysis = times_.find("BM_AnalyzeDocument");
    const auto protocol = times_.find("BM_DidChangeToPublish");
    if (analysis != times_.end() && protocol != times_.end() && analysis->second > 0) {
      std::printf("didChange -> publishDiagnostics: %.3f ms, analyze_document: %.3f ms, ratio %.2fx\n",
                  protocol->second, analysis->second, protocol->second / analysis->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
