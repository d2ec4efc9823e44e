// The model reader over small models built byte by byte, each showing one
// rule of the walk, and over files that are not models at all.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

#include "base/file.h"
#include "onnx/model_file.h"
#include "onnx/onnx.h"
#include "onnx/wire.h"
#include "support/onnx_bytes.h"
#include "support/temp_dir.h"

namespace vesk::onnx {

void PrintTo(const OnnxDim& d, std::ostream* os) {
  if (const auto* v = std::get_if<DimValue>(&d)) {
    *os << v->value;
  } else {
    *os << '"' << std::get<DimParam>(d).text << '"';
  }
}

namespace {

using namespace vesk::testing::onnx_bytes;
using Result = std::expected<OnnxShapes, std::string>;

OnnxDim v(std::int64_t n) { return DimValue{n}; }
OnnxDim p(std::string s) { return DimParam{std::move(s)}; }

Result shapes(std::vector<OnnxDim> in, std::vector<OnnxDim> out) { return OnnxShapes{std::move(in), std::move(out)}; }
Result fails(std::string message) { return std::unexpected(std::move(message)); }

// A model whose first input has these dimension fields and whose output is [1].
std::string model_with_input_dims(std::string_view dims) {
  return model(graph(input(tensor_info("x", dims)) + output(tensor_info("y", dims_of({1})))));
}

struct Case {
  std::string name;
  std::string bytes;
  Result want;
};

std::vector<Case> contract_cases() {
  const std::string out1 = output(tensor_info("y", dims_of({1})));
  const std::string in2 = input(tensor_info("x", dims_of({2})));
  const std::string an_input = input(tensor_info("x", dims_of({1, 3, 224, 224})));
  const std::string an_output = output(tensor_info("y", dims_of({1, 1000})));
  return {
      {"a plain model", fixed_model({1, 3, 224, 224}, {1, 1000}), shapes({v(1), v(3), v(224), v(224)}, {v(1), v(1000)})},
      {"empty bytes", "", fails("ONNX model missing graph field")},
      {"no graph", varint_field(1, 8) + field(2, "x"), fails("ONNX model missing graph field")},
      {"graph without inputs", model(graph(out1)), fails("ONNX graph missing input")},
      {"graph without outputs, whatever the input", model(graph(input(shapeless_info("x")))),
       fails("ONNX graph missing output")},
      {"an output before the first input", model(graph(an_output + an_input)),
       shapes({v(1), v(3), v(224), v(224)}, {v(1), v(1000)})},
      {"only the first input and output count",
       model(graph(an_input + in2 + an_output + out1)), shapes({v(1), v(3), v(224), v(224)}, {v(1), v(1000)})},
      {"only the first graph counts", model(graph(out1)) + field(7, graph(in2 + out1)), fails("ONNX graph missing input")},
      {"scalar input: a shape without dims", model(graph(input(tensor_info("x", "")) + out1)), shapes({}, {v(1)})},
      {"input without a shape", model(graph(input(shapeless_info("x")) + out1)), fails("ONNX input type missing tensor shape")},
      {"output without a shape", model(graph(in2 + output(shapeless_info("y")))), fails("ONNX output type missing tensor shape")},
      {"input of a sequence type", model(graph(input(field(1, "x") + field(2, field(4, field(1, "")))) + out1)),
       fails("ONNX input type missing tensor shape")},
      {"input without a type", model(graph(input(field(1, "x")) + out1)), fails("ONNX input type missing tensor shape")},
      {"graph written as a varint does not count", varint_field(7, 5) + varint_field(1, 8),
       fails("ONNX model missing graph field")},
      {"graph written as a varint, then a proper one", varint_field(7, 5) + field(7, graph(in2 + out1)),
       shapes({v(2)}, {v(1)})},
      {"a group before the graph stops the file", varint_field(1, 8) + key(9, 3) + field(7, graph(in2 + out1)),
       fails("ONNX model missing graph field")},
      {"fixed-width fields are passed over",
       key(20, 1) + std::string(8, '\xFF') + key(21, 5) + std::string(4, '\xFF') + field(7, graph(in2 + out1)),
       shapes({v(2)}, {v(1)})},
      {"a file of zeros", std::string(4096, '\0'), fails("ONNX model missing graph field")},
      {"a zero key before the graph stops the file", std::string(2, '\0') + field(7, graph(in2 + out1)),
       fails("ONNX model missing graph field")},
      {"a two-byte zero key before the graph stops the file", std::string("\x82\x00\x00", 3) + field(7, graph(in2 + out1)),
       fails("ONNX model missing graph field")},
      {"field numbers compare in their low 32 bits", field((1ULL << 32) + 7, graph(in2 + out1)), shapes({v(2)}, {v(1)})},
      {"graph longer than the file", model(graph(in2 + out1)).substr(0, 40), fails("ONNX model missing graph field")},
      {"a length of 2^63 before the graph", key(5, 2) + varint(1ULL << 63) + field(7, graph(in2 + out1)),
       fails("ONNX model missing graph field")},
      {"dims: value and name, value first", model_with_input_dims(field(1, varint_field(1, 3) + field(2, "N"))),
       shapes({v(3)}, {v(1)})},
      {"dims: name and value, name first", model_with_input_dims(field(1, field(2, "N") + varint_field(1, 3))),
       shapes({v(3)}, {v(1)})},
      {"dims: name only", model_with_input_dims(dim_value(2) + dim_param("batch")), shapes({v(2), p("batch")}, {v(1)})},
      {"dims: neither is left out", model_with_input_dims(dim_value(2) + field(1, field(3, "denotation")) + dim_value(5)),
       shapes({v(2), v(5)}, {v(1)})},
      {"dims: the later value and the later name win",
       model_with_input_dims(field(1, varint_field(1, 3) + varint_field(1, 4)) + field(1, field(2, "a") + field(2, "b"))),
       shapes({v(4), p("b")}, {v(1)})},
      {"dims: -1 in ten bytes", model_with_input_dims(dim_value(-1) + dim_value(0)), shapes({v(-1), v(0)}, {v(1)})},
      {"dims: a name that is not UTF-8 drops its dimension",
       model_with_input_dims(dim_value(1) + dim_param("ba\xC0\xAF") + dim_value(3) + field(1, varint_field(1, 7) + field(2, "\xFF"))),
       shapes({v(1), v(3)}, {v(1)})},
      {"dims: a value of another wire type is no value", model_with_input_dims(field(1, field(1, "\x03")) + dim_value(2)),
       shapes({v(2)}, {v(1)})},
      {"dims: a name of another wire type is no name", model_with_input_dims(field(1, varint_field(2, 7)) + dim_value(2)),
       shapes({v(2)}, {v(1)})},
      {"dims: a dim of another wire type is passed over", model_with_input_dims(varint_field(1, 9) + dim_value(2)),
       shapes({v(2)}, {v(1)})},
      {"dims: a stop inside a dimension keeps what was read", model_with_input_dims(field(1, varint_field(1, 6) + key(3, 3)) + dim_value(2)),
       shapes({v(6), v(2)}, {v(1)})},
      {"dims: a stop in the shape ends the list", model_with_input_dims(dim_value(2) + key(3, 4) + dim_value(5)),
       shapes({v(2)}, {v(1)})},
      {"dims: a value cut short is no value", model_with_input_dims(field(1, key(1, 0) + "\x80")), shapes({}, {v(1)})},
  };
}

TEST(ReadModelContract, FollowsOnePathThroughTheMessages) {
  for (const Case& c : contract_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_model_contract(c.bytes), c.want);
  }
}

// 100,000 messages nested in the graph's place. Built from the inside out:
// each level is a key and the length of all below.
std::string deeply_nested_graph() {
  std::vector<std::string> heads;
  std::uint64_t below = 0;
  for (int i = 0; i < 100000; ++i) {
    heads.push_back(key(1, 2) + varint(below));
    below += heads.back().size();
  }
  std::string nested;
  for (auto it = heads.rbegin(); it != heads.rend(); ++it) nested += *it;
  return field(7, nested);
}

// A million dimensions in the first input, 1 to 100 over and over.
std::string million_dims_model() {
  std::string dims;
  for (int i = 0; i < 1000000; ++i) dims += dim_value(i % 100 + 1);
  return model_with_input_dims(dims);
}

TEST(ReadModelContract, HostileSizesEndWithoutCrashOrBlowUp) {
  // The nested messages are never descended into.
  EXPECT_EQ(read_model_contract(deeply_nested_graph()), fails("ONNX graph missing input"));

  // A million dimensions are all read, in order.
  const auto many = read_model_contract(million_dims_model());
  ASSERT_TRUE(many.has_value());
  ASSERT_EQ(many->inputs.size(), 1000000u);
  EXPECT_EQ(many->inputs[999999], v(100));
}

TEST(ReadTensorShape, NoneWithoutATensorShape) {
  EXPECT_EQ(read_tensor_shape(""), std::nullopt);
  EXPECT_EQ(read_tensor_shape(shapeless_info("x")), std::nullopt);
  EXPECT_EQ(read_tensor_shape(tensor_info("x", dims_of({4, 5}))), (std::vector<OnnxDim>{v(4), v(5)}));
}

// ---- files ----

using vesk::testing::TempDir;

TEST(LoadModelContract, ReadsAFileAndReportsWhatIsNoFile) {
  TempDir dir;
  EXPECT_EQ(load_model_contract(dir.write("m.onnx", fixed_model({2, 3}, {4}))), shapes({v(2), v(3)}, {v(4)}));
  EXPECT_EQ(load_model_contract(dir.write("empty.onnx", "")), fails("ONNX model missing graph field"));
  EXPECT_EQ(load_model_contract(dir.path() / "missing.onnx"), fails("No such file or directory"));
  EXPECT_EQ(load_model_contract(dir.folder("folder.onnx")), fails("Is a directory"));
  // Not the model before the NUL byte.
  const std::string with_nul = (dir.path() / "m.onnx").string() + std::string("\0.txt", 5);
  EXPECT_EQ(load_model_contract(with_nul), fails("Invalid argument"));
}

TEST(LoadModelContract, NeverBlocksOnSpecialFiles) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo.onnx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const auto socket_path = dir.path() / "socket.onnx";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);

  struct Case {
    std::filesystem::path path;
    std::string message;
  };
  const Case cases[] = {
      {fifo, "not a regular file"},  // no writer: a blocking open would wait for ever
      {"/dev/zero", "not a regular file"},
      {socket_path, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(load_model_contract(c.path), fails(c.message));
  }
  ::close(sock);
}

