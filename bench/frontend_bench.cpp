// Front-end and checker throughput over a generated program of about 10 MB,
// beside a floor measured in the same run: counting the line feeds of the
// same buffer.
// Releasing each result happens outside the timed part.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/sema.h"
#include "lex/lexer.h"
#include "parse/parser.h"
#include "program_gen.h"

namespace {

const std::string& program() {
  static const std::string text = vesk::bench::generate_program(10u << 20);
  return text;
}

void BM_LineFeedFloor(benchmark::State& state) {
  const std::string& text = program();
  for (auto _ : state) {
    auto lines = std::count(text.begin(), text.end(), '\n');
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineFeedFloor)->Unit(benchmark::kMillisecond);

// The same floor through memchr, which is faster where std::count is not
// vectorised; the slower of the two floors flatters the ratios.
void BM_LineFeedFloorMemchr(benchmark::State& state) {
  const std::string& text = program();
  for (auto _ : state) {
    std::size_t lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (
        (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
      ++lines;
      ++p;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineFeedFloorMemchr)->Unit(benchmark::kMillisecond);

void BM_Tokenize(benchmark::State& state) {
  const std::string& text = program();
  for (auto _ : state) {
    auto tokens = vesk::lex::tokenize(text);
    if (!tokens) {
      state.SkipWithError(tokens.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(tokens->data());
    // Releasing the result is the caller's cost, not the tokenizer's.
    state.PauseTiming();
    tokens = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_ParseSource(benchmark::State& state) {
  const std::string& text = program();
  for (auto _ : state) {
    auto module = vesk::parse::parse_source(text);
    if (!module) {
      state.SkipWithError(module.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(module->stmts.data());
    state.PauseTiming();
    module = {};
    state.ResumeTiming();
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
