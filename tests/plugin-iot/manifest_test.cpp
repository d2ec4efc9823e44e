// The register manifest: integers and register tables as the file writes
// them, and how the file is found and read.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "plugin-iot/manifest.h"
#include "support/temp_dir.h"

namespace vesk::iot {
namespace {

using vesk::testing::TempDir;

// Tests the register manifest reader in three layers. read_manifest_int turns a TOML integer, or a
// decimal or lowercase-0x string, into an unsigned 64-bit value. read_register builds a Register
// from one inline table. load_register_manifest finds vesk.toml from a folder and collects its
// hardware.registers. find_manifest_file walks upward from a start path. Value tests wrap each
// case in a one-line document and read key v back, where a reject is nullopt, while file tests
// write real files under a TempDir and compare error text. kMax is the largest uint64, the bound
// string forms may reach but not pass.
constexpr std::uint64_t kMax = 0xFFFFFFFFFFFFFFFF;

// The value of `v` in a one-line TOML document.
toml::table doc(std::string_view value_text) {
  // Prefixing "v = " lets a case be any TOML value text, including inline tables and arrays, and
  // callers then fetch it by the key v, which is always present.
  return toml::parse("v = " + std::string(value_text));
}

TEST(ReadManifestInt, IntegersAndTheirStringForms) {
  struct Case {
    std::string_view toml;
    std::optional<std::uint64_t> value;
  };
  // Worked forms: "0o17" is 1*8+7 = 15 and "0b101" is 4+1 = 5. Strings allow one leading + even
  // after 0x, leading zeros and surrounding Unicode whitespace. They refuse uppercase 0X,
  // underscores, other bases and any sign but +. "18446744073709551616" is kMax+1, so it fails,
  // while a 23-digit hex string equal to 1 passes. The bound is therefore on the value, not on the
  // digit count.
  const Case cases[] = {
      // TOML integers, in every notation the reader knows
      {.toml = "0", .value = 0},
      {.toml = "4096", .value = 4096},
      {.toml = "0xFF", .value = 255},
      {.toml = "0o17", .value = 15},
      {.toml = "0b101", .value = 5},
      {.toml = "9223372036854775807", .value = 9223372036854775807ULL},
      {.toml = "-1", .value = std::nullopt},
      // strings: decimal and 0x hexadecimal
      {.toml = R"("0")", .value = 0},
      {.toml = R"("42")", .value = 42},
      {.toml = R"("+42")", .value = 42},
      {.toml = R"("0x0")", .value = 0},
      {.toml = R"("0xff")", .value = 255},
      {.toml = R"("0xFf")", .value = 255},
      {.toml = R"("0x+1F")", .value = 31},
      {.toml = R"("007")", .value = 7},
      {.toml = R"(" \t0x10\n ")", .value = 16},
      {.toml = R"("\u00A0 7\u3000")", .value = 7},
      {.toml = R"("18446744073709551615")", .value = kMax},
      {.toml = R"("0xFFFFFFFFFFFFFFFF")", .value = kMax},
      {.toml = R"("0x00000000000000000000001")", .value = 1},
      // strings that are not manifest integers
      {.toml = R"("18446744073709551616")", .value = std::nullopt},
      {.toml = R"("0x10000000000000000")", .value = std::nullopt},
      {.toml = R"("0X10")", .value = std::nullopt},
      {.toml = R"("-1")", .value = std::nullopt},
      {.toml = R"("0x-1")", .value = std::nullopt},
      {.toml = R"("0x")", .value = std::nullopt},
      {.toml = R"("+")", .value = std::nullopt},
      {.toml = R"("++1")", .value = std::nullopt},
      {.toml = R"("")", .value = std::nullopt},
      {.toml = R"("  ")", .value = std::nullopt},
      {.toml = R"("1_000")", .value = std::nullopt},
      {.toml = R"("0x1_0")", .value = std::nullopt},
      {.toml = R"("12a")", .value = std::nullopt},
      {.toml = R"("ff")", .value = std::nullopt},
      {.toml = R"("0xg")", .value = std::nullopt},
      {.toml = R"("1 2")", .value = std::nullopt},
      {.toml = R"("0b101")", .value = std::nullopt},
      // other kinds of value
      {.toml = "1.0", .value = std::nullopt},
      {.toml = "true", .value = std::nullopt},
      {.toml = "1979-05-27", .value = std::nullopt},
      {.toml = "[1]", .value = std::nullopt},
      {.toml = "{ a = 1 }", .value = std::nullopt},
  };
  for (const Case& c : cases) {
    const toml::table t = doc(c.toml);
    // Dereferencing get is safe here only because doc always writes v; the case text is streamed
    // so a failing row names itself.
    EXPECT_EQ(read_manifest_int(*t.get("v")), c.value) << c.toml;
  }
}

TEST(ReadRegister, RequiredKeysAndTheOptionalMask) {
  struct Case {
    std::string_view toml;
    std::optional<Register> reg;
  };
  // name, base and size are required with exact key casing, and name must be a string, though it
  // may be empty. base and size follow read_manifest_int, so "+4" gives 4 and "0XFF" drops the
  // register. mask = 0 stays 0, which differs from no mask. A non-table value, even an array
  // holding a valid table, gives nullopt.
  const Case cases[] = {
      {.toml = R"({ name = "UART0", base = 0x40000000, size = 8, mask = "0xFF" })",
       .reg = Register{.mask = 255, .name = "UART0", .base = 0x40000000, .size = 8}},
      {.toml = R"({ name = "", base = "0", size = "+4" })",
       .reg = Register{.mask = std::nullopt, .name = "", .base = 0, .size = 4}},
      // an invalid mask is no mask, never a reason to drop the register
      {.toml = R"({ name = "A", base = 0, size = 4, mask = "0X3" })",
       .reg = Register{.mask = std::nullopt, .name = "A", .base = 0, .size = 4}},
      {.toml = R"({ name = "A", base = 0, size = 4, mask = -1 })",
       .reg = Register{.mask = std::nullopt, .name = "A", .base = 0, .size = 4}},
      {.toml = R"({ name = "A", base = 0, size = 4, mask = 0 })",
       .reg = Register{.mask = 0, .name = "A", .base = 0, .size = 4}},
      // keys are matched exactly; others are ignored
      {.toml = R"({ name = "A", base = 0, size = 4, Mask = 3, note = "x" })",
       .reg = Register{.mask = std::nullopt, .name = "A", .base = 0, .size = 4}},
      {.toml = R"({ Name = "A", base = 0, size = 4 })", .reg = std::nullopt},
      {.toml = R"({ base = 0, size = 4 })", .reg = std::nullopt},
      {.toml = R"({ name = 1, base = 0, size = 4 })", .reg = std::nullopt},
      {.toml = R"({ name = "A", size = 4 })", .reg = std::nullopt},
      {.toml = R"({ name = "A", base = -1, size = 4 })", .reg = std::nullopt},
      {.toml = R"({ name = "A", base = 0 })", .reg = std::nullopt},
      {.toml = R"({ name = "A", base = 0, size = "0XFF" })", .reg = std::nullopt},
      {.toml = R"({ name = "A", base = 0, size = 4.0 })", .reg = std::nullopt},
      {.toml = R"("A")", .reg = std::nullopt},
      {.toml = R"([{ name = "A", base = 0, size = 4 }])", .reg = std::nullopt},
  };
  for (const Case& c : cases) {
    const toml::table t = doc(c.toml);
    EXPECT_EQ(read_register(*t.get("v")), c.reg) << c.toml;
  }
}

// Register names in manifest order, so a case checks both which registers survived and their
// order.
std::vector<std::string> names(const RegisterManifest& m) {
  std::vector<std::string> out;
  for (const Register& r : m.registers) out.push_back(r.name);
  return out;
}

TEST(LoadRegisterManifest, WhereTheRegistersComeFrom) {
  struct Case {
    std::string_view name;
    std::string_view file;
    std::vector<std::string> registers;
  };
  // hardware.registers may be an array of tables, an inline array or a single table, which gives
  // one register. Elements that are not tables or fail read_register are skipped, not fatal. A
  // missing or wrongly typed hardware or registers key, or a wrongly cased one, still loads with
  // an empty list.
  const Case cases[] = {
      {.name = "array of tables, invalid and non-table elements skipped",
       .file = R"(
[[hardware.registers]]
name = "A"
base = 0
size = 4

[[hardware.registers]]
name = "no size"
base = 0

[[hardware.registers]]
name = "negative"
base = 0
size = -4

[[hardware.registers]]
name = "B"
base = "0x10"
size = "8"
)",
       .registers = {"A", "B"}},
      {.name = "inline array with non-tables",
       .file = R"(hardware = { registers = [1, "x", { name = "C", base = 0, size = 4 }, []] })",
       .registers = {"C"}},
      {.name = "one table",
       .file = "[hardware.registers]\nname = \"ONLY\"\nbase = 0\nsize = 4\n",
       .registers = {"ONLY"}},
      {.name = "one invalid table", .file = "[hardware.registers]\nname = \"X\"\n", .registers = {}},
      {.name = "no hardware key", .file = "[[plugins]]\nname = \"vesk-iot\"\n", .registers = {}},
      {.name = "hardware not a table", .file = "hardware = 1\n", .registers = {}},
      {.name = "registers not a list", .file = "[hardware]\nregisters = \"A\"\n", .registers = {}},
      {.name = "keys matched exactly", .file = "[[Hardware.registers]]\nname = \"A\"\nbase = 0\nsize = 4\n",
       .registers = {}},
      {.name = "empty file", .file = "", .registers = {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // write returns the full path of the new file, which source_path must equal exactly.
    const auto file = dir.write("vesk.toml", c.file);
    const auto manifest = load_register_manifest(dir.path());
    // error() is only read when there is no value, so the stream operand is evaluated just on
    // failure.
    ASSERT_TRUE(manifest.has_value()) << c.name << ": " << manifest.error();
    EXPECT_EQ(names(*manifest), c.registers) << c.name;
    // Found is loaded, registers or not: the run does not search again.
    EXPECT_EQ(manifest->source_path, file) << c.name;
    EXPECT_TRUE(is_loaded(*manifest)) << c.name;
  }
}

TEST(LoadRegisterManifest, FilesThatCannotBeUsed) {
  TempDir dir;
  struct Case {
    std::string_view name;
    std::filesystem::path folder;
    std::string error;  // the whole text, or its start when it ends in "..."
  };
  // Each case folder holds a vesk.toml that find_manifest_file accepts but the loader cannot use:
  // bad syntax, an invalid UTF-8 byte, a directory, a FIFO and a symlink to a device.
  const auto toml_syntax = dir.folder("syntax");
  dir.write("syntax/vesk.toml", "[hardware\n");
  const auto not_utf8 = dir.folder("utf8");
  dir.write("utf8/vesk.toml", "name = \"\xff\"\n");
  const auto folder = dir.folder("folder");
  dir.folder("folder/vesk.toml");
  const auto fifo = dir.folder("fifo");
  // Opening a FIFO for reading waits for a writer, so the loader has to refuse it by file type
  // before reading, or this test would hang.
  ASSERT_EQ(::mkfifo((fifo / "vesk.toml").c_str(), 0600), 0);
  const auto device = dir.folder("device");
  // The link is followed, so the loader sees /dev/null's device type rather than a symlink and
  // refuses it like the FIFO.
  std::filesystem::create_symlink("/dev/null", device / "vesk.toml");

  const Case cases[] = {
      {.name = "TOML syntax error",
       .folder = toml_syntax,
       .error = "failed to parse " + (toml_syntax / "vesk.toml").string() + ": ..."},
      {.name = "invalid UTF-8", .folder = not_utf8, .error = "stream did not contain valid UTF-8"},
      {.name = "a folder", .folder = folder, .error = "Is a directory"},
      {.name = "a FIFO, which must not block", .folder = fifo, .error = "not a regular file"},
      {.name = "a device", .folder = device, .error = "not a regular file"},
  };
  for (const Case& c : cases) {
    const auto manifest = load_register_manifest(c.folder);
    ASSERT_FALSE(manifest.has_value()) << c.name;
    // For a "..." case, the expected text minus its three dots must start the error. For example,
    // "failed to parse <path>: " must be followed by the parser's own message.
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(manifest.error().starts_with(c.error.substr(0, c.error.size() - 3)))
          << c.name << ": " << manifest.error();
      // Since c.error.size() still counts the three dots, the real error must carry at least four
      // characters after the prefix.
      EXPECT_GT(manifest.error().size(), c.error.size()) << c.name << ": the reader's own text";
    } else {
      EXPECT_EQ(manifest.error(), c.error) << c.name;
    }
  }
}

TEST(LoadRegisterManifest, AnUnreadableFileGivesTheSystemsText) {
  // Permission bits do not stop root, so the read would succeed and the case would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  const auto file = dir.write("vesk.toml", "hardware = 1\n");
  // Removing every permission bit leaves the file findable, so only the read step fails and its
  // system error text is returned unchanged.
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const auto manifest = load_register_manifest(dir.path());
  ASSERT_FALSE(manifest.has_value());
  EXPECT_EQ(manifest.error(), "Permission denied");
}

TEST(LoadRegisterManifest, AHugeFileIsReadWhole) {
  TempDir dir;
  std::string text;
  // Each entry carries a 200-character comment, so 20000 of them make several megabytes. The last
  // name, R19999, shows the whole file was parsed in order.
  for (int i = 0; i < 20000; ++i) {
    text += "# " + std::string(200, 'x') + "\n[[hardware.registers]]\nname = \"R" + std::to_string(i) +
            "\"\nbase = " + std::to_string(i * 4) + "\nsize = 4\n";
  }
  dir.write("vesk.toml", text);
  const auto manifest = load_register_manifest(dir.path());
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  ASSERT_EQ(manifest->registers.size(), 20000u);
  EXPECT_EQ(manifest->registers.back().name, "R19999");
}

TEST(FindManifestFile, NearestEntryAtOrAboveTheStart) {
  TempDir dir;
  // outer sits at the temp root and inner at a/b, while a/c/d has no manifest and e/vesk.toml is a
  // folder.
  const auto outer = dir.write("vesk.toml", "");
  const auto inner = dir.write("a/b/vesk.toml", "");
  const auto source = dir.write("a/b/main.vesk", "");
  dir.folder("a/c/d");
  dir.folder("e/vesk.toml");

  struct Case {
    std::string_view name;
    std::filesystem::path start;
    std::filesystem::path found;
  };
  // A missing start is not checked on disk: a/x/y.vesk tries a/x, then a, then the root, and finds
  // outer. A folder named vesk.toml is found because the search checks only that the entry exists,
  // leaving the loader to report "Is a directory".
  const Case cases[] = {
      {.name = "a regular file starts at its folder", .start = source, .found = inner},
      {.name = "a project file finds itself", .start = inner, .found = inner},
      {.name = "a folder starts at itself", .start = dir.path() / "a/b", .found = inner},
      {.name = "upwards past folders without one", .start = dir.path() / "a/c/d", .found = outer},
      {.name = "a missing path is searched textually", .start = dir.path() / "a/x/y.vesk", .found = outer},
      {.name = "a folder named vesk.toml counts", .start = dir.path() / "e", .found = dir.path() / "e/vesk.toml"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_manifest_file(c.start), c.found) << c.name;
}

// The working folder, changed for one test and restored after it.
class InFolder {
 public:
  // The current folder is process-wide, so it is saved before the change and restored by the
  // destructor even when an assertion returns early.
  explicit InFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(FindManifestFile, TheDotStartLooksInTheWorkingFolderOnly) {
  TempDir dir;
  dir.write("vesk.toml", "");
  dir.folder("sub");
  {
    InFolder cwd(dir.path());
    // The result is built from the start text, so "." yields the relative "./vesk.toml", not an
    // absolute path.
    EXPECT_EQ(find_manifest_file("."), std::filesystem::path("./vesk.toml"));
  }
  {
    InFolder cwd(dir.path() / "sub");
    // "." has no textual parent, so the search stops there and misses the vesk.toml one folder up.
    EXPECT_EQ(find_manifest_file("."), std::nullopt);
    const auto manifest = load_register_manifest(".");
    ASSERT_TRUE(manifest.has_value());
    // With no file found, loading still succeeds but is_loaded is false. This is what tells it
    // apart from a found file with no registers.
    EXPECT_FALSE(is_loaded(*manifest));
  }
}

}  // namespace
}  // namespace vesk::iot