// The file walk through a window of the given capacity.
Result load_through(const std::filesystem::path& path, std::size_t window) {
  auto file = RegularFile::open(path);
  if (!file) return fails(file.error());
  return read_model_contract(*file, window);
}

// A window no larger than a field's head makes nearly every field a refill,
// and puts the window's edge everywhere in a field; 33 bytes puts it
// elsewhere; the default holds small models whole.
const std::size_t kWindows[] = {kMaxFieldHead, 33, kReadWindow};

// The file and the bytes in it read alike, through any window.
void expect_file_agrees(const std::filesystem::path& path, std::string_view bytes) {
  const Result want = read_model_contract(bytes);
  EXPECT_EQ(load_model_contract(path), want);
  for (const std::size_t window : kWindows) {
    EXPECT_EQ(load_through(path, window), want) << "through a window of " << window << " bytes";
  }
}

TEST(LoadModelContract, ReadsAFileAsTheBytesInIt) {
  TempDir dir;
  for (const Case& c : contract_cases()) {
    SCOPED_TRACE(c.name);
    expect_file_agrees(dir.write("m.onnx", c.bytes), c.bytes);
  }
  for (const std::string& bytes : {deeply_nested_graph(), million_dims_model()}) {
    SCOPED_TRACE(bytes.size());
    expect_file_agrees(dir.write("m.onnx", bytes), bytes);
  }
}

