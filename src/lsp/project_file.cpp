/*
 * Reads the `plugins` array of a vesk.toml through the TOML reader and maps each entry into a
 * PluginManifest, giving the first shape error as text in the style of a typed deserializer.
 * load_project_file ties the search for the nearest vesk.toml, the file read and that mapping
 * together, and drops any failure. select_plugin_set then checks the mapped entries for trust and
 * turns their names into one of three plugin sets. The quoting helpers exist only to print the
 * rejected name list in that error.
 */
#include "lsp/project_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include <toml++/toml.h>

#include "base/ascii.h"
#include "base/file.h"
#include "base/unicode.h"
#include "plugin-iot/toml_reader.h"

namespace vesk::lsp {

namespace {

using nexus::PluginCapability;

template <class T>
using Mapped = std::expected<T, std::string>;

// Gives the word used in "invalid type" messages; node_type::none and any type not listed fall
// through to "value".
std::string_view kind_of(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "table";
    case toml::node_type::array: return "array";
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::none: break;
  }
  return "value";
}

// Builds messages such as "invalid type: integer, expected a string".
std::unexpected<std::string> invalid_type(const toml::node& node, std::string_view expected) {
  return std::unexpected("invalid type: " + std::string(kind_of(node)) + ", expected " +
                         std::string(expected));
}

// The spelling of each variant is matched exactly and case-sensitively against the written name.
constexpr std::array<std::pair<std::string_view, PluginCapability>, 4> kCapabilities = {{
    {"AstExtension", PluginCapability::AstExtension},
    {"Z3Theories", PluginCapability::Z3Theories},
    {"LlvmIntrinsics", PluginCapability::LlvmIntrinsics},
    {"UiRuntime", PluginCapability::UiRuntime},
}};

// A linear scan over the four pairs; the error lists every accepted spelling, so it must change
// along with kCapabilities.
Mapped<PluginCapability> capability_named(std::string_view name) {
  for (const auto& [written, capability] : kCapabilities) {
    if (name == written) return capability;
  }
  return std::unexpected("unknown variant `" + std::string(name) +
                         "`, expected one of `AstExtension`, `Z3Theories`, `LlvmIntrinsics`, "
                         "`UiRuntime`");
}

// A capability is its name, or a table whose one key is the name and whose
// value is empty.
Mapped<PluginCapability> read_capability(const toml::node& node) {
  // The bare form `"Z3Theories"`; otherwise only a table such as `{ Z3Theories = {} }` is
  // accepted.
  if (const auto* name = node.as_string()) return capability_named(name->get());
  const toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(node, "enum PluginCapability");
  if (table->size() != 1) {
    return std::unexpected("wanted exactly 1 element, found " + std::to_string(table->size()) +
                           " elements");
  }
  // The iterator owns the pair it hands out, so it must outlive the names.
  const auto entry = table->cbegin();
  const toml::node& value = entry->second;
  // An unknown name is reported before the value is looked at, so `{ Foo = 1 }` gives the
  // unknown-variant error rather than the unit-variant one.
  auto capability = capability_named(entry->first.str());
  if (!capability) return capability;
  // An empty table or an empty array both count as a unit value; any other value, such as `{
  // UiRuntime = 0 }` or `{ UiRuntime = [1] }`, is rejected.
  const bool empty = (value.is_table() && value.as_table()->empty()) ||
                     (value.is_array() && value.as_array()->empty());
  if (!empty) return invalid_type(value, "unit variant");
  return capability;
}

Mapped<std::vector<PluginCapability>> read_capabilities(const toml::node& node) {
  const toml::array* list = node.as_array();
  if (list == nullptr) return invalid_type(node, "a sequence");
  std::vector<PluginCapability> out;
  out.reserve(list->size());
  // Stops at the first bad item and reports only that one; duplicates are kept in the order they
  // are written.
  for (const toml::node& item : *list) {
    auto capability = read_capability(item);
    if (!capability) return std::unexpected(std::move(capability.error()));
    out.push_back(*capability);
  }
  return out;
}

Mapped<std::string> read_name(const toml::node& node) {
  if (const auto* name = node.as_string()) return name->get();
  return invalid_type(node, "a string");
}

Mapped<bool> read_trusted(const toml::node& node) {
  if (const auto* flag = node.as_boolean()) return flag->get();
  return invalid_type(node, "a boolean");
}

// An entry as a table (`name`, `capabilities`, `trusted`; other keys
// ignored) or as an array holding the same three values in that order.
Mapped<PluginManifest> read_entry(const toml::node& node) {
  // Fields with no key keep the defaults of PluginManifest, so `capabilities` and `trusted` are
  // optional in both shapes, while `name` is required.
  PluginManifest entry;
  const toml::node* name = nullptr;
  const toml::node* capabilities = nullptr;
  const toml::node* trusted = nullptr;
  if (const toml::table* table = node.as_table()) {
    name = table->get("name");
    if (name == nullptr) return std::unexpected(std::string("missing field `name`"));
    capabilities = table->get("capabilities");
    trusted = table->get("trusted");
  } else if (const toml::array* values = node.as_array()) {
    // A non-empty array always has element 0; elements 1 and 2 are null when the array is shorter,
    // and elements past index 2 are ignored.
    if (values->empty()) {
      return std::unexpected(
          std::string("invalid length 0, expected struct PluginManifest with 3 elements"));
    }
    name = values->get(0);
    capabilities = values->get(1);
    trusted = values->get(2);
  } else {
    return invalid_type(node, "struct PluginManifest");
  }

  // Fields are checked in the order name, capabilities, trusted, so when several are wrong the
  // error is about the earliest of them.
  auto read = read_name(*name);
  if (!read) return std::unexpected(std::move(read.error()));
  entry.name = std::move(*read);
  if (capabilities != nullptr) {
    auto list = read_capabilities(*capabilities);
    if (!list) return std::unexpected(std::move(list.error()));
    entry.capabilities = std::move(*list);
  }
  if (trusted != nullptr) {
    auto flag = read_trusted(*trusted);
    if (!flag) return std::unexpected(std::move(flag.error()));
    entry.trusted = *flag;
  }
  return entry;
}

// The ranges are inclusive at both ends, and the list is only borrowed for the length of the call.
bool in_ranges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  return std::ranges::any_of(ranges, [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Characters shown escaped in a name list: controls, format characters,
// separators other than the plain space, private use and noncharacters.
bool is_printable(char32_t c) {
  // The plain space is tested before the whitespace check, because it would otherwise be escaped
  // like the other separators.
  if (c == U' ') return true;
  if (is_unicode_whitespace(c)) return false;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  // Masking the low bits catches the last two code points of every plane, for example 0x1FFFF &
  // 0xFFFE = 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  return !in_ranges(c, {{0x00AD, 0x00AD},     {0x0600, 0x0605},   {0x061C, 0x061C},
                        {0x06DD, 0x06DD},     {0x070F, 0x070F},   {0x0890, 0x0891},
                        {0x08E2, 0x08E2},     {0x180E, 0x180E},   {0x200B, 0x200F},
                        {0x202A, 0x202E},     {0x2060, 0x2064},   {0x2066, 0x206F},
                        {0xFEFF, 0xFEFF},     {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
                        {0x110CD, 0x110CD},   {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
                        {0x1D173, 0x1D17A},   {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
                        {0xE000, 0xF8FF},     {0xF0000, 0x10FFFF}});
}

// A name between double quotes with the escapes of the debugging form.
void append_quoted(std::string& out, std::string_view name) {
  out += '"';
  std::size_t pos = 0;
  while (pos < name.size()) {
    // Decodes one scalar starting at pos; when decoding fails, that one byte is stepped over and
    // printed as its own value.
    const auto scalar = decode_utf8(name, pos);
    // Names come from TOML strings and are valid UTF-8; a stray byte is
    // shown by its value rather than trusted.
    const char32_t c = scalar ? scalar->value : static_cast<unsigned char>(name[pos]);
    const std::size_t length = scalar ? scalar->length : 1;
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      default:
        // A byte that did not decode is always escaped, even when its value would be printable.
        if (scalar && is_printable(c)) {
          out.append(name.substr(pos, length));
        } else {
          char buf[8];
          const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
          out += "\\u{";
          out.append(buf, end);
          out += '}';
        }
    }
    pos += length;
  }
  out += '"';
}

// ["a", "b"]
std::string debug_list(const std::vector<std::string>& names) {
  // For example, the names a and b"c give ["a", "b\"c"].
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, names[i]);
  }
  out += ']';
  return out;
}

}  // namespace

