// Documents beside a vesk.toml through the whole analysis run: what each
// hw. call's outcome looks like in the editor, and what the project file's
// problems lead to.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/analysis.h"
#include "lsp/render.h"
#include "support/marked.h"
#include "support/temp_dir.h"
#include "support/verify_options.h"

namespace vesk::lsp {
namespace {

using vesk::testing::Marked;
using vesk::testing::mark;
using vesk::testing::Markers;
using vesk::testing::TempDir;

// Where a diagnostic or a related entry is expected: a marker of the
// program, the plugin's name in vesk.toml, or the start of the document.
constexpr int kEntry = -1;
// Non-negative values index the program's marked spans in the order their opening « appears, so an
// outer span comes before the spans inside it; for example, in «hw.write_u32(uart, «4», «255»)»
// the call is 0, the offset 1 and the value 2.
constexpr int kStart = -2;

// One related-information entry the diagnostic should carry: its text and a location code as
// described above.
struct Related {
  std::string message;
  int at;
};

// One expected diagnostic; expected() turns it into a full Diagnostic, taking severity and source
// from whether the code starts with "nexus:".
struct Expected {
  std::string code;
  std::string message;  // "{toml}" stands for the project file's path
  // Defaults to the document's start, where project-file problems such as an untrusted plugin are
  // reported.
  int at = kStart;
  // Left empty, the diagnostic must have no related_information at all rather than an empty array.
  std::vector<Related> related = {};
  // A proof the solver refuted: the message is followed by the values of
  // the counterexample and its model; the related notes are not compared.
  bool refuted = false;
  // The message only begins so (it ends with a text of the TOML reader's).
  bool prefix = false;
};

// The code prefix each verified-write alert shares; each case appends the register's mask and
// range, as in ";mask=0xFF;range=0x0..0xFF".
constexpr std::string_view kAlert = "nexus:vesk-iot;kind=verified";

// A project folder with the document main.vesk in it (the file exists, so
// the search starts at its folder), analysed in an empty working folder so
// that the manifest search's "." fallback finds nothing by accident.
class HardwareRun : public ::testing::Test {
 protected:
  // Saves the working folder before leaving it, so TearDown can return to it.
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(empty_cwd_.path());
    // The document's file stays empty; each run passes its program text to analyze_document
    // directly.
    document_ = project_.write("main.vesk", "");
  }
  // The working folder is process-wide, so it is restored for whatever test runs next.
  void TearDown() override { std::filesystem::current_path(saved_cwd_); }

  // Only a path: each test decides whether a file, a folder, a FIFO or nothing is placed there.
  std::filesystem::path project_file() const { return project_.path() / "vesk.toml"; }

  // Builds the exact diagnostic the analysis should report for e, resolving its location codes
  // against the marked program and the project file, and filling in the project path.
  Diagnostic expected(const Marked& m, const Uri& uri, const Expected& e) const {
    // Locations coded kEntry point into the project file, so they carry its URI instead of the
    // document's.
    const Uri project_uri = *Uri::from_file_path(project_file());
    // The file is read only when it is a regular file; a folder or FIFO in its place gives empty
    // text, and the error_code overload keeps is_regular_file from throwing.
    const std::string project_text = [&] {
      std::error_code ec;
      return std::filesystem::is_regular_file(project_file(), ec) ? read(project_file()) : std::string();
    }();
    auto location = [&](int at) -> Location {
      if (at == kStart) return {uri, {{0, 0}, {0, 0}}};
      if (at == kEntry) {
        // The range covers the 8 characters of the name vesk-iot inside the plugin entry; a
        // missing entry fails the test but still yields a range at offset 0, so the comparison
        // below can go on.
        const auto offset = locate_plugin_entry(project_text, "vesk-iot");
        EXPECT_TRUE(offset.has_value()) << "no vesk-iot entry in the fixture's vesk.toml";
        return {project_uri, span_to_range(project_text, offset.value_or(0), 8)};
      }
      // at() throws on an index past the marked spans instead of reading beyond them.
      const Span s = m.spans.at(static_cast<std::size_t>(at));
      return {uri, span_to_range(m.text, s.offset, s.length)};
    };
    std::string message = e.message;
    // Only the first "{toml}" is replaced; 6 is the length of that placeholder.
    if (auto at = message.find("{toml}"); at != std::string::npos) {
      message.replace(at, 6, project_file().string());
    }
    // A "nexus:" code means a plugin's alert, shown as Information from vesk-nexus; every other
    // code is an Error from vesk.
    Diagnostic d{
        .range = location(e.at).range,
        .severity = e.code.starts_with("nexus:") ? DiagnosticSeverity::Information : DiagnosticSeverity::Error,
        .code = e.code,
        .source = e.code.starts_with("nexus:") ? "vesk-nexus" : "vesk",
        .message = std::move(message),
        .related_information = std::nullopt,
    };
    // emplace creates the list only when entries are expected, so an empty Expected::related keeps
    // the field null.
    if (!e.related.empty()) {
      d.related_information.emplace();
      for (const Related& r : e.related) d.related_information->push_back({location(r.at), r.message});
    }
    return d;
  }

