#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::lsp {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The whole file as UTF-8 text; none when it cannot be opened or read (a
// folder, a missing file) or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vesk::lsp
