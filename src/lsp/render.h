#pragma once

// Turns the outcome of an analysis run into protocol diagnostics. Every
// conversion of byte offsets into lines and characters happens here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/report.h"
#include "lsp/protocol.h"
#include "lsp/records.h"
#include "lsp/uri.h"

namespace vesk::lsp {

// Every function below that yields positions counts characters in the
// session's `encoding`: UTF-16 code units (a character above U+FFFF counts
// two) or Unicode scalar values. Lines are line feeds in both.

// The range of the byte span (offset, length) over `text`. Offsets past the
// end give the end of the text, an offset inside a character the position
// after it, and the end saturates.
Range span_to_range(std::string_view text, std::uint64_t offset, std::uint64_t length,
                    PositionEncoding encoding = PositionEncoding::Utf16);

// The position just past the last byte of `text`.
Position text_end_position(std::string_view text, PositionEncoding encoding = PositionEncoding::Utf16);

// An error diagnostic with source "vesk" over the span.
Diagnostic span_diagnostic(std::string_view text, std::uint64_t offset, std::uint64_t length,
                           std::string code, std::string message,
                           PositionEncoding encoding = PositionEncoding::Utf16);

// A parse error at its span ("vesk::parse"), a semantic error at its span
// ("vesk::sema"), anything else over the whole text ("vesk::diag") with the
// report's display text.
Diagnostic report_to_diagnostic(std::string_view text, Report report,
                                PositionEncoding encoding = PositionEncoding::Utf16);

// A verifier failure ("vesk::verify"), its model text appended to the message
// and its counterexample's notes as related information.
Diagnostic render_verify_error(const Uri& document, std::string_view text, VerifyError error,
                               PositionEncoding encoding = PositionEncoding::Utf16);

DiagnosticRelatedInformation note_to_related_information(const Uri& document,
                                                        std::string_view text,
                                                        const RelatedNote& note,
                                                        PositionEncoding encoding = PositionEncoding::Utf16);

// A plugin's proof record as an information diagnostic. Reads the project file
// (when there is one) to point at the plugin's entry in it.
Diagnostic render_alert(const Uri& document, std::string_view text, const NexusAlert& alert,
                        const std::optional<std::filesystem::path>& project_file,
                        std::span<const PluginManifest> plugin_entries,
                        PositionEncoding encoding = PositionEncoding::Utf16);

// The byte offset of the plugin's name in the project file text: first in the
// `[[plugins]]` sections line by line, then anywhere after `name = "`.
std::optional<std::uint64_t> locate_plugin_entry(std::string_view project_text,
                                                 std::string_view plugin_name);

}  // namespace vesk::lsp
