// Checker throughput over the same generated program as the front-end
// benchmark, with parse_source measured in the same run for the ratio.

#include <benchmark/benchmark.h>

#include <string>

#include "core/sema.h"
#include "parse/parser.h"
#include "program_gen.h"

namespace {

const std::string& program() {
  static const std::string text = vesk::bench::generate_program(10u << 20);
  return text;
}

void BM_ParseSource(benchmark::State& state) {
  const std::string& text = program();
  for (auto _ : state) {
    auto module = vesk::parse::parse_source(text);
    if (!module) {
      state.SkipWithError(module.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(module->stmts.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSource)->Unit(benchmark::kMillisecond);

// The tree is parsed once; each iteration is one analysis run's check: a new
// checker, check_module, and the checker dropped.
void BM_CheckModule(benchmark::State& state) {
  const std::string& text = program();
  auto module = vesk::parse::parse_source(text);
  if (!module) {
    state.SkipWithError(module.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    vesk::core::Checker checker = vesk::core::checker_new();
    auto result = vesk::core::check_module(checker, *module);
    if (!result) {
      const auto& e = result.error();
      std::string where = " at byte " + std::to_string(e.span.offset) + ": \"" +
                          text.substr(e.span.offset, std::min<std::uint64_t>(e.span.length, 80)) +
                          "\"";
      state.SkipWithError((e.display() + where).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckModule)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