TEST(LoadModelContract, ReadsRealModelsAsTheBytesInThem) {
  std::vector<std::filesystem::path> models;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/libonnx-testdata", ec)) {
    if (entry.path().filename() == "model.onnx") models.push_back(entry.path());
  }
  ASSERT_GE(models.size(), 100u) << "Debian's ONNX test data (package libonnx-testdata) is missing";
  for (const auto& path : models) {
    SCOPED_TRACE(path);
    const auto bytes = read_regular_file(path);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    expect_file_agrees(path, *bytes);
  }
}

// The file is cut short after it was opened and before it is walked, at
// every byte. The default window's first read finds the new end at once, so
// the file reads exactly as the bytes left in it. A window too small for that
// takes the fields it read before finding the end at their word, so it may
// get further, but it still ends in the whole contract or in a message.
TEST(LoadModelContract, AFileCutShortAfterOpeningReadsAsCutShort) {
  TempDir dir;
  const std::string bytes = fixed_model({1, 3, 224, 224}, {1, 1000});
  const Result whole = shapes({v(1), v(3), v(224), v(224)}, {v(1), v(1000)});
  const std::string messages[] = {"ONNX model missing graph field", "ONNX graph missing input",
                                  "ONNX graph missing output", "ONNX input type missing tensor shape",
                                  "ONNX output type missing tensor shape"};
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    for (const std::size_t window : kWindows) {
      const auto path = dir.write("m.onnx", bytes);
      const auto file = RegularFile::open(path);
      ASSERT_TRUE(file.has_value());
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
      const Result got = read_model_contract(*file, window);
      if (window == kReadWindow) {
        EXPECT_EQ(got, read_model_contract(std::string_view(bytes).substr(0, cut)));
      } else if (got != whole) {
        ASSERT_FALSE(got.has_value()) << "through a window of " << window << " bytes";
        EXPECT_NE(std::ranges::find(messages, got.error()), std::end(messages)) << got.error();
      }
    }
  }
}

// A descriptor that cannot be read at a position (a pipe) stands for a file
// whose reads fail.
TEST(LoadModelContract, AReadThatFailsGivesTheSystemsText) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[1]);
  const RegularFile file(pipe_ends[0], 1000);
  EXPECT_EQ(read_model_contract(file), fails("Illegal seek"));
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A model whose graph holds 1 GiB of weights before its inputs: the file
// is sparse, and reading it must not bring the weights into memory.
TEST(LoadModelContract, WeightsBeforeTheInputsAreNotRead) {
  TempDir dir;
  constexpr std::uint64_t kWeights = 1ULL << 30;
  const std::string tail = input(tensor_info("x", dims_of({1, 3}))) + output(tensor_info("y", dims_of({7})));
  const std::string weights_head = key(5, 2) + varint(kWeights);
  const std::string graph_head = key(7, 2) + varint(weights_head.size() + kWeights + tail.size());
  const auto path = dir.path() / "big.onnx";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string head = varint_field(1, 8) + graph_head + weights_head;
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(kWeights), SEEK_CUR), static_cast<off_t>(head.size() + kWeights));
    ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  const long before = peak_rss_kib();
  EXPECT_EQ(load_model_contract(path), shapes({v(1), v(3)}, {v(7)}));
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << "KiB of resident memory added";
}

}  // namespace
}  // namespace vesk::onnx