std::optional<std::filesystem::path> find_project_file(const std::filesystem::path& document_path) {
  std::error_code ec;
  std::filesystem::path folder = document_path;
  // A folder or a path that does not exist is searched from itself; errors from the filesystem are
  // kept in ec and count as "not a file".
  if (std::filesystem::is_regular_file(document_path, ec)) folder = document_path.parent_path();
  for (;;) {
    // For /a/b/doc.vsk this tests /a/b/vesk.toml, then /a/vesk.toml, then /vesk.toml, then stops
    // at the root.
    std::filesystem::path candidate = folder / "vesk.toml";
    if (std::filesystem::exists(candidate, ec)) return candidate;
    // A relative path climbs until it is empty, after testing a bare "vesk.toml" against the
    // current directory; an error from exists counts as absent.
    if (folder.empty() || folder == folder.root_path()) return std::nullopt;
    folder = folder.parent_path();
  }
}

ProjectFile load_project_file(const std::optional<std::filesystem::path>& document_path) {
  ProjectFile project;
  if (!document_path) return project;
  project.path = find_project_file(*document_path);
  // Once a file is found, path stays set even when the steps below fail, so the caller can tell
  // "found but unusable" apart from "none".
  if (!project.path) return project;
  const std::expected<std::string, std::string> text = read_utf8_file(*project.path);
  if (!text) return project;
  // A mapping error is dropped here, which leaves plugins empty.
  if (auto mapped = read_vesk_toml(*text)) project.plugins = std::move(mapped->plugins);
  return project;
}

