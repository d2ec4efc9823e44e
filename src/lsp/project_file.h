#pragma once

// The project file vesk.toml: where it is for a document, its `plugins`
// entries, and which built-in plugins they enable. Any trouble finding,
// reading or mapping the file is silent and leaves no entries.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/records.h"

namespace vesk::lsp {

// The record of the project file.
struct VeskToml {
  std::vector<PluginManifest> plugins;  // file order
};

// What an analysis run takes from the project file. The path stays set when
// the file is found but cannot be used; the entries are then empty.
struct ProjectFile {
  std::optional<std::filesystem::path> path;
  std::vector<PluginManifest> plugins;
};

// The nearest vesk.toml at or above the document's folder (any kind of
// entry, a folder too), or none up to the root.
std::optional<std::filesystem::path> find_project_file(const std::filesystem::path& document_path);

// Finds, reads and maps the project file of the document. Never fails.
ProjectFile load_project_file(const std::optional<std::filesystem::path>& document_path);

// Maps the text of a project file, or gives the TOML reader's error: a
// syntax error, or an entry of the wrong shape (keys matched exactly).
std::expected<VeskToml, std::string> read_vesk_toml(std::string_view text);

// The three plugin sets a verifier variant exists for.
enum class PluginSelection { Hardware, Model, HardwareAndModel };

// Requires every entry to be trusted, then picks the set named by the
// entries' lower-cased, sorted, de-duplicated names (none: both). Both
// errors have an empty span at the start of the text.
std::expected<PluginSelection, VerifyError> select_plugin_set(
    std::span<const PluginManifest> entries);

}  // namespace vesk::lsp