  // Reads the whole file as raw bytes; binary mode avoids any newline translation, so offsets
  // found in the text match the file.
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Analyses the program as main.vesk and compares with what is expected.
  void expect_run(std::string_view name, std::string_view program, const std::vector<Expected>& want,
                  std::optional<Uri> uri = std::nullopt) {
    // All cases of a table run inside one test, so each failure below is labelled with the case's
    // name.
    SCOPED_TRACE(name);
    // The markers are stripped: m.text is what gets analysed, and m.spans gives the positions
    // expected locations refer to.
    const Marked m = mark(program, Markers::kGuillemets);
    // By default the document is main.vesk in the project folder; a caller can pass a URI with no
    // file path, such as an untitled one.
    if (!uri) uri = Uri::from_file_path(document_);
    const std::vector<Diagnostic> got =
        analyze_document(*uri, m.text, PositionEncoding::Utf16, vesk::testing::verify_options());
    // Diagnostics are compared pairwise by index, so their count and order must match; on a count
    // mismatch every diagnostic received is dumped as JSON.
    ASSERT_EQ(got.size(), want.size()) << Json(got).dump(2);
    for (std::size_t i = 0; i < want.size(); ++i) {
      Diagnostic expect = expected(m, *uri, want[i]);
      Diagnostic actual = got[i];
      // A refuted proof's message must begin with the expected text plus " (failed when " and
      // contain a model section. The message is then set to the expected text and the related
      // notes dropped, so only the remaining fields are compared exactly.
      if (want[i].refuted) {
        const std::string head = expect.message + " (failed when ";
        EXPECT_TRUE(actual.message.starts_with(head)) << actual.message;
        EXPECT_NE(actual.message.find("\n\nModel:\n"), std::string::npos) << actual.message;
        actual.message = expect.message;
        actual.related_information = std::nullopt;
      } else if (want[i].prefix) {
        EXPECT_TRUE(actual.message.starts_with(expect.message)) << actual.message;
        EXPECT_GT(actual.message.size(), expect.message.size()) << actual.message;
        actual.message = expect.message;
      }
      // Comparing the JSON dumps checks every serialized field at once and prints both diagnostics
      // in readable form when they differ.
      EXPECT_EQ(Json(actual).dump(2), Json(expect).dump(2));
    }
  }

