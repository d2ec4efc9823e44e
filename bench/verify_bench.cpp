// The verification of realistic programs (parse + verify), beside their
// floor: the same solver questions asked directly of Z3, each of a fresh
// solver with no time limit. Two programs: the dense numeric program, and one
// long body at 200, 400, 800 and 1,600 obligations. The closing lines give
// the speed-up against the floor and the growth per doubling. Then long
// bodies of tensor stores and reads at computed indices, 200 to 1,600 lines,
// and accumulator chains of 1,600 to 6,400 lines. Each analysis counts its
// Z3 context's making and teardown; the dense program is also analysed
// whole, in this process and through a worker.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <z3++.h>

#include "lsp/allocator.h"
#include "lsp/analysis.h"
#include "lsp/worker.h"
#include "nexus/plugin_set.h"
#include "nexus/registry.h"
#include "parse/parser.h"
#include "program_gen.h"
#include "support/declining_plugins.h"
#include "verify/budget.h"
#include "verify/solver.h"
#include "verify/verify.h"

namespace {

using namespace vesk;

const std::string& dense() {
  static const std::string text = bench::dense_program();
  return text;
}

// The text `make` gives for `n`, made once.
template <std::string (*make)(std::size_t)>
const std::string& cached(std::size_t n) {
  static std::map<std::size_t, std::string> texts;
  auto it = texts.find(n);
  if (it == texts.end()) it = texts.emplace(n, make(n)).first;
  return it->second;
}

const std::string& long_body(std::size_t accesses) { return cached<bench::long_body_program>(accesses); }

nexus::PluginSet plugins() {
  return nexus::PluginSet::hardware_and_model(vesk::testing::decline_call, vesk::testing::decline_call);
}

// The questions one verification asks; `log` must go before `ctx`.
struct Recorded {
  std::unique_ptr<z3::context> ctx = verify::make_solver_context();
  verify::QueryLog log;
};

std::unique_ptr<Recorded> record(const std::string& text) {
  auto r = std::make_unique<Recorded>();
  auto module = parse::parse_source(text);
  nexus::NexusRegistry registry;
  nexus::PluginSet set = plugins();
  auto outcome = verify::verify_program(*module, *r->ctx, registry, set, {}, {.log = &r->log});
  if (!outcome) {
    std::cerr << "the benchmark program does not verify: " << outcome.error().message << "\n";
    std::exit(1);
  }
  return r;
}

// One verification as the server runs it: the making of its Z3 context and
// the context's teardown count (a user waits for both, and deleting a
// context costs in proportion to the depth of the terms it holds).
void analyse(benchmark::State& state, const std::string& text) {
  nexus::PluginSet set = plugins();
  std::size_t queries = record(text)->log.size();
  for (auto _ : state) {
    auto ctx = verify::make_solver_context();
    auto module = parse::parse_source(text);
    nexus::NexusRegistry registry;
    auto outcome = verify::verify_program(*module, *ctx, registry, set);
    benchmark::DoNotOptimize(outcome);
    outcome = {};
    ctx.reset();
  }
  state.counters["queries"] = static_cast<double>(queries);
}

void floor(benchmark::State& state, const std::string& text) {
  auto recorded = record(text);
  z3::context& ctx = *recorded->ctx;
  for (auto _ : state) {
    for (const auto& facts : recorded->log) {
      z3::solver solver(ctx, z3::solver::simple());
      for (const z3::expr& f : facts) solver.add(f);
      benchmark::DoNotOptimize(solver.check());
    }
  }
  state.counters["queries"] = static_cast<double>(recorded->log.size());
}

void BM_Analysis(benchmark::State& state) { analyse(state, dense()); }
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond);

// The dense program's whole analysis as the server has it done (checker,
// plugins and rendering included): in this process, and through a worker of
// the built server, the round trip included, with the worker reused or
// replaced after each answer. Edits follow each other at once: a replaced
// worker's successor may still be starting.
void BM_AnalyzeDocument(benchmark::State& state) {
  const lsp::Uri uri = *lsp::Uri::parse("file:///bench/dense.vesk");
  for (auto _ : state) benchmark::DoNotOptimize(lsp::analyze_document(uri, dense()));
}
BENCHMARK(BM_AnalyzeDocument)->Unit(benchmark::kMillisecond);

