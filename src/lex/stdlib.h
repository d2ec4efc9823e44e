#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// Appends the standard-library modules that a document imports
// (`import vesk::name`) to its text, giving the analysed text. Everything is
// looked up again on every call; nothing is cached.
namespace vesk::lex {

// A standard-library module file that exists but could not be used: which
// file, and why (the system's error text, or the offset of the first byte
// that is not valid UTF-8).
struct StdlibReadError {
  std::filesystem::path path;
  std::string reason;

  std::string display() const;
  friend bool operator==(const StdlibReadError&, const StdlibReadError&) = default;
};

std::ostream& operator<<(std::ostream& os, const StdlibReadError& e);

// The analysed text for `text`: the document followed by every imported module
// found under the standard-library root. An unchanged copy when there is no
// root, no module directory or no recognised import line. A module file that
// cannot be read or is not valid UTF-8 fails the whole injection: the error,
// never a partial text. Reads VESK_HOME and the running executable's path.
std::expected<std::string, StdlibReadError> inject_stdlib(std::string_view text);

// The standard-library root, from the real VESK_HOME and executable path.
std::optional<std::filesystem::path> stdlib_root();

// The standard-library root for a given VESK_HOME value (raw bytes; none when
// unset) and executable path (none when it cannot be obtained):
// - VESK_HOME, when it is valid UTF-8 and names a path that exists (a file
//   too); once taken there is no fallback, even without a module directory;
// - else, with dir the executable's directory: dir's parent when dir is named
//   "bin" (any ASCII case) and that parent exists; the folder above "target"
//   when dir is "release" or "debug" directly under "target" (any ASCII case,
//   existence not tested); otherwise dir itself.
// None without an executable path or when it has no parent directory.
std::optional<std::filesystem::path> stdlib_root(
    std::optional<std::string_view> vesk_home,
    const std::optional<std::filesystem::path>& executable);

// The module directory under `root`: "std", else "sdk/std"; the first that is
// a directory wins. None when neither is.
std::optional<std::filesystem::path> stdlib_dir(const std::filesystem::path& root);

// The analysed text for `text` with modules read from `root`'s module
// directory (see inject_stdlib).
std::expected<std::string, StdlibReadError> inject_imports(std::string_view text,
                                                           const std::filesystem::path& root);

}  // namespace vesk::lex