  // Working folder during each test; it stays empty so the manifest search's "." fallback finds
  // nothing.
  TempDir empty_cwd_;
  // Folder holding main.vesk and, per test, vesk.toml.
  TempDir project_;
  std::filesystem::path document_;
  // Working folder before SetUp, restored by TearDown.
  std::filesystem::path saved_cwd_;
};

// Registers chosen for edge cases. GPIO has no mask, and LOOSE's "0X3" with a capital X is taken
// as no manifest integer, so writes to both leave no alert. ZERO's padded "  16 " is read as size
// 16. EMPTY has size 0, ODD the non-contiguous mask 0x6, and WIDE all-ones 64-bit values. "uart0"
// repeats UART0's name in other case, and the first entry wins. The offset bound in alerts is size
// minus 4 (UART0 8 → 0x4, ZERO 16 → 0xC, WIDE → 0xFFFFFFFFFFFFFFFB), but 0x0 for TINY's 2-byte
// window.
constexpr std::string_view kManifest = R"([[plugins]]
name = "vesk-iot"
trusted = true
capabilities = ["Z3Theories"]

[[hardware.registers]]
name = "UART0"
base = 0x40000000
size = 8
mask = "0xFF"

[[hardware.registers]]
name = "GPIO"
base = "0x40001000"
size = 4

[[hardware.registers]]
name = "LOOSE"
base = 0
size = 4
mask = "0X3"

[[hardware.registers]]
name = "TINY"
base = 0
size = 2
mask = 1

[[hardware.registers]]
name = "ZERO"
base = 0
size = "  16 "
mask = 0

[[hardware.registers]]
name = "EMPTY"
base = 0
size = 0
mask = 0xFF

[[hardware.registers]]
name = "ODD"
base = 0
size = 16
mask = "0x6"

[[hardware.registers]]
name = "WIDE"
base = 0
size = "0xFFFFFFFFFFFFFFFF"
mask = "0xFFFFFFFFFFFFFFFF"

[[hardware.registers]]
name = "uart0"
base = 0
size = 4096
mask = 0xFFFF
)";

// One program and the diagnostics it should produce, listed in the order the analysis reports
// them.
struct Case {
  std::string_view name;
  std::string_view program;
  std::vector<Expected> diagnostics;
};

// Wraps an error raised by the hardware plugin, such as a bad hw. call or an unknown register.
std::string iot_error(std::string_view message) { return "Duredavi Alert: vesk-iot: " + std::string(message); }
// Wraps an error from the core verifier, such as a refuted bound on an offset or value.
std::string host_error(std::string_view message) { return "Duredavi Alert: vesk-core: " + std::string(message); }