void BM_AnalysisThroughWorker(benchmark::State& state, bool reuse) {
  const lsp::Uri uri = *lsp::Uri::parse("file:///bench/dense.vesk");
  lsp::AnalysisWorkers workers({}, {.executable = VESK_LSP_BINARY, .reuse = reuse});
  workers.prepare();
  for (auto _ : state) {
    auto diagnostics = workers.analyze(uri, dense(), lsp::PositionEncoding::Utf16, std::chrono::steady_clock::now());
    if (!diagnostics.empty()) {
      state.SkipWithError(diagnostics.front().message.c_str());
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_AnalysisThroughWorker, reused, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AnalysisThroughWorker, replaced, false)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SolverFloor(benchmark::State& state) { floor(state, dense()); }
BENCHMARK(BM_SolverFloor)->Unit(benchmark::kMillisecond);

void BM_LongBody(benchmark::State& state) {
  analyse(state, long_body(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_LongBody)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_LongBodyFloor(benchmark::State& state) {
  floor(state, long_body(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_LongBodyFloor)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

const std::string& store_read(std::size_t lines) { return cached<bench::store_read_program>(lines); }

void BM_StoresAndReads(benchmark::State& state) {
  analyse(state, store_read(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_StoresAndReads)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

const std::string& accumulator(std::size_t lines) { return cached<bench::accumulator_program>(lines); }

// An accumulator, `a = a + b`, line after line in one cell.
void BM_AccumulatorChain(benchmark::State& state) {
  analyse(state, accumulator(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_AccumulatorChain)->Arg(1600)->Arg(3200)->Arg(6400)->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then each analysis against its floor and each
// long body (and long body of stores and reads, and accumulator chain)
// against the one half its size.
class SpeedUpReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("dense program", "BM_Analysis/", "BM_SolverFloor/");
    for (int n = 200; n <= 1600; n *= 2) {
      std::string args = std::to_string(n);
      ratio("long body " + args, "BM_LongBody/" + args, "BM_LongBodyFloor/" + args);
      if (n > 200) {
        growth("long body", "BM_LongBody/", n);
        growth("stores and reads", "BM_StoresAndReads/", n);
      }
    }
    accumulator_growth();
  }

 private:
  // The time of the `n` case against the one half its size.
  void growth(const char* what, const std::string& name, int n) {
    auto now = times_.find(name + std::to_string(n));
    auto half = times_.find(name + std::to_string(n / 2));
    if (now != times_.end() && half != times_.end() && half->second > 0) {
      std::printf("%s %d vs %d: %.2fx\n", what, n, n / 2, now->second / half->second);
    }
  }

  // Per doubling of the accumulator chain, and over both.
  void accumulator_growth() {
    growth("accumulator chain", "BM_AccumulatorChain/", 3200);
    growth("accumulator chain", "BM_AccumulatorChain/", 6400);
    auto first = times_.find("BM_AccumulatorChain/1600");
    auto last = times_.find("BM_AccumulatorChain/6400");
    if (first != times_.end() && last != times_.end() && first->second > 0) {
      std::printf("accumulator chain 6400 vs 1600: %.2fx\n", last->second / first->second);
    }
  }

  void ratio(const std::string& what, const std::string& analysis, const std::string& floor) {
    auto a = times_.find(analysis);
    auto f = times_.find(floor);
    if (a == times_.end() || f == times_.end() || a->second <= 0) return;
    std::printf("%s: analysis %.2f ms, floor %.2f ms, %.2fx faster than the floor\n", what.c_str(),
                a->second, f->second, f->second / a->second);
  }

  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // As the server and its workers do (see settle_allocator).
  vesk::lsp::settle_allocator();
  benchmark::Initialize(&argc, argv);
  SpeedUpReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
