// A hardware driver beside its vesk.toml, through the whole analysis run
// (project file, plugin selection, verification with the register plugin,
// rendering of every proof record), beside the floor: the same solver
// questions asked directly of Z3, one fresh solver each.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <z3++.h>

#include "lsp/analysis.h"
#include "lsp/uri.h"
#include "nexus/plugin_set.h"
#include "nexus/registry.h"
#include "parse/parser.h"
#include "plugin-iot/iot.h"
#include "support/temp_dir.h"
#include "verify/budget.h"
#include "verify/solver.h"
#include "verify/verify.h"

namespace {

using namespace vesk;

constexpr int kRegisters = 50;
constexpr int kWordsPerPass = 4;  // each loop pass writes and reads 4 words
constexpr int kPasses = 8;
const char* const kMasks[] = {"0xFF", "0xFFFF", "0xFFFFFFFF", "0xF"};
const char* const kMaskValues[] = {"255", "65535", "4294967295", "15"};

std::string manifest() {
  std::string t = "[[plugins]]\nname = \"vesk-iot\"\ntrusted = true\ncapabilities = [\"Z3Theories\"]\n";
  for (int k = 0; k < kRegisters; ++k) {
    t += "\n[[hardware.registers]]\nname = \"CH" + std::to_string(k) + "\"\nbase = \"0x" +
         std::to_string(40000000 + k * 1000) + "\"\nsize = " + std::to_string(16 * kPasses) +
         "\nmask = \"" + kMasks[k % 4] + "\"\n";
  }
  return t;
}

// One driver cell per register: a loop over its words at computed offsets,
// each read and then written with what was read, a count or the full mask.
// 50 cells x 4 words: 200 masked writes and 200 reads.
std::string program() {
  std::string t;
  for (int k = 0; k < kRegisters; ++k) {
    const std::string n = std::to_string(k);
    t += "cell drive" + n + "():\n"
         "    val reg = hw.open(\"ch" + n + "\")\n"
         "    val mut i: u32[0.." + std::to_string(kPasses) + "] = 0\n"
         "    while i < " + std::to_string(kPasses) + " invariant i <= " + std::to_string(kPasses) + ":\n"
         "        val at = i * 16\n"
         "        val a = hw.read_u32(reg, at)\n"
         "        hw.write_u32(reg, at, a)\n"
         "        val b = hw.read_u32(reg, at + 4)\n"
         "        hw.write_u32(reg, at + 4, i * 2 + 1)\n"
         "        val c = hw.read_u32(reg, at + 8)\n"
         "        hw.write_u32(reg, at + 8, c)\n"
         "        val d = hw.read_u32(reg, at + 12)\n"
         "        hw.write_u32(reg, at + 12, " + kMaskValues[k % 4] + ")\n"
         "        i = i + 1\n";
  }
  return t;
}

struct Project {
  testing::TempDir dir{"vesk-bench"};
  std::filesystem::path document;
  std::string text = program();
  Project() {
    dir.write("vesk.toml", manifest());
    document = dir.write("driver.vesk", text);
  }
};

const Project& project() {
  static const Project p;
  return p;
}

// The questions one verification asks; `log` must go before `ctx`.
struct Recorded {
  std::unique_ptr<z3::context> ctx = verify::make_solver_context();
  verify::QueryLog log;
  std::size_t alerts = 0;
};

std::unique_ptr<Recorded> record() {
  auto r = std::make_unique<Recorded>();
  auto module = parse::parse_source(project().text);
  if (!module) {
    std::cerr << "the hardware benchmark program does not parse: " << module.error().message() << "\n";
    std::exit(1);
  }
  nexus::NexusRegistry registry;
  registry.insert(nexus::HostContext{project().document, project().dir.path() / "vesk.toml"});
  const nexus::PluginSet set = nexus::PluginSet::hardware(iot::iot_check_call);
  auto outcome = verify::verify_program(*module, *r->ctx, registry, set, {}, {.log = &r->log});
  if (!outcome) {
    std::cerr << "the hardware benchmark program does not verify: " << outcome.error().message << "\n";
    std::exit(1);
  }
  r->alerts = outcome->size();
  return r;
}

void BM_HardwareAnalysis(benchmark::State& state) {
  const auto recorded = record();
  const lsp::Uri uri = *lsp::Uri::from_file_path(project().document);
  for (auto _ : state) {
    auto diagnostics = lsp::analyze_document(uri, project().text);
    if (diagnostics.size() != recorded->alerts) {
      state.SkipWithError(("unexpected diagnostics: " + diagnostics.front().message).c_str());
      break;
    }
    benchmark::DoNotOptimize(diagnostics);
  }
  state.counters["queries"] = static_cast<double>(recorded->log.size());
  state.counters["alerts"] = static_cast<double>(recorded->alerts);
}
BENCHMARK(BM_HardwareAnalysis)->Unit(benchmark::kMillisecond);

void BM_HardwareSolverFloor(benchmark::State& state) {
  auto recorded = record();
  z3::context& ctx = *recorded->ctx;
  for (auto _ : state) {
    for (const auto& facts : recorded->log) {
      z3::solver solver(ctx, z3::solver::simple());
      z3::params params(ctx);
      params.set("timeout", verify::kSolverTimeoutMs);
      solver.set(params);
      for (const z3::expr& f : facts) solver.add(f);
      benchmark::DoNotOptimize(solver.check());
    }
  }
  state.counters["queries"] = static_cast<double>(recorded->log.size());
}
BENCHMARK(BM_HardwareSolverFloor)->Unit(benchmark::kMillisecond);

}  // namespace