// One manifest serves all cases, so it is written once, before the loop.
TEST_F(HardwareRun, EachCallsOutcome) {
  project_.write("vesk.toml", kManifest);
  // Cases cover an alert's parts, name lookup ignoring case, the 64-bit limits, unmasked writes,
  // malformed hw. calls, non-capability arguments, size-0 registers, refuted offset and value
  // bounds, and a loop. A read's result is bounded by the mask, so writing it back proves "(<=
  // mmio1 255)".
  const Case cases[] = {
      {.name = "a masked write within its bounds leaves one alert",
       .program = R"(
cell drive():
    val uart = hw.open("UART0")
    «hw.write_u32(uart, «4», «255»)»
)",
       .diagnostics = {{.code = std::string(kAlert) + ";mask=0xFF;range=0x0..0xFF",
                        .message = "Verified by Vesk-IoT Plugin: 'UART0' register write is within bitmask "
                                   "limits (mask 0xFF).",
                        .at = 0,
                        .related = {{"SMT: (<= 255 255)", 0},
                                    {"Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)", kEntry},
                                    {"Bitmask range: [0x0..0xFF]", 2},
                                    {"Offset bound: <= 0x4", 1}}}}},
      {.name = "names match ignoring case, the first of two wins; a read is bounded by the mask",
       .program = R"(
cell echo():
    val uart = hw.open("uart0")
    val byte = hw.read_u32(uart, 0)
    «hw.write_u32(uart, «0», «byte»)»
)",
       .diagnostics = {{.code = std::string(kAlert) + ";mask=0xFF;range=0x0..0xFF",
                        .message = "Verified by Vesk-IoT Plugin: 'UART0' register write is within bitmask "
                                   "limits (mask 0xFF).",
                        .at = 0,
                        .related = {{"SMT: (<= mmio1 255)", 0},
                                    {"Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)", kEntry},
                                    {"Bitmask range: [0x0..0xFF]", 2},
                                    {"Offset bound: <= 0x4", 1}}}}},
      {.name = "two masked writes leave two alerts in proof order; mask 0 admits only 0",
       .program = R"(
cell pins():
    val z = hw.open("ZERO")
    «hw.write_u32(z, «12», «0»)»
    val t = hw.open("tiny")
    «t -> hw.write_u32(«0», «1»)»
)",
       .diagnostics = {{.code = std::string(kAlert) + ";mask=0x0;range=0x0..0x0",
                        .message = "Verified by Vesk-IoT Plugin: 'ZERO' register write is within bitmask "
                                   "limits (mask 0x0).",
                        .at = 0,
                        .related = {{"SMT: (<= 0 0)", 0},
                                    {"Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)", kEntry},
                                    {"Bitmask range: [0x0..0x0]", 2},
                                    {"Offset bound: <= 0xC", 1}}},
                       {.code = std::string(kAlert) + ";mask=0x1;range=0x0..0x1",
                        .message = "Verified by Vesk-IoT Plugin: 'TINY' register write is within bitmask "
                                   "limits (mask 0x1).",
                        .at = 3,
                        .related = {{"SMT: (<= 1 1)", 3},
                                    {"Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)", kEntry},
                                    {"Bitmask range: [0x0..0x1]", 5},
                                    {"Offset bound: <= 0x0", 4}}}}},
      {.name = "the 64-bit limits: all-ones mask and size, exact numerals",
       .program = R"(
cell wide(offset: u32, value: u32):
    val w = hw.open("WIDE")
    «hw.write_u32(w, «offset», «value»)»
)",
       .diagnostics = {{.code = std::string(kAlert) + ";mask=0xFFFFFFFFFFFFFFFF;range=0x0..0xFFFFFFFFFFFFFFFF",
                        .message = "Verified by Vesk-IoT Plugin: 'WIDE' register write is within bitmask "
                                   "limits (mask 0xFFFFFFFFFFFFFFFF).",
                        .at = 0,
                        .related = {{"SMT: (<= value 18446744073709551615)", 0},
                                    {"Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)", kEntry},
                                    {"Bitmask range: [0x0..0xFFFFFFFFFFFFFFFF]", 2},
                                    {"Offset bound: <= 0xFFFFFFFFFFFFFFFB", 1}}}}},
      {.name = "writes without a mask, or with a mask that is no manifest integer, leave nothing",
       .program = R"(
cell plain(value: u32):
    val g = hw.open("GPIO")
    hw.write_u32(g, 0, value)
    val l = hw.open("LOOSE")
    hw.write_u32(l, 0, 4000000)
    val r = hw.read_u32(l, 0)
)",
       .diagnostics = {}},
      {.name = "unknown register",
       .program = "cell f():\n    val u = hw.open(«\"uart9\"»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = iot_error("unknown hardware register 'uart9'"), .at = 0}}},
      {.name = "a name that only begins a register's name",
       .program = "cell f():\n    val u = hw.open(«\"UART\"»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = iot_error("unknown hardware register 'UART'"), .at = 0}}},
      {.name = "a mask that is not a low run of ones",
       .program = "cell f():\n    val u = hw.open(«\"odd\"»)\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("hardware register 'odd' has unsupported mask 0x6 (must be contiguous LSB mask)"),
                        .at = 0}}},
      {.name = "hw.open with two arguments",
       .program = "cell f():\n    val u = «hw.open(\"UART0\", \"GPIO\")»\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("hw.open expects 1 arg (string literal register name)"),
                        .at = 0}}},
      {.name = "hw.open without arguments",
       .program = "cell f():\n    val u = «hw.open()»\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("hw.open expects 1 arg (string literal register name)"),
                        .at = 0}}},
      {.name = "hw.open of a name that is not a literal",
       .program = "cell f():\n    val name = \"UART0\"\n    val u = hw.open(«name»)\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("hw.open register name must be a string literal"),
                        .at = 0}}},
      {.name = "hw.read_u32 with one argument",
       .program = "cell f():\n    val u = hw.open(\"UART0\")\n    val r = «hw.read_u32(u)»\n",
       .diagnostics = {{.code = "vesk::verify", .message = iot_error("hw.read_u32 expects 2 args (cap, offset)"), .at = 0}}},
      {.name = "hw.write_u32 with two arguments",
       .program = "cell f():\n    val u = hw.open(\"UART0\")\n    «hw.write_u32(u, 0)»\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("hw.write_u32 expects 3 args (cap, offset, value)"),
                        .at = 0}}},
      {.name = "a read through an integer is no capability",
       .program = "cell f():\n    val u = hw.open(\"UART0\")\n    val r = hw.read_u32(«5», 0)\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("hw.read_u32 requires a capability returned by hw.open"),
                        .at = 0}}},
      {.name = "a write through a parameter is no capability",
       .program = "cell f(c: u32):\n    val u = hw.open(\"UART0\")\n    hw.write_u32(«c», 0, 0)\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("hw.write_u32 requires a capability returned by hw.open"),
                        .at = 0}}},
      // Every body numbers its constants from 0: another cell's capability
      // is named like this parameter, and is no capability here.
      {.name = "a parameter named like another cell's capability",
       .program = "cell a():\n    val u = hw.open(\"uart0\")\ncell b(hwcap0: u32):\n    hw.write_u32(«hwcap0», 4000, 1)\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("hw.write_u32 requires a capability returned by hw.open"),
                        .at = 0}}},
      {.name = "size 0 fails at the read, named as the manifest writes it",
       .program = "cell f():\n    val e = hw.open(\"empty\")\n    val r = «hw.read_u32(e, 0)»\n",
       .diagnostics = {{.code = "vesk::verify", .message = iot_error("hardware register 'EMPTY' has size 0 in manifest"), .at = 0}}},
      {.name = "size 0 fails at the write",
       .program = "cell f():\n    val e = hw.open(\"EMPTY\")\n    «hw.write_u32(e, 0, 0)»\n",
       .diagnostics = {{.code = "vesk::verify", .message = iot_error("hardware register 'EMPTY' has size 0 in manifest"), .at = 0}}},
      {.name = "a write past the last word",
       .program = "cell f():\n    val u = hw.open(\"UART0\")\n    hw.write_u32(u, «5», 1)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("MMIO write offset may be out of bounds"), .at = 0, .refuted = true}}},
      {.name = "a write below offset 0",
       .program = "cell f(k: u32[0..4]):\n    val u = hw.open(\"UART0\")\n    hw.write_u32(u, «2 - k», 1)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("MMIO write offset may be out of bounds"), .at = 0, .refuted = true}}},
      {.name = "a read below offset 0",
       .program = "cell f():\n    val u = hw.open(\"UART0\")\n    val r = hw.read_u32(u, «0 - 1»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("MMIO read offset may be out of bounds"), .at = 0, .refuted = true}}},
      {.name = "a read past the last word",
       .program = "cell f():\n    val u = hw.open(\"UART0\")\n    val r = hw.read_u32(u, «8»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("MMIO read offset may be out of bounds"), .at = 0, .refuted = true}}},
      {.name = "a window of 2 bytes allows offset 0 only",
       .program = "cell f():\n    val t = hw.open(\"TINY\")\n    val a = hw.read_u32(t, 0)\n    val b = hw.read_u32(t, «1»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("MMIO read offset may be out of bounds"), .at = 0, .refuted = true}}},
      {.name = "a value above the mask",
       .program = "cell f():\n    val u = hw.open(\"UART0\")\n    hw.write_u32(u, 0, «256»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("MMIO write value may violate register mask"), .at = 0, .refuted = true}}},
      {.name = "a value below 0 fits no mask",
       .program = "cell f(k: u32[0..4]):\n    val u = hw.open(\"UART0\")\n    hw.write_u32(u, 0, «2 - k»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("MMIO write value may violate register mask"), .at = 0, .refuted = true}}},
      {.name = "mask 0 rejects 1",
       .program = "cell f():\n    val z = hw.open(\"ZERO\")\n    hw.write_u32(z, 0, «1»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("MMIO write value may violate register mask"), .at = 0, .refuted = true}}},
      {.name = "an argument the verifier cannot encode is reported as the host gives it",
       .program = "cell f():\n    val u = hw.open(\"UART0\")\n    val flag = 1 < 2\n    hw.write_u32(u, 0, «flag»)\n",
       .diagnostics = {{.code = "vesk::verify", .message = host_error("'flag' is not an int in verifier"), .at = 0}}},
      {.name = "a driver loop with computed offsets",
       .program = R"(
cell fill():
    val uart = hw.open("UART0")
    val mut i: u32[0..2] = 0
    while i < 2 invariant i <= 2:
        «hw.write_u32(uart, «i * 4», «255»)»
        val echo = hw.read_u32(uart, 4 - i * 4)
        i = i + 1
)",
       .diagnostics = {{.code = std::string(kAlert) + ";mask=0xFF;range=0x0..0xFF",
                        .message = "Verified by Vesk-IoT Plugin: 'UART0' register write is within bitmask "
                                   "limits (mask 0xFF).",
                        .at = 0,
                        .related = {{"SMT: (<= 255 255)", 0},
                                    {"Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)", kEntry},
                                    {"Bitmask range: [0x0..0xFF]", 2},
                                    {"Offset bound: <= 0x4", 1}}}}},
  };
  // Every case runs in the same fixture, so the working folder, document path and manifest are
  // shared.
  for (const Case& c : cases) expect_run(c.name, c.program, c.diagnostics);
}

// A manifest fragment with one register and no plugin entries; each file case adds its own plugin
// section in front of it.
constexpr std::string_view kUart = R"(
[[hardware.registers]]
name = "UART0"
base = 0
size = 8
mask = 255
)";

// One masked write and the alert it leaves; `entry` is the "Enabled by"
// message, empty when the entry is not found in the file.
constexpr std::string_view kWrite = R"(
cell f():
    val uart = hw.open(«"UART0"»)
    «hw.write_u32(uart, «0», «7»)»
)";

// Expected alert for kWrite. Its indices are one higher than in EachCallsOutcome because «"UART0"»
// is span 0, making the call 1, the offset 2 and the value 3.
Expected write_alert(std::string entry) {
  Expected e{.code = std::string(kAlert) + ";mask=0xFF;range=0x0..0xFF",
             .message = "Verified by Vesk-IoT Plugin: 'UART0' register write is within bitmask limits (mask 0xFF).",
             .at = 1,
             .related = {{"SMT: (<= 7 255)", 1}}};
  // The "Enabled by" note sits between the SMT note and the range note; an empty entry leaves
  // three notes.
  if (!entry.empty()) e.related.push_back({std::move(entry), kEntry});
  e.related.push_back({"Bitmask range: [0x0..0xFF]", 3});
  e.related.push_back({"Offset bound: <= 0x4", 2});
  return e;
}

// Each case writes its own vesk.toml and runs a program against it. A parse or semantic error is
// reported ahead of any project-file problem. A file that is unusable, has an empty plugin list or
// lists plugins in array form enables both plugins; the "Enabled by" note appears only where an
// entry table names vesk-iot, and without "(trusted)" when the file is unusable.
TEST_F(HardwareRun, WhatTheProjectFileLeadsTo) {
  const std::string trusted = "(trusted)";
  struct FileCase {
    std::string_view name;
    std::string file;
    std::string_view program = kWrite;
    std::vector<Expected> diagnostics;
  };
  // Reported at the document's start whenever the vesk-iot entry is not trusted, before the
  // program is verified.
  const std::string untrusted_error =
      "Nexus plugin 'vesk-iot' is not trusted. Set `trusted = true` in vesk.toml to enable it.";
  // Expected whenever the file yields no register table, whatever the plugin section says.
  const std::string unknown_register = iot_error("unknown hardware register 'UART0'");
  // In the unsupported set, names appear lowercased and sorted ("foo" before "vesk-iot"), not in
  // file order.
  const FileCase cases[] = {
      {.name = "an entry without trusted, even when the program would fail",
       .file = "[[plugins]]\nname = \"vesk-iot\"\n" + std::string(kUart),
       .program = "cell f():\n    val t = tensor.new(1)\n    val a = tensor.get(t, 5)\n",
       .diagnostics = {{.code = "vesk::verify", .message = untrusted_error, .at = kStart}}},
      {.name = "the untrusted entry after a trusted one is named",
       .file = "[[plugins]]\nname = \"vesk-ai\"\ntrusted = true\n[[plugins]]\nname = \"vesk-iot\"\ntrusted = false\n",
       .diagnostics = {{.code = "vesk::verify", .message = untrusted_error, .at = kStart}}},
      {.name = "a syntax error comes before the project file",
       .file = "[[plugins]]\nname = \"vesk-iot\"\n",
       .program = "val x «1»\n",
       .diagnostics = {{.code = "vesk::parse", .message = "parse error: expected Eq", .at = 0}}},
      {.name = "a semantic error comes before the project file",
       .file = "[[plugins]]\nname = \"vesk-iot\"\n",
       .program = "cell f():\n    val x = «nowhere»\n",
       .diagnostics = {{.code = "vesk::sema", .message = "semantic error: unknown identifier 'nowhere'", .at = 0}}},
      {.name = "an unsupported set",
       .file = "[[plugins]]\nname = \"vesk-iot\"\ntrusted = true\n[[plugins]]\nname = \"Foo\"\ntrusted = true\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = "unsupported Nexus plugin set: [\"foo\", \"vesk-iot\"]. Supported built-ins: "
                                   "['vesk-iot', 'vesk-ai']",
                        .at = kStart}}},
      {.name = "the model plugin alone takes no hw. call",
       .file = "[[plugins]]\nname = \"vesk-ai\"\ntrusted = true\n" + std::string(kUart),
       .program = "cell f():\n    val uart = «hw.open(\"UART0\")»\n",
       .diagnostics = {{.code = "vesk::verify", .message = "no Nexus plugin handled call 'hw.open'", .at = 0}}},
      {.name = "the hardware plugin alone",
       .file = "[[plugins]]\nname = \"VESK-IOT\"\ntrusted = true\n" + std::string(kUart),
       .diagnostics = {write_alert("Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)")}},
      {.name = "both plugins, the entries in array form",
       .file = "plugins = [[\"vesk-ai\", [], true], [\"vesk-iot\", [\"Z3Theories\"], true]]\n" + std::string(kUart),
       .diagnostics = {write_alert("")}},
      {.name = "no plugin entries: both plugins",
       .file = "plugins = []\n" + std::string(kUart),
       .diagnostics = {write_alert("")}},
      {.name = "a wrongly typed entry makes the file unusable: both plugins, no trust check",
       .file = "[[plugins]]\nname = \"vesk-iot\"\ntrusted = \"true\"\n" + std::string(kUart),
       .diagnostics = {write_alert("Enabled by vesk.toml plugin entry: 'vesk-iot'")}},
      {.name = "a capability outside the four makes the file unusable",
       .file = "[[plugins]]\nname = \"vesk-iot\"\ncapabilities = [\"z3theories\"]\n" + std::string(kUart),
       .diagnostics = {write_alert("Enabled by vesk.toml plugin entry: 'vesk-iot'")}},
      {.name = "registers written as one table",
       .file = "[hardware.registers]\nname = \"UART0\"\nbase = 0\nsize = 8\nmask = 255\n",
       .diagnostics = {write_alert("")}},
      {.name = "no hardware table",
       .file = "[[plugins]]\nname = \"vesk-iot\"\ntrusted = true\n",
       .diagnostics = {{.code = "vesk::verify", .message = unknown_register, .at = 0}}},
      {.name = "hardware is an integer",
       .file = "hardware = 1\n",
       .diagnostics = {{.code = "vesk::verify", .message = unknown_register, .at = 0}}},
      {.name = "a TOML syntax error: both plugins, and the manifest cannot be loaded",
       .file = "[[plugins]\nname = \"vesk-iot\"\n" + std::string(kUart),
       .program = "cell f():\n    val uart = «hw.open(\"UART0\")»\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("failed to load hardware manifest: failed to parse {toml}: "),
                        .at = 0,
                        .prefix = true}}},
      {.name = "a dotted key deeper than the reader can take",
       .file = [] {
         // 100000 dotted levels far exceed the depth of 256 named in the expected message; the
         // reported column follows the key's length, so only the message's start is compared.
         std::string key = "k";
         for (int i = 0; i < 100000; ++i) key += ".k";
         return key + " = 1\n" + std::string(kUart);
       }(),
       .program = "cell f():\n    val uart = «hw.open(\"UART0\")»\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("failed to load hardware manifest: failed to parse {toml}: exceeded "
                                             "maximum table nesting depth of 256 at line 1, column "),
                        .at = 0,
                        .prefix = true}}},
      {.name = "a file that is not UTF-8",
       .file = "# caf\xe9\n" + std::string(kUart),
       .program = "cell f():\n    val uart = «hw.open(\"UART0\")»\n",
       .diagnostics = {{.code = "vesk::verify",
                        .message = iot_error("failed to load hardware manifest: stream did not contain valid UTF-8"),
                        .at = 0}}},
  };
  // The file is overwritten before each case, so no case sees an earlier one's contents.
  for (const FileCase& c : cases) {
    project_.write("vesk.toml", c.file);
    expect_run(c.name, c.program, c.diagnostics);
  }
}

