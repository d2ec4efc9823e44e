// The project file: its `plugins` entries as the file writes them, where it
// is found for a document, and which plugin set the entries select.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/project_file.h"
#include "support/temp_dir.h"

namespace vesk::lsp {
namespace {

using nexus::PluginCapability;
using vesk::testing::TempDir;
using namespace std::string_view_literals;

// Renders entries as one string of name, capability enum values and trust, in list order, so a
// whole list compares with one EXPECT_EQ and a mismatch prints readably.
std::string show(const std::vector<PluginManifest>& entries) {
  std::string out;
  for (const PluginManifest& e : entries) {
    out += "{" + e.name + " caps:";
    for (PluginCapability c : e.capabilities) out += std::to_string(static_cast<int>(c));
    out += e.trusted ? " trusted}" : " untrusted}";
  }
  return out;
}

// Builds an entry in field order name, capabilities, trusted, with no capabilities by default.
PluginManifest entry(std::string name, bool trusted, std::vector<PluginCapability> caps = {}) {
  return {.name = std::move(name), .capabilities = std::move(caps), .trusted = trusted};
}

// read_vesk_toml keeps the plugins list and ignores other keys and sections; entries may be
// tables, inline tables or arrays. Array entries are positional as [name, capabilities, trusted]:
// missing tail items take defaults and items past the third are dropped. A capability is a bare
// name or a one-key table with an empty value. Keys match case exactly, so "Trusted" is ignored
// and trust stays false. Names keep their spaces and tabs.
TEST(ReadVeskToml, EntriesAsTheFileWritesThem) {
  using enum PluginCapability;
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<PluginManifest> plugins;
  };
  // An empty file and "plugins = []" both read as no plugins, not as an error.
  const Case cases[] = {
      {.name = "empty file", .text = "", .plugins = {}},
      {.name = "empty plugins", .text = "plugins = []", .plugins = {}},
      {.name = "array of tables, other keys ignored",
       .text = R"(
title = "demo"
[[plugins]]
name = "vesk-iot"
trusted = true
capabilities = ["Z3Theories", "AstExtension"]
version = 2

[[plugins]]
name = "Vesk-AI"

[hardware]
registers = []
)",
       .plugins = {entry("vesk-iot", true, {Z3Theories, AstExtension}), entry("Vesk-AI", false)}},
      {.name = "inline tables",
       .text = R"(plugins = [{ name = "a", trusted = false }, { name = "b", capabilities = ["UiRuntime", "LlvmIntrinsics"] }])",
       .plugins = {entry("a", false), entry("b", false, {UiRuntime, LlvmIntrinsics})}},
      {.name = "a capability in table form",
       .text = R"(plugins = [{ name = "a", capabilities = [{ UiRuntime = {} }, { Z3Theories = [] }] }])",
       .plugins = {entry("a", false, {UiRuntime, Z3Theories})}},
      {.name = "array-form entries",
       .text = R"(plugins = [["a"], ["b", ["UiRuntime"]], ["c", [], true], ["d", [], true, "ignored", 5]])",
       .plugins = {entry("a", false), entry("b", false, {UiRuntime}), entry("c", true), entry("d", true)}},
      {.name = "keys are matched exactly",
       .text = "[[plugins]]\nname = \"a\"\nTrusted = true\nCapabilities = 5\n",
       .plugins = {entry("a", false)}},
      {.name = "names kept as written",
       .text = "[[plugins]]\nname = \"  VESK-iot\\t\"\ntrusted = true\n",
       .plugins = {entry("  VESK-iot\t", true)}},
  };
  for (const Case& c : cases) {
    const auto read = read_vesk_toml(c.text);
    // GoogleTest evaluates the streamed message only when the assertion fails, so read.error() is
    // read only on a failed read.
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
    EXPECT_EQ(show(read->plugins), show(c.plugins)) << c.name;
  }
}

