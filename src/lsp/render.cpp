/*
 * Converts analysis results into protocol diagnostics by mapping byte spans over a document's
 * UTF-8 text to line and character positions. Every range goes through span_to_range, which walks
 * the text from its start with position_of, so each conversion costs time linear in the offset.
 * Parse, semantic and verifier results become error diagnostics. Plugin alerts become information
 * diagnostics whose related information can point into the project file. That file entry is found
 * by locate_plugin_entry, which scans the [[plugins]] sections first and then the whole file more
 * loosely.
 */
#include "lsp/render.h"

#include <algorithm>
#include <limits>

#include "base/ascii.h"
#include "base/file.h"
#include "base/hex.h"
#include "base/unicode.h"
#include "core/semantic_error.h"
#include "lex/lex_error.h"
#include "parse/parse_error.h"

namespace vesk::lsp {

namespace {

// The byte count of a UTF-8 sequence, judged by its lead byte alone; the following bytes are not
// checked, so a truncated or malformed sequence still advances by this count.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0xC0) return 1;  // ASCII, or a stray continuation byte
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Clamps to 4294967295, so a line or character count beyond that range reports the maximum instead
// of wrapping.
std::uint32_t saturating_u32(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Walks whole characters from the start of `text` until it reaches `target` or the end. A
// character whose lead byte lies before `target` is counted in full, so a target inside it yields
// the position after it. Only a line feed starts a new line; a carriage return counts as a
// character. Example: for "a", then a four-byte character, then "b", target 5 gives {0,3} in
// UTF-16 and {0,2} in UTF-32. Target 2 also gives {0,3} in UTF-16.
Position position_of(std::string_view text, std::uint64_t target, PositionEncoding encoding) {
  // A character of four bytes lies above U+FFFF: a surrogate pair in UTF-16.
  const std::uint64_t astral_units = encoding == PositionEncoding::Utf16 ? 2 : 1;
  std::uint64_t b = 0;
  std::uint64_t line = 0;
  std::uint64_t character = 0;
  while (b < text.size() && b < target) {
    const auto lead = static_cast<unsigned char>(text[b]);
    const std::size_t length = utf8_length(lead);
    if (lead == '\n') {
      ++line;
      character = 0;
    } else {
      character += length == 4 ? astral_units : 1;
    }
    b += length;
  }
  return {saturating_u32(line), saturating_u32(character)};
}

// The spaces scan_name_assignments skips on both sides of `=`; a line feed is among them, so an
// assignment split over lines still matches.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Returns the byte offset just after the opening quote of `"needle"` on a line inside a
// [[plugins]] section that also contains "name" anywhere. `needle` must already be lowercased,
// since each line is lowered before the search. The offset found in the lowered copy is then used
// in the original line, which relies on lowering keeping every byte in place. Example: a line at
// offset 100 reading `name = "foo"` gives 108.
std::optional<std::uint64_t> scan_plugin_sections(std::string_view text, std::string_view needle) {
  const std::string quoted = "\"" + std::string(needle) + "\"";
  bool in_plugins = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(start, (lf == std::string_view::npos ? text.size() : lf) - start);
    // A carriage return is dropped only when a line feed follows it; a last line with no line feed
    // keeps it.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view trimmed = trim_start_unicode_whitespace(line);
    bool searched = in_plugins;
    if (trimmed.starts_with("[[")) {
      // Only a line whose trimmed form begins with "[[" changes the section; a [[...]] header of
      // another table leaves it, a single-bracket header does not, and the [[plugins]] header line
      // itself is searched.
      in_plugins = trimmed.starts_with("[[plugins]]");
      searched = in_plugins;
    }
    if (searched) {
      const std::string lowered = ascii_lowercase(line);
      if (lowered.find("name") != std::string::npos) {
        const std::size_t at = lowered.find(quoted);
        if (at != std::string::npos) return start + at + 1;
      }
    }
    start = next;
  }
  return std::nullopt;
}

// The fallback scan. It finds each "name" anywhere in the lowered text that is followed by
// optional ASCII spaces, `=`, optional spaces and a quote. The text right after that quote is
// tested for the needle, and the offset of the needle's first byte is returned. This is a prefix
// test, so `name = "foobar"` matches the needle "foo". Texts shorter than four bytes cannot hold
// "name".
std::optional<std::uint64_t> scan_name_assignments(std::string_view text, std::string_view needle) {
  if (text.size() < 4) return std::nullopt;
  const std::string lowered = ascii_lowercase(text);
  for (std::size_t p = lowered.find("name"); p != std::string::npos; p = lowered.find("name", p + 1)) {
    std::size_t q = p + 4;
    // A "name" at the very end has nothing after it and no later occurrence can exist, so the scan
    // stops.
    if (q >= lowered.size()) break;
    while (q < lowered.size() && is_ascii_space(lowered[q])) ++q;
    if (q >= lowered.size() || lowered[q] != '=') continue;
    ++q;
    while (q < lowered.size() && is_ascii_space(lowered[q])) ++q;
    if (q >= lowered.size() || lowered[q] != '"') continue;
    ++q;
    if (std::string_view(lowered).substr(q).starts_with(needle)) return q;
  }
  return std::nullopt;
}

}  // namespace

// Computes the end as offset + length, saturating at the largest 64-bit value on overflow so an
// oversized span ends at the text's end. For example, offset 10 with length UINT64_MAX gives end
// UINT64_MAX. Each position comes from its own walk from the start of the text.
Range span_to_range(std::string_view text, std::uint64_t offset, std::uint64_t length,
                    PositionEncoding encoding) {
  const std::uint64_t end = length > std::numeric_limits<std::uint64_t>::max() - offset
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + length;
  return {position_of(text, offset, encoding), position_of(text, end, encoding)};
}

// A target no offset can reach makes position_of walk the whole text.
Position text_end_position(std::string_view text, PositionEncoding encoding) {
  return position_of(text, std::numeric_limits<std::uint64_t>::max(), encoding);
}

Diagnostic span_diagnostic(std::string_view text, std::uint64_t offset, std::uint64_t length,
                           std::string code, std::string message, PositionEncoding encoding) {
  return Diagnostic{
      .range = span_to_range(text, offset, length, encoding),
      .severity = DiagnosticSeverity::Error,
      .code = std::move(code),
      .source = "vesk",
      .message = std::move(message),
      .related_information = std::nullopt,
  };
}

// Parse errors are tried before semantic errors. A report holding neither covers the whole text,
// from {0,0} to its end, with the report's own message and no prefix.
Diagnostic report_to_diagnostic(std::string_view text, Report report, PositionEncoding encoding) {
  if (const ParseError* e = report.get<ParseError>()) {
    return span_diagnostic(text, e->span.offset, e->span.length, "vesk::parse",
                           "parse error: " + e->message, encoding);
  }
  if (const SemanticError* e = report.get<SemanticError>()) {
    return span_diagnostic(text, e->span.offset, e->span.length, "vesk::sema",
                           "semantic error: " + e->message, encoding);
  }
  return Diagnostic{
      .range = {{0, 0}, text_end_position(text, encoding)},
      .severity = DiagnosticSeverity::Error,
      .code = "vesk::diag",
      .source = "vesk",
      .message = report.message(),
      .related_information = std::nullopt,
  };
}

// The note's span is read against `text`, so it must be a span of `document`.
DiagnosticRelatedInformation note_to_related_information(const Uri& document,
                                                        std::string_view text,
                                                        const RelatedNote& note,
                                                        PositionEncoding encoding) {
  return {
      .location = {document, span_to_range(text, note.span.offset, note.span.length, encoding)},
      .message = note.message,
  };
}

// A model text on the counterexample replaces one on the error itself. Related information stays
// absent rather than empty when there is no counterexample or it has no notes.
Diagnostic render_verify_error(const Uri& document, std::string_view text, VerifyError error,
                               PositionEncoding encoding) {
  std::optional<std::string> model_text = std::move(error.model_text);
  if (error.counterexample && error.counterexample->model_text) {
    model_text = std::move(error.counterexample->model_text);
  }
  std::string message = std::move(error.message);
  if (model_text) message += "\n\nModel:\n" + *model_text;

  std::optional<std::vector<DiagnosticRelatedInformation>> related;
  if (error.counterexample && !error.counterexample->notes.empty()) {
    related.emplace();
    for (const RelatedNote& note : error.counterexample->notes) {
      related->push_back(note_to_related_information(document, text, note, encoding));
    }
  }
  Diagnostic d = span_diagnostic(text, error.span.offset, error.span.length, "vesk::verify",
                                 std::move(message), encoding);
  d.related_information = std::move(related);
  return d;
}

Diagnostic render_alert(const Uri& document, std::string_view text, const NexusAlert& alert,
                        const std::optional<std::filesystem::path>& project_file,
                        std::span<const PluginManifest> plugin_entries, PositionEncoding encoding) {
  const Range range = span_to_range(text, alert.span.offset, alert.span.length, encoding);

  // The code carries the plugin name and the kind, then the mask and the range bounds when
  // present, each in uppercase hexadecimal after 0x, joined by semicolons.
  std::string code = "nexus:" + alert.plugin + ";kind=" + std::string(alert.kind);
  if (alert.mask) code += ";mask=0x" + upper_hex(*alert.mask);
  if (alert.range) {
    code += ";range=0x" + upper_hex(alert.range->first) + "..0x" + upper_hex(alert.range->second);
  }

  // Related entries keep this order: the SMT text at the alert's own range, then the project file
  // entry, then the alert's notes.
  std::vector<DiagnosticRelatedInformation> related;
  if (alert.smt) {
    related.push_back({.location = {document, range}, .message = "SMT: " + *alert.smt});
  }
  if (project_file) {
    // Any failure along this path drops the project file entry without a word: an unreadable file,
    // no entry found, or no URI for the path.
    const std::expected<std::string, std::string> project_text = read_utf8_file(*project_file);
    const std::optional<std::uint64_t> at =
        project_text ? locate_plugin_entry(*project_text, alert.plugin) : std::nullopt;
    const std::optional<Uri> project_uri = at ? Uri::from_file_path(*project_file) : std::nullopt;
    if (at && project_uri) {
      // A plugin counts as trusted when any manifest's name equals the alert's plugin name,
      // ignoring ASCII case.
      const bool trusted = std::ranges::any_of(plugin_entries, [&](const PluginManifest& m) {
        return equals_ignoring_ascii_case(m.name, alert.plugin);
      });
      // This range is computed over the project file's text, not the document's, and spans the
      // plugin name's byte length from the located offset.
      related.push_back({
          .location = {*project_uri, span_to_range(*project_text, *at, alert.plugin.size(), encoding)},
          .message = "Enabled by vesk.toml plugin entry: '" + alert.plugin +
                     (trusted ? "' (trusted)" : "'"),
      });
    }
  }
  for (const RelatedNote& note : alert.notes) {
    related.push_back(note_to_related_information(document, text, note, encoding));
  }

  // An empty related list is sent as absent.
  return Diagnostic{
      .range = range,
      .severity = DiagnosticSeverity::Information,
      .code = std::move(code),
      .source = "vesk-nexus",
      .message = alert.message,
      .related_information =
          related.empty() ? std::nullopt : std::make_optional(std::move(related)),
  };
}

// Lowercasing the name once here is what makes both scans ignore ASCII case, since each one
// compares against lowered text.
std::optional<std::uint64_t> locate_plugin_entry(std::string_view project_text,
                                                 std::string_view plugin_name) {
  const std::string needle = ascii_lowercase(plugin_name);
  if (auto at = scan_plugin_sections(project_text, needle)) return at;
  return scan_name_assignments(project_text, needle);
}

}  // namespace vesk::lsp
