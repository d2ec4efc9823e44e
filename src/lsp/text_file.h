#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::lsp {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace vesk::lsp