// Any one fault fails the whole file, even one coming after a good entry; the error text is
// compared only where a case gives it.
TEST(ReadVeskToml, FilesThatCannotBeMapped) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view error = "";  // checked when given
  };
  // Example: the empty array entry fails with a length message naming 3 elements, the count of the
  // positional fields name, capabilities and trusted.
  const Case cases[] = {
      {.name = "syntax error", .text = "[[plugins]\n"},
      {.name = "a key given twice", .text = "[[plugins]]\nname = \"a\"\nname = \"b\"\n"},
      {.name = "plugins a table", .text = "[plugins]\nname = \"a\"\n",
       .error = "invalid type: table, expected a sequence"},
      {.name = "plugins a string", .text = "plugins = \"vesk-iot\"\n"},
      {.name = "an entry that is a string", .text = "plugins = [\"vesk-iot\"]\n",
       .error = "invalid type: string, expected struct PluginManifest"},
      {.name = "missing name", .text = "[[plugins]]\ntrusted = true\n", .error = "missing field `name`"},
      {.name = "name written Name", .text = "[[plugins]]\nName = \"a\"\n"},
      {.name = "name not a string", .text = "[[plugins]]\nname = 1\n"},
      {.name = "trusted as a string", .text = "[[plugins]]\nname = \"a\"\ntrusted = \"true\"\n",
       .error = "invalid type: string, expected a boolean"},
      {.name = "capabilities not an array", .text = "[[plugins]]\nname = \"a\"\ncapabilities = \"UiRuntime\"\n"},
      {.name = "unknown capability", .text = "[[plugins]]\nname = \"a\"\ncapabilities = [\"Network\"]\n",
       .error = "unknown variant `Network`, expected one of `AstExtension`, `Z3Theories`, "
                "`LlvmIntrinsics`, `UiRuntime`"},
      {.name = "capability in lower case", .text = "[[plugins]]\nname = \"a\"\ncapabilities = [\"uiruntime\"]\n"},
      {.name = "capability in snake case", .text = "[[plugins]]\nname = \"a\"\ncapabilities = [\"ui_runtime\"]\n"},
      {.name = "capability table with a value",
       .text = "[[plugins]]\nname = \"a\"\ncapabilities = [{ UiRuntime = 1 }]\n"},
      {.name = "capability table not empty inside",
       .text = "[[plugins]]\nname = \"a\"\ncapabilities = [{ UiRuntime = [1] }]\n"},
      {.name = "capability table with two keys",
       .text = "[[plugins]]\nname = \"a\"\ncapabilities = [{ UiRuntime = {}, Z3Theories = {} }]\n"},
      {.name = "capability table without keys", .text = "[[plugins]]\nname = \"a\"\ncapabilities = [{}]\n"},
      {.name = "capability a number", .text = "[[plugins]]\nname = \"a\"\ncapabilities = [3]\n"},
      {.name = "an empty array entry", .text = "plugins = [[]]\n",
       .error = "invalid length 0, expected struct PluginManifest with 3 elements"},
      {.name = "array entry with a number for a name", .text = "plugins = [[1]]\n"},
      {.name = "array entry with a bad trusted", .text = "plugins = [[\"a\", [], 1]]\n"},
      {.name = "a bad entry after a good one",
       .text = "[[plugins]]\nname = \"a\"\ntrusted = true\n[[plugins]]\ntrusted = true\n"},
  };
  for (const Case& c : cases) {
    const auto read = read_vesk_toml(c.text);
    // Likewise, read->plugins is touched only when read holds a value, which is the failing case
    // here.
    ASSERT_FALSE(read.has_value()) << c.name << ": " << show(read->plugins);
    EXPECT_FALSE(read.error().empty()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

// select_plugin_set checks trust first and names the first untrusted entry, even when the set
// would also be unsupported. It then lower-cases names in ASCII only, drops duplicates and sorts
// them by bytes. The set {vesk-iot} selects Hardware, {vesk-ai} selects Model, and both or none
// select HardwareAndModel. Any other set is an error listing the normalised names with debug-style
// escapes.
TEST(SelectPluginSet, TrustFirstThenTheNormalisedNames) {
  const std::string kUnsupported = "unsupported Nexus plugin set: ";
  const std::string kSupported = ". Supported built-ins: ['vesk-iot', 'vesk-ai']";
  struct Case {
    std::string_view name;
    std::vector<PluginManifest> entries;
    std::optional<PluginSelection> selection = std::nullopt;
    std::string error = "";
  };
  // Worked example: "VESK-IOT", "vesk-iot" and "Vesk-IoT" all lower-case to "vesk-iot", leaving
  // one name after deduplication, hence Hardware. In the non-ASCII case "Z" becomes "z" and sorts
  // first, since every ASCII byte lies below the first byte of the other name, which stays as
  // written.
  const Case cases[] = {
      {.name = "no entries", .entries = {}, .selection = PluginSelection::HardwareAndModel},
      {.name = "hardware", .entries = {entry("vesk-iot", true)}, .selection = PluginSelection::Hardware},
      {.name = "model", .entries = {entry("vesk-ai", true)}, .selection = PluginSelection::Model},
      {.name = "pair", .entries = {entry("vesk-iot", true), entry("vesk-ai", true)},
       .selection = PluginSelection::HardwareAndModel},
      {.name = "pair reversed", .entries = {entry("vesk-ai", true), entry("vesk-iot", true)},
       .selection = PluginSelection::HardwareAndModel},
      {.name = "upper case and a duplicate",
       .entries = {entry("VESK-IOT", true), entry("vesk-iot", true), entry("Vesk-IoT", true)},
       .selection = PluginSelection::Hardware},
      {.name = "capabilities play no part",
       .entries = {entry("vesk-ai", true, {PluginCapability::UiRuntime})},
       .selection = PluginSelection::Model},
      {.name = "untrusted", .entries = {entry("VESK-iot", false)},
       .error = "Nexus plugin 'VESK-iot' is not trusted. Set `trusted = true` in vesk.toml to enable it."},
      {.name = "the first untrusted entry is named",
       .entries = {entry("vesk-iot", true), entry("foo", false), entry("vesk-ai", false)},
       .error = "Nexus plugin 'foo' is not trusted. Set `trusted = true` in vesk.toml to enable it."},
      {.name = "an untrusted entry wins over an unsupported set",
       .entries = {entry("bar", true), entry("vesk-ai", false)},
       .error = "Nexus plugin 'vesk-ai' is not trusted. Set `trusted = true` in vesk.toml to enable it."},
      {.name = "sorted by bytes",
       .entries = {entry("vesk-iot", true), entry("foo", true), entry("vesk-ai", true)},
       .error = kUnsupported + R"(["foo", "vesk-ai", "vesk-iot"])" + kSupported},
      {.name = "a prefix sorts first",
       .entries = {entry("vesk-iot2", true), entry("vesk-iot", true)},
       .error = kUnsupported + R"(["vesk-iot", "vesk-iot2"])" + kSupported},
      {.name = "non-ASCII sorts after ASCII and is not lower-cased",
       .entries = {entry("\xC3\x89", true), entry("Z", true)},
       .error = kUnsupported + "[\"z\", \"\xC3\x89\"]" + kSupported},
      {.name = "a trailing blank is kept",
       .entries = {entry("vesk-iot ", true)},
       .error = kUnsupported + R"(["vesk-iot "])" + kSupported},
      {.name = "escapes of the debugging form",
       .entries = {entry(std::string("q\"b\\n\nt\tr\r0\0e\x1b" "d\x7f"sv), true)},
       .error = kUnsupported + R"(["q\"b\\n\nt\tr\r0\0e\u{1b}d\u{7f}"])" + kSupported},
      {.name = "invisible characters are escaped, printable ones kept",
       .entries = {entry("a\u00A0b\u200Bc\u00E9\U0001F600", true)},
       .error = kUnsupported + "[\"a\\u{a0}b\\u{200b}c\u00E9\U0001F600\"]" + kSupported},
      {.name = "an empty name", .entries = {entry("", true)}, .error = kUnsupported + R"([""])" + kSupported},
  };
  for (const Case& c : cases) {
    // Errors come back in the verification-error shape: a span of 0,0 and no model text or
    // counterexample. The render tests show such an error as a range at the document's start.
    const auto selected = select_plugin_set(c.entries);
    if (c.selection) {
      ASSERT_TRUE(selected.has_value()) << c.name << ": " << selected.error().message;
      EXPECT_EQ(*selected, *c.selection) << c.name;
      continue;
    }
    ASSERT_FALSE(selected.has_value()) << c.name;
    EXPECT_EQ(selected.error().message, c.error) << c.name;
    EXPECT_EQ(selected.error().span, (Span{0, 0})) << c.name;
    EXPECT_FALSE(selected.error().model_text.has_value()) << c.name;
    EXPECT_FALSE(selected.error().counterexample.has_value()) << c.name;
  }
}

// load_project_file searches from the document's folder, or from a folder path itself, up through
// its parents. The nearest vesk.toml wins even when it is a folder, cannot be mapped or is not
// UTF-8; its path is then still reported, with no plugins. No document gives neither path nor
// plugins.
TEST(ProjectFile, FoundUpwardsFromTheDocument) {
  TempDir dir;
  const auto outer = dir.write("vesk.toml", "[[plugins]]\nname = \"vesk-ai\"\ntrusted = true\n");
  const auto inner = dir.write("app/vesk.toml", "[[plugins]]\nname = \"vesk-iot\"\ntrusted = true\n");
  const auto in_app = dir.write("app/src/main.vesk", "");
  const auto beside_outer = dir.write("lib/util.vesk", "");
  // A folder named vesk.toml still stops the upward search.
  const auto folder_toml = dir.folder("blocked/vesk.toml");
  const auto blocked = dir.write("blocked/main.vesk", "");
  // This file writes trusted as a string, which read_vesk_toml rejects, so it is found but maps to
  // no plugins.
  dir.write("bad/vesk.toml", "[[plugins]]\nname = \"vesk-iot\"\ntrusted = \"true\"\n");
  const auto bad = dir.write("bad/main.vesk", "");
  const auto not_utf8 = dir.write("latin1/vesk.toml", "[[plugins]]\nname = \"caf\xe9\"\n");
  dir.write("latin1/main.vesk", "");

  struct Case {
    std::string_view name;
    std::optional<std::filesystem::path> document;
    std::optional<std::filesystem::path> path;
    std::vector<std::string> plugins;
  };
  // A document that does not exist yet is searched from its parent folder, app, and so it finds
  // app/vesk.toml.
  const Case cases[] = {
      {.name = "no document path", .document = std::nullopt, .path = std::nullopt, .plugins = {}},
      {.name = "the nearest file hides the one above", .document = in_app, .path = inner, .plugins = {"vesk-iot"}},
      {.name = "a file further up", .document = beside_outer, .path = outer, .plugins = {"vesk-ai"}},
      {.name = "a document that does not exist yet", .document = dir.path() / "app/new.vesk",
       .path = inner, .plugins = {"vesk-iot"}},
      {.name = "a folder is searched from itself", .document = dir.path() / "app", .path = inner,
       .plugins = {"vesk-iot"}},
      {.name = "a vesk.toml folder stops the search", .document = blocked, .path = folder_toml, .plugins = {}},
      {.name = "an unmappable file", .document = bad, .path = bad.parent_path() / "vesk.toml", .plugins = {}},
      {.name = "a file that is not UTF-8", .document = dir.path() / "latin1/main.vesk", .path = not_utf8,
       .plugins = {}},
  };
  for (const Case& c : cases) {
    // Each case loads on its own, and only plugin names are compared, in file order.
    const ProjectFile project = load_project_file(c.document);
    EXPECT_EQ(project.path, c.path) << c.name;
    std::vector<std::string> names;
    for (const PluginManifest& m : project.plugins) names.push_back(m.name);
    EXPECT_EQ(names, c.plugins) << c.name;
  }
}

// Opening a FIFO for reading blocks until a writer appears. The file must still be found and
// reported with no plugins, without that wait.
TEST(ProjectFile, AFifoIsNotWaitedFor) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "vesk.toml").c_str(), 0600), 0);
  const auto document = dir.write("main.vesk", "");
  const ProjectFile project = load_project_file(document);
  EXPECT_EQ(project.path, dir.path() / "vesk.toml");
  EXPECT_TRUE(project.plugins.empty());
}

}  // namespace
}  // namespace vesk::lsp
