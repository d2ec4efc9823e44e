/*
 * Builds the text the analysis reads: finds the `import vesk::name` lines in a source, locates a
 * standard-library folder and appends each named module's file after a header. stdlib_root chooses
 * a root from VESK_HOME when that path exists, and otherwise from where the running executable
 * sits; stdlib_dir looks for std or sdk/std under it; inject_imports reads the modules in name
 * order. The source comes back unchanged when there is no root, no folder or no import; a module
 * that exists but cannot be read or is not UTF-8 becomes the error.
 */
#include "lex/stdlib.h"

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>
#include <system_error>

#include "base/ascii.h"
#include "base/file.h"
#include "base/unicode.h"

namespace vesk::lex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImportPrefix = "import ";
constexpr std::string_view kVeskPrefix = "vesk::";
constexpr std::string_view kInjectedHeader = "# --- VeskSDK stdlib (auto-injected) ---";

// The directory holding `p`; none for a root or an empty path, which have none.
std::optional<fs::path> parent_of(const fs::path& p) {
  // "/" and "" have no relative part, so parent_path would give back the path itself or nothing
  // useful.
  if (p.relative_path().empty()) return std::nullopt;
  return p.parent_path();
}

// Whether the path's metadata can be read (symbolic links followed).
bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_module_name(std::string_view name) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !digit(c)) return false;
  }
  return true;
}

// The module an import line names, or none when the line is not one.
std::optional<std::string_view> imported_module(std::string_view line) {
  // Drops any "#" comment and trims first, so "  import vesk::math # x" yields "math"; repeated
  // prefixes collapse, so "import import vesk::io" yields "io".
  line = trim_unicode_whitespace(line.substr(0, line.find('#')));
  if (!line.starts_with(kImportPrefix)) return std::nullopt;
  while (line.starts_with(kImportPrefix)) line.remove_prefix(kImportPrefix.size());
  line = trim_unicode_whitespace(line);
  if (!line.starts_with(kVeskPrefix)) return std::nullopt;
  const std::string_view name = trim_unicode_whitespace(line.substr(kVeskPrefix.size()));
  if (!is_module_name(name)) return std::nullopt;
  return name;
}

// Module names in byte order, each once.
std::set<std::string> imported_modules(std::string_view text) {
  std::set<std::string> names;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Without a line feed the rest of the text is consumed, which ends the loop; a trailing "\r"
    // is removed only from lines that a line feed ends.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (const auto name = imported_module(line)) names.emplace(*name);
  }
  return names;
}

// Reads a module file whole and checks that it is UTF-8; only a regular file
// is read, so a file swapped for a pipe cannot stall the analysis.
std::expected<std::string, StdlibReadError> read_module(const fs::path& path) {
  auto contents = read_regular_file(path);
  if (!contents) return std::unexpected(StdlibReadError{path, std::move(contents.error())});
  if (const auto bad = find_invalid_utf8(*contents)) {
    return std::unexpected(StdlibReadError{
        path, "not valid UTF-8 (byte " + std::to_string(*bad) + ")"});
  }
  return std::move(*contents);
}

std::optional<fs::path> current_executable() {
  std::error_code ec;
  // This link exists only on Linux; elsewhere, or when it cannot be read, there is no executable
  // and the root then depends on VESK_HOME alone.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

}  // namespace

std::string StdlibReadError::display() const {
  return "cannot read standard-library module '" + path.string() + "': " + reason;
}

std::ostream& operator<<(std::ostream& os, const StdlibReadError& e) { return os << e.display(); }

std::expected<std::string, StdlibReadError> inject_stdlib(std::string_view text) {
  const auto root = stdlib_root();
  if (!root) return std::string(text);
  return inject_imports(text, *root);
}

std::optional<fs::path> stdlib_root() {
  const char* home = std::getenv("VESK_HOME");
  return stdlib_root(home ? std::optional<std::string_view>(home) : std::nullopt,
                     current_executable());
}

std::optional<fs::path> stdlib_root(std::optional<std::string_view> vesk_home,
                                    const std::optional<fs::path>& executable) {
  // A value that is not valid Unicode counts as unset.
  if (vesk_home && is_valid_utf8(*vesk_home)) {
    fs::path home(*vesk_home);
    // A VESK_HOME that names no existing path is ignored in favour of the executable's location.
    if (path_exists(home)) return home;
  }

  if (!executable) return std::nullopt;
  const auto dir = parent_of(*executable);
  if (!dir) return std::nullopt;

  const std::string name = dir->filename().native();
  // For /opt/vesk/bin/vesk the root is /opt/vesk, if that path exists; otherwise the code falls
  // through and the bin folder itself is returned.
  if (equals_ignoring_ascii_case(name, "bin")) {
    if (const auto parent = parent_of(*dir); parent && path_exists(*parent)) return parent;
  }
  // A build tree layout: /w/proj/target/release/vesk gives /w/proj; a release or debug folder not
  // inside target gives that folder.
  if (equals_ignoring_ascii_case(name, "release") || equals_ignoring_ascii_case(name, "debug")) {
    if (const auto target = parent_of(*dir);
        target && equals_ignoring_ascii_case(target->filename().native(), "target")) {
      if (const auto above = parent_of(*target)) return above;
    }
  }
  return dir;
}

std::optional<fs::path> stdlib_dir(const fs::path& root) {
  // The first existing directory wins, so root/std is preferred over root/sdk/std.
  for (fs::path candidate : {root / "std", root / "sdk" / "std"}) {
    if (is_dir(candidate)) return candidate;
  }
  return std::nullopt;
}

std::expected<std::string, StdlibReadError> inject_imports(std::string_view text,
                                                           const fs::path& root) {
  const auto dir = stdlib_dir(root);
  if (!dir) return std::string(text);
  const std::set<std::string> names = imported_modules(text);
  if (names.empty()) return std::string(text);

  std::string analysed(text);
  // The header is added whenever at least one import is named, even if none of the modules turns
  // out to exist.
  analysed.append("\n\n").append(kInjectedHeader).append("\n");
  for (const std::string& name : names) {
    const fs::path path = *dir / (name + ".vesk");
    // Missing modules and folders are skipped without a word.
    if (!is_file(path)) continue;
    auto contents = read_module(path);
    // The first unreadable module ends the whole injection; the text built so far is discarded.
    if (!contents) return std::unexpected(std::move(contents.error()));
    analysed.append("\n\n# --- std:vesk::").append(name).append(" ---\n");
    analysed.append(*contents).append("\n");
  }
  return analysed;
}

}  // namespace vesk::lex