std::expected<VeskToml, std::string> read_vesk_toml(std::string_view text) {
  std::expected<toml::table, std::string> parsed = iot::read_toml(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const toml::table& root = *parsed;
  VeskToml project;
  const toml::node* plugins = root.get("plugins");
  // A file without a `plugins` key maps to no entries and is not an error.
  if (plugins == nullptr) return project;
  const toml::array* entries = plugins->as_array();
  if (entries == nullptr) return invalid_type(*plugins, "a sequence");
  project.plugins.reserve(entries->size());
  // The first entry that fails aborts the whole mapping, so a file never maps to only part of its
  // entries.
  for (const toml::node& node : *entries) {
    auto entry = read_entry(node);
    if (!entry) return std::unexpected(std::move(entry.error()));
    project.plugins.push_back(std::move(*entry));
  }
  return project;
}

std::expected<PluginSelection, VerifyError> select_plugin_set(
    std::span<const PluginManifest> entries) {
  // Trust is checked over all entries before any names are compared, and the error names the first
  // untrusted entry in file order.
  for (const PluginManifest& entry : entries) {
    if (!entry.trusted) {
      return std::unexpected(verify::plain_error(
          "Nexus plugin '" + entry.name +
              "' is not trusted. Set `trusted = true` in vesk.toml to enable it.",
          Span{0, 0}));
    }
  }
  std::vector<std::string> names;
  names.reserve(entries.size());
  // Lower-casing is ASCII-only and is followed by sort and unique, so entries that differ only in
  // ASCII case, or that repeat, count as one name.
  for (const PluginManifest& entry : entries) names.push_back(ascii_lowercase(entry.name));
  // std::string orders by unsigned bytes, as UTF-8 text sorts.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());

  // No entries at all select both built-ins, just like naming both.
  if (names.empty()) return PluginSelection::HardwareAndModel;
  if (names.size() == 1 && names[0] == nexus::kIotPluginName) return PluginSelection::Hardware;
  if (names.size() == 1 && names[0] == nexus::kAiPluginName) return PluginSelection::Model;
  // Sorting puts the names in a fixed order, so this test depends on kAiPluginName sorting before
  // kIotPluginName.
  if (names.size() == 2 && names[0] == nexus::kAiPluginName && names[1] == nexus::kIotPluginName) {
    return PluginSelection::HardwareAndModel;
  }
  // Any other set, including an unknown name or three or more distinct names, is shown in its
  // lower-cased, sorted and de-duplicated form.
  return std::unexpected(verify::plain_error("unsupported Nexus plugin set: " + debug_list(names) +
                                                 ". Supported built-ins: ['vesk-iot', 'vesk-ai']",
                                             Span{0, 0}));
}

}  // namespace vesk::lsp
