// A realistic UI screen (one App root, nested VStack/HStack, about 2,000
// styled elements) analysed whole, beside the floor: one fresh solver asked
// the same geometry constraints directly, the Z3 formulation the pass's
// decision answers for. The pass's decision alone is measured too. The
// closing line gives the figures and the ratio of the whole to the floor.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include <z3++.h>

#include "lsp/analysis.h"
#include "parse/parser.h"
#include "plugin-ui/geometry.h"
#include "plugin-ui/ui_node.h"
#include "verify/solver.h"

namespace {

using namespace vesk;

constexpr int kSections = 20;
constexpr int kRowsPerSection = 2;
constexpr int kItemsPerRow = 50;

// A status board: a header, then sections of a title and two rows of
// buttons and labels. The heights add up to exactly 1080 and each row's
// widths to 1898, so the layout fits and the whole tree is examined.
const std::string& program() {
  static const std::string text = [] {
    const char* const fg[] = {"White", "Black", "Gold", "Blue", "Black"};
    const char* const bg[] = {"Black", "White", "Black", "White", "Green"};
    std::string t = "import vesk_ondrel\n\nrender:\n    App() {\n        VStack(spacing: 2) {\n";
    t += "            Text(\"Status\", height: 40, padding: 8, style: Style { fg: \"White\", "
         "bg: \"Blue\" })\n";
    for (int s = 0; s < kSections; ++s) {
      t += "            VStack(spacing: 1, padding: 2) {\n";
      t += "                Text(\"Section " + std::to_string(s) + "\", height: 12, radius: 2)\n";
      for (int r = 0; r < kRowsPerSection; ++r) {
        t += "                HStack(spacing: 2, height: 18) {\n";
        for (int i = 0; i < kItemsPerRow; ++i) {
          const int c = (s + r + i) % 5;
          const std::string kind = i % 2 == 0 ? "Button" : "Text";
          t += "                    " + kind + "(\"" + std::to_string(i) +
               "\", width: 36, height: 18, radius: " + std::to_string(i % 12) +
               ", padding: " + std::to_string(i % 6) + ", style: Style { fg: \"" + fg[c] +
               "\", bg: \"" + bg[c] + "\" })\n";
        }
        t += "                }\n";
      }
      t += "            }\n";
    }
    t += "        }\n    }\n";
    return t;
  }();
  return text;
}

std::size_t count_nodes(const ui::UiNode& n) {
  std::size_t total = 1;
  for (const ui::UiNode& c : n.children) total += count_nodes(c);
  return total;
}

void BM_UiAnalysis(benchmark::State& state) {
  const lsp::Uri uri = *lsp::Uri::parse("file:///bench/screen.vesk");
  if (!lsp::analyze_document(uri, program()).empty()) {
    std::cerr << "the benchmark screen does not verify clean\n";
    std::exit(1);
  }
  for (auto _ : state) {
    auto diagnostics = lsp::analyze_document(uri, program());
    benchmark::DoNotOptimize(diagnostics);
  }
  auto module = parse::parse_source(program());
  state.counters["elements"] = static_cast<double>(count_nodes(ui::module_ui_roots(*module)[0]));
}
BENCHMARK(BM_UiAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

// The geometry pass's decision on the screen's root, parsed once.
void BM_GeometryDecision(benchmark::State& state) {
  auto module = parse::parse_source(program());
  const std::vector<ui::UiNode> roots = ui::module_ui_roots(*module);
  for (auto _ : state) {
    const bool fits = ui::root_layout_fits(roots[0]);
    if (!fits) {
      state.SkipWithError("the screen's layout does not fit");
      break;
    }
    benchmark::DoNotOptimize(fits);
  }
}
BENCHMARK(BM_GeometryDecision)->Unit(benchmark::kMillisecond)->UseRealTime();

// The constraints built once; each iteration asks a fresh solver.
void BM_GeometryFloor(benchmark::State& state) {
  auto ctx = verify::make_solver_context();
  auto module = parse::parse_source(program());
  const std::vector<ui::UiNode> roots = ui::module_ui_roots(*module);
  z3::expr_vector constraints(*ctx);
  {
    z3::solver recorder = verify::make_solver(*ctx);
    ui::add_layout_constraints(*ctx, recorder, roots[0], "ui_root_0",
                               ui::node_layout_consts(*ctx, "ui_root_0"), std::nullopt);
    constraints = recorder.assertions();
  }
  for (auto _ : state) {
    z3::solver solver = verify::make_solver(*ctx);
    for (unsigned i = 0; i < constraints.size(); ++i) solver.add(constraints[i]);
    if (verify::check_solver(solver) != z3::sat) {
      state.SkipWithError("the floor's constraints are not satisfiable");
      break;
    }
  }
  state.counters["constraints"] = static_cast<double>(constraints.size());
}
BENCHMARK(BM_GeometryFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the runs as usual, then the ratio of the two times: the medians
// when the runs are repeated (--benchmark_repetitions), else the last runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto whole = times_.find("BM_UiAnalysis");
    const auto floor = times_.find("BM_GeometryFloor");
    if (whole != times_.end() && floor != times_.end() && floor->second > 0) {
      std::printf("whole analysis: %.3f ms, geometry floor: %.3f ms, ratio %.3fx\n", whole->second,
                  floor->second, whole->second / floor->second);
    }
    if (const auto decision = times_.find("BM_GeometryDecision"); decision != times_.end()) {
      std::printf("geometry decision alone: %.3f ms\n", decision->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
