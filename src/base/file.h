#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vesk {

// The whole content of a regular file, or the reason it cannot be had, in
// the operating system's words. The file is opened without blocking and
// checked after opening, so a FIFO, a device or a folder in its place gives
// an error at once instead of stalling or filling memory.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

// As read_regular_file, and the content must be valid UTF-8, else the error
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vesk
