/*
 * Finds and reads the register manifest. The search climbs from a start path until an entry named
 * vesk.toml exists. The file is read as UTF-8, parsed with the depth-checked TOML reader, and its
 * `hardware.registers` value, either an array of tables or one table, becomes the register list.
 * Each entry that lacks a field or holds an unusable number is dropped without an error.
 */
#include "plugin-iot/manifest.h"

#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/unicode.h"
#include "plugin-iot/toml_reader.h"

namespace vesk::iot {

namespace {

// Decimal digits count for both radixes; letters count only for 16.
bool is_digit_of(char c, int radix) {
  if (c >= '0' && c <= '9') return true;
  return radix == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Unsigned digits of one radix after an optional '+'; at least one digit,
// nothing else, and the value must fit in 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits, int radix) {
  // "+42" gives 42. A '-' is left in place and fails the digit check below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    // Any character outside the radix fails here, for example "1_000" or a second '+'.
    if (!is_digit_of(c, radix)) return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  // A value past 64 bits is out of range, so "18446744073709551616" gives none.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The path as the platform usually prints it, for error texts.
std::string display(const std::filesystem::path& path) { return path.string(); }

// No parent for the root or an empty path; "a/b" -> "a" -> "" (the working folder).
std::optional<std::filesystem::path> textual_parent(const std::filesystem::path& dir) {
  // parent_path of "/" is "/" itself, so without this test the climb would never end.
  if (dir.empty() || dir == dir.root_path()) return std::nullopt;
  return dir.parent_path();
}

}  // namespace

bool is_loaded(const RegisterManifest& manifest) {
  // A file found with no registers still counts as loaded, so it is not searched for again by each
  // hw.open.
  return manifest.source_path.has_value() || !manifest.registers.empty();
}

std::optional<std::filesystem::path> find_manifest_file(const std::filesystem::path& start) {
  std::error_code ec;
  std::filesystem::path dir = start;
  // The error_code overloads turn a failed lookup into "not a file" or "not there" instead of
  // throwing.
  if (std::filesystem::is_regular_file(start, ec)) {
    dir = start.parent_path();
    // A bare file name such as "main.vk" has an empty parent, so the search starts in the working
    // folder. A relative start climbs only as far as its text allows.
    if (dir.empty()) dir = ".";
  }
  for (;;) {
    std::filesystem::path candidate = dir / "vesk.toml";
    if (std::filesystem::exists(candidate, ec)) return candidate;
    auto parent = textual_parent(dir);
    if (!parent) return std::nullopt;
    dir = std::move(*parent);
  }
}

std::expected<RegisterManifest, std::string> load_register_manifest(
    const std::filesystem::path& start) {
  const std::optional<std::filesystem::path> file = find_manifest_file(start);
  // With no source_path and no registers, is_loaded stays false.
  if (!file) return RegisterManifest{};

  const std::expected<std::string, std::string> text = read_utf8_file(*file);
  if (!text) return std::unexpected(text.error());

  std::expected<toml::table, std::string> parsed = read_toml(*text);
  if (!parsed) return std::unexpected("failed to parse " + display(*file) + ": " + parsed.error());
  const toml::table& root = *parsed;

  RegisterManifest manifest{.registers = {}, .source_path = *file};
  const toml::table* hardware = root.get_as<toml::table>("hardware");
  const toml::node* registers = hardware ? hardware->get("registers") : nullptr;
  // A file without `hardware.registers` is a loaded manifest with no registers.
  if (registers == nullptr) return manifest;
  if (const toml::array* list = registers->as_array()) {
    for (const toml::node& entry : *list) {
      if (auto reg = read_register(entry)) manifest.registers.push_back(std::move(*reg));
    }
  } else if (registers->is_table()) {
    if (auto reg = read_register(*registers)) manifest.registers.push_back(std::move(*reg));
  }
  return manifest;
}

std::optional<Register> read_register(const toml::node& value) {
  const toml::table* table = value.as_table();
  if (table == nullptr) return std::nullopt;
  const toml::value<std::string>* name = table->get_as<std::string>("name");
  const toml::node* base = table->get("base");
  const toml::node* size = table->get("size");
  if (name == nullptr || base == nullptr || size == nullptr) return std::nullopt;
  const std::optional<std::uint64_t> base_value = read_manifest_int(*base);
  const std::optional<std::uint64_t> size_value = read_manifest_int(*size);
  if (!base_value || !size_value) return std::nullopt;

  Register reg{.mask = std::nullopt, .name = name->get(), .base = *base_value, .size = *size_value};
  // A present but unusable mask reads as none, and writes to that register are then not checked
  // against a mask.
  if (const toml::node* mask = table->get("mask")) reg.mask = read_manifest_int(*mask);
  return reg;
}

std::optional<std::uint64_t> read_manifest_int(const toml::node& value) {
  if (const toml::value<std::int64_t>* integer = value.as_integer()) {
    if (integer->get() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(integer->get());
  }
  const toml::value<std::string>* string = value.as_string();
  if (string == nullptr) return std::nullopt;
  const std::string_view text = trim_unicode_whitespace(string->get());
  // Only a lowercase "0x" marks hex; "0X10" goes to the decimal parse and fails, and "0x" alone
  // has no digits and gives none.
  if (text.size() > 1 && text.starts_with("0x")) return parse_unsigned(text.substr(2), 16);
  return parse_unsigned(text, 10);
}

}  // namespace vesk::iot
