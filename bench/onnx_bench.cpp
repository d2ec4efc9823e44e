// The model reader on a 1 GiB model whose graph holds 1 GiB of weights
// before its inputs, beside a 1 KiB model and beside the floor of opening
// and stat-ing the same 1 GiB file. The big file is sparse (made in an
// instant, no disk blocks for the weights) and removed at the end. The
// counter rss_growth_KiB is how much the process's peak resident memory grew
// while the big model was read: it must stay far below the file's size.
//
// Two files that are no models show what walking many small fields costs:
// 1 GiB of two-byte varint fields, every one read before the walk can tell
// there is no graph, and an 8 GiB sparse file of zeros (a download that was
// preallocated), which must be refused at its first byte.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "onnx/onnx.h"
#include "support/onnx_bytes.h"

namespace {

using namespace vesk::testing::onnx_bytes;

constexpr std::uint64_t kWeights = 1ULL << 30;
constexpr std::uint64_t kSmallFields = 1ULL << 30;
constexpr std::uint64_t kZeros = 8ULL << 30;

std::filesystem::path g_big;
std::filesystem::path g_small;
std::filesystem::path g_small_fields;
std::filesystem::path g_zeros;

std::string contract_fields() {
  return input(tensor_info("images", dims_of({1, 3, 224, 224}))) + output(tensor_info("scores", dims_of({1, 1000})));
}

// ModelProto { ir_version, graph { initializer (1 GiB, left as a hole), input, output } }.
bool write_big_model(const std::filesystem::path& path) {
  const std::string tail = contract_fields();
  const std::string weights_head = key(5, 2) + varint(kWeights);
  const std::string head = varint_field(1, 8) + key(7, 2) + varint(weights_head.size() + kWeights + tail.size()) + weights_head;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
  ok = ok && ::lseek(fd, static_cast<off_t>(kWeights), SEEK_CUR) >= 0;
  ok = ok && ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
  return ::close(fd) == 0 && ok;
}

// The same layout with weights that bring the file to 1 KiB.
bool write_small_model(const std::filesystem::path& path) {
  const std::string tail = contract_fields();
  const std::size_t weights = 1024 - 16 - tail.size();
  const std::string graph_payload = field(5, std::string(weights, '\x01')) + tail;
  std::ofstream(path, std::ios::binary) << varint_field(1, 8) << field(7, graph_payload);
  return std::filesystem::file_size(path) <= 1024 + 16;
}

// ModelProto { ir_version: 0 } over and over, written in 1 MiB blocks.
bool write_small_fields(const std::filesystem::path& path) {
  std::string block;
  while (block.size() < (1 << 20)) block += varint_field(1, 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::uint64_t written = 0; ok && written < kSmallFields; written += block.size()) {
    ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  }
  return ::close(fd) == 0 && ok;
}

// A hole of 8 GiB: all zeros, no disk blocks.
bool write_zeros(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(kZeros)) == 0;
  return ::close(fd) == 0 && ok;
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void load(benchmark::State& state, const std::filesystem::path& path) {
  const long rss_before = peak_rss_kib();
  for (auto _ : state) {
    auto shapes = vesk::onnx::load_model_contract(path);
    if (!shapes || shapes->inputs.size() != 4) {
      state.SkipWithError("the model did not read");
      return;
    }
    benchmark::DoNotOptimize(shapes);
  }
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  state.counters["rss_growth_KiB"] = static_cast<double>(peak_rss_kib() - rss_before);
  state.counters["peak_rss_KiB"] = static_cast<double>(peak_rss_kib());
}

// A file that is no model: the walk must end in the missing graph.
void refuse(benchmark::State& state, const std::filesystem::path& path) {
  for (auto _ : state) {
    auto shapes = vesk::onnx::load_model_contract(path);
    if (shapes || shapes.error() != "ONNX model missing graph field") {
      state.SkipWithError("the file did not fail as a model without a graph");
      return;
    }
    benchmark::DoNotOptimize(shapes);
  }
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

void BM_LoadModelContract_1KiB(benchmark::State& state) { load(state, g_small); }
void BM_LoadModelContract_1GiB(benchmark::State& state) { load(state, g_big); }
void BM_TwoByteFields_1GiB(benchmark::State& state) { refuse(state, g_small_fields); }
void BM_SparseZeros_8GiB(benchmark::State& state) { refuse(state, g_zeros); }

// What any reader of the file pays at least: open, stat, close.
void BM_OpenAndStat_1GiB(benchmark::State& state) {
  for (auto _ : state) {
    const int fd = ::open(g_big.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    benchmark::DoNotOptimize(st.st_size);
  }
}

BENCHMARK(BM_LoadModelContract_1KiB);
BENCHMARK(BM_LoadModelContract_1GiB);
BENCHMARK(BM_OpenAndStat_1GiB);
BENCHMARK(BM_TwoByteFields_1GiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseZeros_8GiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string tag = std::to_string(::getpid());
  g_big = dir / ("vesk-onnx-bench-1GiB-" + tag + ".onnx");
  g_small = dir / ("vesk-onnx-bench-1KiB-" + tag + ".onnx");
  g_small_fields = dir / ("vesk-onnx-bench-fields-" + tag + ".onnx");
  g_zeros = dir / ("vesk-onnx-bench-zeros-" + tag + ".onnx");
  int status = 0;
  if (!write_big_model(g_big) || !write_small_model(g_small) || !write_small_fields(g_small_fields) ||
      !write_zeros(g_zeros)) {
    std::cerr << "cannot write the models into " << dir << "\n";
    status = 1;
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  std::filesystem::remove(g_big);
  std::filesystem::remove(g_small);
  std::filesystem::remove(g_small_fields);
  std::filesystem::remove(g_zeros);
  return status;
}
