// The analysis of a realistic program (parse + verify), beside the floor:
// the same solver questions asked directly of Z3, one fresh solver each.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <z3++.h>

#include "nexus/plugin_set.h"
#include "nexus/registry.h"
#include "parse/parser.h"
#include "verify/budget.h"
#include "verify/solver.h"
#include "verify/verify.h"

namespace {

using namespace vesk;

constexpr const char* kCore = R"~(
cell smooth(samples: Tensor<u32, [64]>):
    val out = tensor.new(64)
    val mut i = 1
    while i < 63:
        val left = tensor.get(samples, i - 1)
        val mid = tensor.get(samples, i)
        val right = tensor.get(samples, i + 1)
        tensor.set(out, i, (left + mid + right) / 3)
        i = i + 1
    yield out

cell histogram(data: Tensor<u32, [128]>, bins: Tensor<u32, [16]>):
    val mut i = 0
    while i < 128 invariant i <= 128:
        val v = tensor.get(data, i)
        if v < 16:
            val c = tensor.get(bins, v)
            tensor.set(bins, v, c + 1)
        else:
            val last = tensor.get(bins, 15)
            tensor.set(bins, 15, last + 1)
        i = i + 1

cell matmul(a: Tensor<u32, [8, 8]>, b: Tensor<u32, [8, 8]>, c: Tensor<u32, [8, 8]>):
    val mut row = 0
    while row < 8 invariant row <= 8:
        val mut col = 0
        while col < 8 invariant col <= 8:
            val mut k = 0
            val mut acc: u32 = 0
            while k < 8 invariant k <= 8:
                acc = acc + tensor.get(a, row * 8 + k) * tensor.get(b, k * 8 + col)
                k = k + 1
            tensor.set(c, row * 8 + col, acc)
            col = col + 1
        row = row + 1

cell clamp_levels(levels: Tensor<u32, [32]>):
    val mut i = 0
    while i < 32 invariant i <= 32:
        val v = tensor.get(levels, i)
        val mut out: u32[0..100] = 0
        if v <= 100 && v >= 0:
            out = v
        else:
            out = 100
        tensor.set(levels, i, out)
        i = i + 1

cell window(buf: Tensor<u32, [256]>, start: u32, width: u32[1..16]):
    if start + width <= 256:
        val mut j = 0
        while j < width:
            val x = tensor.get(buf, start + j)
            tensor.set(buf, start + j, x / 2)
            j = j + 1

cell decode(cmd: u32, regs: Tensor<u32, [8]>):
    if cmd < 8:
        val r = tensor.get(regs, cmd)
        tensor.set(regs, cmd, r + 1)
    else:
        if cmd < 16:
            val r = tensor.get(regs, cmd - 8)
            tensor.set(regs, cmd - 8, 0)
        else:
            io.println("unknown command")

cell blur(img: Tensor<u32, [16, 16]>, out: Tensor<u32, [16, 16]>):
    val mut y = 1
    while y < 15 invariant y <= 15:
        val mut x = 1
        while x < 15 invariant x <= 15:
            val up = tensor.get(img, (y - 1) * 16 + x)
            val down = tensor.get(img, (y + 1) * 16 + x)
            val left = tensor.get(img, y * 16 + x - 1)
            val right = tensor.get(img, y * 16 + x + 1)
            val centre = tensor.get(img, y * 16 + x)
            tensor.set(out, y * 16 + x, (up + down + left + right + centre) / 5)
            x = x + 1
        y = y + 1

cell sort_pass(v: Tensor<u32, [32]>):
    val mut i = 0
    while i < 31:
        val a = tensor.get(v, i)
        val b = tensor.get(v, i + 1)
        if a > b:
            tensor.set(v, i, b)
            tensor.set(v, i + 1, a)
        i = i + 1

cell fir(x: Tensor<u32, [40]>, taps: Tensor<u32, [8]>, y: Tensor<u32, [40]>):
    val mut n = 7
    while n < 40 invariant n <= 40:
        val mut acc: u32 = 0
        val mut k = 0
        while k < 8 invariant k <= 8 && k >= 0:
            acc = acc + tensor.get(taps, k) * tensor.get(x, n - k)
            k = k + 1
        tensor.set(y, n, acc)
        n = n + 1

cell ring_push(ring: Tensor<u32, [64]>, head: u32, value: u32):
    if head < 64:
        tensor.set(ring, head, value)
        val mut next: u32[0..63] = 0
        if head < 63:
            next = head + 1
        yield next
    yield 0

render:
    val frame = tensor.new(12)
    frame -> tensor.set(0, 1)
    frame -> tensor.set(11, 1)
    io.println("frame ready")
)~";

// One sensor channel of `size` samples: calibration, gain, and a check of
// the first and last sample.
std::string channel(int k, int size) {
  std::string s = std::to_string(size);
  std::string n = std::to_string(k);
  return "\ncell channel" + n + "(raw: Tensor<u32, [" + s + "]>, cal: Tensor<u32, [" + s +
         "]>, out: Tensor<u32, [" + s + "]>, gain: u32):\n"
         "    val mut i = 0\n"
         "    while i < " + s + ":\n"
         "        val r = tensor.get(raw, i)\n"
         "        val c = tensor.get(cal, i)\n"
         "        if r > c:\n"
         "            tensor.set(out, i, (r - c) * gain)\n"
         "        else:\n"
         "            tensor.set(out, i, 0)\n"
         "        i = i + 1\n"
         "    val first = tensor.get(out, 0)\n"
         "    val last = tensor.get(out, " + std::to_string(size - 1) + ")\n"
         "    if first > last:\n"
         "        io.println(\"channel " + n + " is falling\")\n";
}

const std::string& program() {
  static const std::string text = [] {
    std::string t = kCore;
    for (int k = 0; k < 8; ++k) t += channel(k, 16 << (k % 4));
    return t;
  }();
  return text;
}

nexus::PluginSet plugins() {
  return nexus::PluginSet::hardware_and_model(nexus::decline_call, nexus::decline_call);
}

// The questions one analysis asks; `log` must go before `ctx`.
struct Recorded {
  std::unique_ptr<z3::context> ctx = verify::make_solver_context();
  verify::QueryLog log;
};

std::unique_ptr<Recorded> record() {
  auto r = std::make_unique<Recorded>();
  auto module = parse::parse_source(program());
  nexus::NexusRegistry registry;
  nexus::PluginSet set = plugins();
  auto outcome = verify::verify_program(*module, *r->ctx, registry, set, {}, &r->log);
  if (!outcome) {
    std::cerr << "the benchmark program does not verify: " << outcome.error().message << "\n";
    std::exit(1);
  }
  return r;
}

void BM_Analysis(benchmark::State& state) {
  nexus::PluginSet set = plugins();
  std::size_t queries = record()->log.size();
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = verify::make_solver_context();
    state.ResumeTiming();
    auto module = parse::parse_source(program());
    nexus::NexusRegistry registry;
    auto outcome = verify::verify_program(*module, *ctx, registry, set);
    benchmark::DoNotOptimize(outcome);
    state.PauseTiming();
    outcome = {};
    ctx.reset();
    state.ResumeTiming();
  }
  state.counters["queries"] = static_cast<double>(queries);
}
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond);

void BM_SolverFloor(benchmark::State& state) {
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
BENCHMARK(BM_SolverFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