// Places at vesk.toml's path first a folder and then a FIFO, each of which the manifest loader
// must reject without reading.
TEST_F(HardwareRun, AProjectFileThatIsNoRegularFile) {
  const std::string_view open_call = "cell f():\n    val uart = «hw.open(\"UART0\")»\n";
  // The folder has the file's own name, so the search finds something at that path.
  std::filesystem::create_directory(project_file());
  expect_run("a folder", open_call,
             {{.code = "vesk::verify", .message = iot_error("failed to load hardware manifest: Is a directory"), .at = 0}});
  // The folder is empty, so remove succeeds, and the FIFO can take the same path.
  std::filesystem::remove(project_file());
  // A reader that opened this FIFO would wait for a writer that never comes, so the run can end
  // only if the loader checks the file type before reading.
  ASSERT_EQ(::mkfifo(project_file().c_str(), 0600), 0);
  expect_run("a FIFO, which nobody writes", open_call,
             {{.code = "vesk::verify", .message = iot_error("failed to load hardware manifest: not a regular file"), .at = 0}});
}

// Checks where the manifest is looked for when the document's folder has no vesk.toml.
TEST_F(HardwareRun, WithoutAProjectFileTheWorkingFolderIsSearched) {
  // No vesk.toml beside the document (nor, the test assumes, above the
  // temporary folder), and none in the working folder.
  expect_run("nothing anywhere", kWrite,
             {{.code = "vesk::verify", .message = iot_error("unknown hardware register 'UART0'"), .at = 0}});

  // A document without a path reads no project file, so both plugins are
  // enabled whatever the working folder's file says, and no "Enabled by"
  // entry is shown; the manifest is still found in the working folder.
  TempDir cwd;
  // This entry lacks trusted = true, which would be reported for a file document; the untitled run
  // below is not affected by it.
  cwd.write("vesk.toml", "[[plugins]]\nname = \"vesk-iot\"\n" + std::string(kUart));
  // TearDown returns to saved_cwd_, so switching away from empty_cwd_ here needs no restoring of
  // its own.
  std::filesystem::current_path(cwd.path());
  // An untitled URI has no file path, so no project file beside it is read, and both plugins are
  // enabled.
  expect_run("an untitled document", kWrite, {write_alert("")}, Uri::parse("untitled:Untitled-1").value());
}

}  // namespace
}  // namespace vesk::lsp
