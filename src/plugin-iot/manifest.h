#pragma once

// The register manifest: the `hardware` table of vesk.toml.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

namespace vesk::iot {

// One memory-mapped register a program may open.
struct Register {
  std::optional<std::uint64_t> mask;  // the bits a write may set
  std::string name;                   // as written in the manifest
  std::uint64_t base = 0;             // required in the file, read by no check
  std::uint64_t size = 0;             // window size in bytes

  friend bool operator==(const Register&, const Register&) = default;
};

struct RegisterManifest {
  std::vector<Register> registers;             // file order
  std::optional<std::filesystem::path> source_path;  // none: no file was found
};

// Whether a search found something: a file, or at least one register. A
// manifest that is not loaded is looked for again by the next hw.open.
bool is_loaded(const RegisterManifest& manifest);

// The nearest vesk.toml at or above `start` (the parent folder of `start`
// when it is a regular file). Any kind of entry counts, a folder too.
std::optional<std::filesystem::path> find_manifest_file(const std::filesystem::path& start);

// Finds and reads the manifest. No file is an empty manifest; a file that
// cannot be read or parsed is an error text.
std::expected<RegisterManifest, std::string> load_register_manifest(
    const std::filesystem::path& start);

// A register table with a string `name` and manifest integers `base` and
// `size`; an invalid or absent `mask` means no mask.
std::optional<Register> read_register(const toml::node& value);

// A non-negative TOML integer, or a string holding an unsigned decimal or
// "0x" hexadecimal number (optional '+', surrounding white space ignored)
// that fits in 64 bits.
std::optional<std::uint64_t> read_manifest_int(const toml::node& value);

}  // namespace vesk::iot
