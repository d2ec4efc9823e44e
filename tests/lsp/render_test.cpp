/*
 * Tests the conversion of analysis outcomes into LSP diagnostics. Byte spans become line and
 * character ranges, counted in UTF-16 units or in scalar values. Lexer, parser and semantic
 * reports get a code and a message prefix by kind, and verification errors carry model text and
 * related notes. Nexus alerts get hexadecimal codes and a note pointing into the project's
 * vesk.toml, whose position locate_plugin_entry finds. The alert fixtures write a real vesk.toml
 * under a per-process folder whose name holds a space.
 */
#include "lsp/render.h"

#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "core/semantic_error.h"
#include "lex/lex_error.h"
#include "lsp/analysis.h"
#include "parse/parse_error.h"

namespace vesk::lsp {

// Declared in vesk::lsp so GoogleTest finds it by argument-dependent lookup and prints a failing
// Range as line:character-line:character.
std::ostream& operator<<(std::ostream& os, const Range& r) {
  return os << r.start.line << ":" << r.start.character << "-" << r.end.line << ":" << r.end.character;
}

namespace {

// Dereferences the parse result unchecked, so it takes only literals known to parse.
Uri uri(std::string_view text) { return *Uri::parse(text); }

struct RangeCase {
  std::string_view text;
  std::uint64_t offset;
  std::uint64_t length;
  Range utf16;
  Range utf32;
};

// Offsets and lengths are in bytes. A line breaks only at '\n', so a '\r' counts as a character.
// An offset inside a multi-byte character counts that whole character. Start and end past the text
// clamp to its end, and offset plus length clamps without wrapping even at kMax. Example: in the
// 14-byte text of two U+1F600, U+00E9, U+20AC and '!', offset 11 falls inside U+20AC and maps to
// after it, 2+2+1+1 = 6 UTF-16 units, while end 20 clamps to the text's end at 7.
TEST(Render, SpanToRangeInBothEncodings) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // U+1F600 takes four bytes, two UTF-16 units and one scalar value; U+20AC
  // three bytes and U+00E9 two, one unit and one value each.
  const RangeCase cases[] = {
      {.text = "ab\ncd", .offset = 3, .length = 2, .utf16 = {{1, 0}, {1, 2}}, .utf32 = {{1, 0}, {1, 2}}},
      {.text = "a\r\nb", .offset = 1, .length = 0, .utf16 = {{0, 1}, {0, 1}}, .utf32 = {{0, 1}, {0, 1}}},
      {.text = "a\r\nb", .offset = 2, .length = 1, .utf16 = {{0, 2}, {1, 0}}, .utf32 = {{0, 2}, {1, 0}}},
      {.text = "\xC3\xA9\nx", .offset = 1, .length = 2, .utf16 = {{0, 1}, {1, 0}}, .utf32 = {{0, 1}, {1, 0}}},
      {.text = "\xE2\x82\xACx", .offset = 3, .length = 1, .utf16 = {{0, 1}, {0, 2}}, .utf32 = {{0, 1}, {0, 2}}},
      {.text = "\xE2\x82\xACx", .offset = 2, .length = 0, .utf16 = {{0, 1}, {0, 1}}, .utf32 = {{0, 1}, {0, 1}}},
      {.text = "\xF0\x9F\x98\x80x", .offset = 4, .length = 1, .utf16 = {{0, 2}, {0, 3}}, .utf32 = {{0, 1}, {0, 2}}},
      {.text = "\xF0\x9F\x98\x80x", .offset = 1, .length = 1, .utf16 = {{0, 2}, {0, 2}}, .utf32 = {{0, 1}, {0, 1}}},
      {.text = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC!", .offset = 10, .length = 3,
       .utf16 = {{0, 5}, {0, 6}}, .utf32 = {{0, 3}, {0, 4}}},
      {.text = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC!", .offset = 11, .length = 9,
       .utf16 = {{0, 6}, {0, 7}}, .utf32 = {{0, 4}, {0, 5}}},
      {.text = "\xF0\x9F\x98\x80\nx", .offset = 5, .length = 1, .utf16 = {{1, 0}, {1, 1}}, .utf32 = {{1, 0}, {1, 1}}},
      {.text = "abc", .offset = 10, .length = 5, .utf16 = {{0, 3}, {0, 3}}, .utf32 = {{0, 3}, {0, 3}}},
      {.text = "abc", .offset = 1, .length = kMax, .utf16 = {{0, 1}, {0, 3}}, .utf32 = {{0, 1}, {0, 3}}},
      {.text = "a\xF0\x9F\x98\x80", .offset = kMax, .length = kMax, .utf16 = {{0, 3}, {0, 3}}, .utf32 = {{0, 2}, {0, 2}}},
      {.text = "", .offset = 0, .length = 4, .utf16 = {{0, 0}, {0, 0}}, .utf32 = {{0, 0}, {0, 0}}},
  };
  for (const RangeCase& c : cases) {
    // The text is dumped as JSON so newlines and carriage returns show escaped in failure
    // messages.
    const std::string shown = "text " + Json(std::string(c.text)).dump() + " span " + std::to_string(c.offset) +
                              "+" + std::to_string(c.length);
    EXPECT_EQ(span_to_range(c.text, c.offset, c.length, PositionEncoding::Utf16), c.utf16) << shown;
    EXPECT_EQ(span_to_range(c.text, c.offset, c.length, PositionEncoding::Utf32), c.utf32) << shown;
    // The session's default is UTF-16.
    EXPECT_EQ(span_to_range(c.text, c.offset, c.length), c.utf16) << shown;
  }
  // text_end_position gives the number of '\n' as the line and the characters after the last one:
  // "x\n" then U+1F600 and U+00E9 ends at 1:3 in UTF-16 (2+1) and at 1:2 in UTF-32.
  EXPECT_EQ(text_end_position(""), (Position{0, 0}));
  EXPECT_EQ(text_end_position("a\nb\xC3\xA9"), (Position{1, 2}));
  EXPECT_EQ(text_end_position("a\n"), (Position{1, 0}));
  EXPECT_EQ(text_end_position("x\n\xF0\x9F\x98\x80\xC3\xA9", PositionEncoding::Utf16), (Position{1, 3}));
  EXPECT_EQ(text_end_position("x\n\xF0\x9F\x98\x80\xC3\xA9", PositionEncoding::Utf32), (Position{1, 2}));
}

TEST(Render, ReportsByErrorKind) {
  const std::string text = "val x = 1\nval y\n";
  const Diagnostic parse = report_to_diagnostic(text, Report::from(ParseError{"expected Eq", {15, 1}}));
  EXPECT_EQ(parse.code, "vesk::parse");
  EXPECT_EQ(parse.message, "parse error: expected Eq");
  EXPECT_EQ(parse.range, (Range{{1, 5}, {2, 0}}));

  const Diagnostic sema = report_to_diagnostic(text, Report::from(SemanticError{"unknown identifier 'y'", {14, 1}}));
  EXPECT_EQ(sema.code, "vesk::sema");
  EXPECT_EQ(sema.message, "semantic error: unknown identifier 'y'");
  EXPECT_EQ(sema.range, (Range{{1, 4}, {1, 5}}));

  // A lexical error is not looked for: it shows its display text over the whole text.
  const Diagnostic lex = report_to_diagnostic(text, Report::from(LexError{"unexpected token", {4, 1}}));
  EXPECT_EQ(lex.code, "vesk::diag");
  EXPECT_EQ(lex.message, "lex error: unexpected token");
  // The range ends at 2:0, the end position of a text whose last byte is '\n'.
  EXPECT_EQ(lex.range, (Range{{0, 0}, {2, 0}}));
  for (const Diagnostic* d : {&parse, &sema, &lex}) {
    EXPECT_EQ(d->severity, DiagnosticSeverity::Error);
    EXPECT_EQ(d->source, "vesk");
    EXPECT_FALSE(d->related_information.has_value());
  }
}

// Fields serialise in the order range, severity, code, source, message. Related information is
// left out both when it is absent and when it is present but empty, as the second comparison
// checks.
TEST(Render, DiagnosticJsonLeavesAbsentFieldsOut) {
  const Diagnostic d = span_diagnostic("ab", 0, 1, "vesk::parse", "parse error: x");
  EXPECT_EQ(Json(d).dump(),
            R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"severity":1,)"
            R"("code":"vesk::parse","source":"vesk","message":"parse error: x"})");
  Diagnostic empty_related = d;
  empty_related.related_information.emplace();
  EXPECT_EQ(Json(empty_related).dump(), Json(d).dump());
}

// Each failing input here gives exactly one diagnostic: "yield" takes the range 0:0-0:5, and a tab
// gives the lexical error over the whole text. An empty text yields no diagnostics.
TEST(Render, AnalysisReportsFrontEndErrors) {
  const Uri doc = uri("file:///nowhere/a.vesk");
  const auto syntax = analyze_document(doc, "yield 1\n");
  ASSERT_EQ(syntax.size(), 1u);
  EXPECT_EQ(syntax[0].code, "vesk::parse");
  EXPECT_EQ(syntax[0].message, "parse error: expected a statement");
  EXPECT_EQ(syntax[0].range, (Range{{0, 0}, {0, 5}}));

  const auto lexical = analyze_document(doc, "val x = 1\n\tval y = 2\n");
  ASSERT_EQ(lexical.size(), 1u);
  EXPECT_EQ(lexical[0].code, "vesk::diag");
  EXPECT_EQ(lexical[0].message, "lex error: tabs are not allowed; use spaces");
  EXPECT_EQ(lexical[0].range, (Range{{0, 0}, {2, 0}}));

  EXPECT_TRUE(analyze_document(uri("untitled:Untitled-1"), "").empty());
}

TEST(Render, VerifyErrors) {
  const Uri doc = uri("file:///p/a.vesk");
  const std::string text = "val x = 1\nval y = x\n";

  const Diagnostic plain = render_verify_error(doc, text, {.message = "range may be violated", .span = {10, 9}});
  EXPECT_EQ(plain.code, "vesk::verify");
  EXPECT_EQ(plain.message, "range may be violated");
  EXPECT_EQ(plain.range, (Range{{1, 0}, {1, 9}}));
  EXPECT_FALSE(plain.related_information.has_value());

  const Diagnostic own_model = render_verify_error(
      doc, text, {.message = "m", .model_text = "x -> 5", .counterexample = Counterexample{.model_text = std::nullopt, .notes = {}}});
  EXPECT_EQ(own_model.message, "m\n\nModel:\nx -> 5");
  EXPECT_FALSE(own_model.related_information.has_value());

  const Diagnostic with_notes = render_verify_error(
      doc, text,
      {.message = "m",
       .model_text = "own",
       .counterexample = Counterexample{.model_text = "cex", .notes = {{"x = 5", {4, 1}}, {"y = 5", {14, 1}}}}});
  EXPECT_EQ(with_notes.message, "m\n\nModel:\ncex");
  ASSERT_TRUE(with_notes.related_information.has_value());
  const std::vector<DiagnosticRelatedInformation> expected = {
      {.location = {doc, {{0, 4}, {0, 5}}}, .message = "x = 5"},
      {.location = {doc, {{1, 4}, {1, 5}}}, .message = "y = 5"},
  };
  EXPECT_EQ(*with_notes.related_information, expected);

  // A plugin-configuration error: offset 0, length 0, the message alone.
  const Diagnostic config = render_verify_error(doc, text, {.message = "Nexus plugin 'x' is not trusted."});
  EXPECT_EQ(config.range, (Range{{0, 0}, {0, 0}}));
}

class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a per-process folder holding "my project", removed in TearDown.
    dir_ = std::filesystem::temp_directory_path() / ("vesk-lsp-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "my project");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path project(std::string_view text) {
    const auto path = dir_ / "my project" / "vesk.toml";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  const Uri doc = uri("file:///p/a.vesk");
  const std::string text = "hw.write_u32(r, 0, v)\n";
  std::filesystem::path dir_;
};

// The code is "nexus:<plugin>;kind=<kind>", then ";mask=" and ";range=" only for values that are
// present, in upper-case hexadecimal without padding. A mask of 0 still prints 0x0, so presence,
// not value, decides. Without a project file, SMT text or notes, no related information is
// attached.
TEST_F(AlertTest, CodesInUpperCaseHexadecimal) {
  struct Case {
    std::optional<std::uint64_t> mask{};
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range{};
    std::string plugin{};
    std::string code{};
  };
  const Case cases[] = {
      {.mask = 255, .range = std::pair{0, 255}, .plugin = "vesk-iot", .code = "nexus:vesk-iot;kind=verified;mask=0xFF;range=0x0..0xFF"},
      {.plugin = "vesk-ai", .code = "nexus:vesk-ai;kind=verified"},
      {.mask = 0, .plugin = "vesk-iot", .code = "nexus:vesk-iot;kind=verified;mask=0x0"},
      {.range = std::pair{16, 0xABCDEF}, .plugin = "vesk-iot", .code = "nexus:vesk-iot;kind=verified;range=0x10..0xABCDEF"},
      {.mask = 0xFFFFFFFFFFFFFFFF, .plugin = "vesk-iot", .code = "nexus:vesk-iot;kind=verified;mask=0xFFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    const NexusAlert alert{.mask = c.mask, .range = c.range, .plugin = c.plugin, .message = "ok", .kind = "verified", .span = {0, 2}};
    const Diagnostic d = render_alert(doc, text, alert, std::nullopt, {});
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.severity, DiagnosticSeverity::Information);
    EXPECT_EQ(d.source, "vesk-nexus");
    EXPECT_EQ(d.message, "ok");
    EXPECT_EQ(d.range, (Range{{0, 0}, {0, 2}}));
    EXPECT_FALSE(d.related_information.has_value()) << c.code;
  }
}

TEST_F(AlertTest, RelatedInformationInOrder) {
  const auto toml = project("[package]\r\nname = \"demo\"\r\n\r\n[[plugins]]\r\nname = \"VESK-IOT\"\r\ntrusted = true\r\n");
  const NexusAlert alert{.plugin = "vesk-iot",
                        .message = "MMIO write verified",
                        .smt = "(<= v 255)",
                        .notes = {{"register r", {13, 1}}},
                        .kind = "verified",
                        .span = {0, 12}};
  const std::vector<PluginManifest> entries = {{.name = "VESK-IOT", .capabilities = {}, .trusted = true}};
  const Diagnostic d = render_alert(doc, text, alert, toml, entries);
  ASSERT_TRUE(d.related_information.has_value());
  const std::vector<DiagnosticRelatedInformation> expected = {
      {.location = {doc, {{0, 0}, {0, 12}}}, .message = "SMT: (<= v 255)"},
      {.location = {*Uri::from_file_path(toml), {{4, 8}, {4, 16}}}, .message = "Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)"},
      {.location = {doc, {{0, 13}, {0, 14}}}, .message = "register r"},
  };
  EXPECT_EQ(*d.related_information, expected);
  // The space in the project folder's name must appear as %20 in the file URL.
  EXPECT_NE(Json(d).dump().find("my%20project/vesk.toml"), std::string::npos);

  // Entries that did not map (none): the name is still found, not "(trusted)".
  const Diagnostic untrusted = render_alert(doc, text, {.plugin = "vesk-iot", .kind = "verified"}, toml, {});
  ASSERT_TRUE(untrusted.related_information.has_value());
  EXPECT_EQ(untrusted.related_information->at(0).message, "Enabled by vesk.toml plugin entry: 'vesk-iot'");
}

// Every range a diagnostic carries counts in the session's encoding: the
// diagnostic's own, the related notes and the entry in the project file.
TEST_F(AlertTest, EveryRangeCountsInTheSessionEncoding) {
  // An emoji ahead of the call on its line, and ahead of the name in the file.
  const std::string source = "\xF0\x9F\x98\x80 hw.write_u32(r, 0, v)\n";
  // Worked example: the name starts after 'plugins = [{ note = "', the emoji and '", name = "', so
  // it is at 21+2+11 = 34 UTF-16 units or 21+1+11 = 33 scalar values.
  const auto toml = project("plugins = [{ note = \"\xF0\x9F\x98\x80\", name = \"vesk-iot\", trusted = true }]\n");
  const std::vector<PluginManifest> entries = {{.name = "vesk-iot", .capabilities = {}, .trusted = true}};
  // Byte 18 is the 'r' argument. Bytes 0-3 are the emoji and byte 4 a space, so 'r' is character
  // 16 in UTF-16 (18-4+2) and 15 in UTF-32; the call span {5,12} likewise maps to 3-15 and 2-14.
  const RelatedNote note{"register r", {18, 1}};
  struct Case {
    PositionEncoding encoding;
    Range call;
    Range note;
    Range entry;
  };
  const Case cases[] = {
      {.encoding = PositionEncoding::Utf16, .call = {{0, 3}, {0, 15}}, .note = {{0, 16}, {0, 17}}, .entry = {{0, 34}, {0, 42}}},
      {.encoding = PositionEncoding::Utf32, .call = {{0, 2}, {0, 14}}, .note = {{0, 15}, {0, 16}}, .entry = {{0, 33}, {0, 41}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding == PositionEncoding::Utf16 ? "utf-16" : "utf-32");
    const NexusAlert alert{.plugin = "vesk-iot", .message = "ok", .smt = "true", .notes = {note}, .kind = "verified", .span = {5, 12}};
    const Diagnostic d = render_alert(doc, source, alert, toml, entries, c.encoding);
    EXPECT_EQ(d.range, c.call);
    ASSERT_TRUE(d.related_information.has_value());
    ASSERT_EQ(d.related_information->size(), 3u);
    EXPECT_EQ(d.related_information->at(0).location.range, c.call);
    EXPECT_EQ(d.related_information->at(1).location.range, c.entry);
    EXPECT_EQ(d.related_information->at(2).location.range, c.note);

    const Diagnostic failed = render_verify_error(
        doc, source, {.message = "m", .counterexample = Counterexample{.notes = {note}}, .span = {5, 12}}, c.encoding);
    EXPECT_EQ(failed.range, c.call);
    ASSERT_TRUE(failed.related_information.has_value());
    EXPECT_EQ(failed.related_information->at(0).location.range, c.note);

    const Diagnostic lexical = report_to_diagnostic(source + "\xF0\x9F\x98\x80", Report::from(LexError{"x", {0, 1}}), c.encoding);
    EXPECT_EQ(lexical.range.end, (Position{1, c.encoding == PositionEncoding::Utf16 ? 2u : 1u}));
  }
}

// The alert has no SMT text or notes, so related information appears only if the Enabled-by note
// does. Each of these paths must leave that note out: an unreadable file, a folder, a file without
// the name, or a relative path, which has no file URL.
TEST_F(AlertTest, EnabledByIsLeftOutWhenTheEntryCannotBeShown) {
  const NexusAlert alert{.plugin = "vesk-ai", .kind = "verified"};
  const auto other = dir_ / "other.toml";
  std::ofstream(other) << "[[plugins]]\nname = \"vesk-iot\"\n";
  const std::optional<std::filesystem::path> paths[] = {
      dir_ / "missing.toml",          // unreadable
      dir_,                           // a folder
      other,                          // the name is not in it
      std::filesystem::path("vesk.toml"),  // relative: no file URL
  };
  // The relative path names a readable file holding the entry.
  const auto cwd = std::filesystem::current_path();
  // The working folder is moved so the relative path names a readable file holding the entry,
  // which leaves relativity alone to exclude it. The folder is restored after the loop, which
  // non-fatal EXPECTs always reach.
  std::filesystem::current_path(dir_ / "my project");
  std::ofstream("vesk.toml") << "[[plugins]]\nname = \"vesk-ai\"\n";
  const std::vector<PluginManifest> entries = {{.name = "vesk-ai", .capabilities = {}, .trusted = true}};
  for (const auto& path : paths) {
    EXPECT_FALSE(render_alert(doc, text, alert, path, entries).related_information.has_value()) << *path;
  }
  std::filesystem::current_path(cwd);
}

struct LocateCase {
  std::string_view name;
  std::string_view toml;
  std::string_view plugin;
  std::optional<std::uint64_t> offset;
};

// locate_plugin_entry returns the byte offset of the first character of the quoted value after a
// "name" key. Key and value match regardless of case, any blank or line break may surround '=',
// and a value that only starts with the plugin name is accepted. A name under another section is
// still found, and the result is nullopt when no such name follows. Example: "[[plugins]]\n" is 12
// bytes and 'name = "' is 8 more, so the value starts at 20.
TEST(Render, LocatePluginEntry) {
  const LocateCase cases[] = {
      {.name = "section", .toml = "[[plugins]]\nname = \"vesk-iot\"\n", .plugin = "vesk-iot", .offset = 20},
      {.name = "second section", .toml = "[[plugins]]\nname = \"vesk-ai\"\n[[plugins]]\nname = \"vesk-iot\"\n", .plugin = "vesk-iot", .offset = 49},
      {.name = "crlf", .toml = "[[plugins]]\r\nname = \"vesk-iot\"\r\n", .plugin = "vesk-iot", .offset = 21},
      {.name = "capitals in file", .toml = "[[plugins]]\nNAME = \"VESK-IOT\"\n", .plugin = "vesk-iot", .offset = 20},
      {.name = "capitals in alert", .toml = "[[plugins]]\nname = \"vesk-iot\"\n", .plugin = "Vesk-IoT", .offset = 20},
      {.name = "indented header", .toml = "\xC2\xA0 [[plugins]] name = \"vesk-ai\"\n", .plugin = "vesk-ai", .offset = 23},
      {.name = "other array section: found by the fallback", .toml = "[[registers]]\nname = \"vesk-iot\"\n", .plugin = "vesk-iot", .offset = 22},
      {.name = "inline array", .toml = "plugins = [{ name = \"vesk-ai\", trusted = true }]", .plugin = "vesk-ai", .offset = 21},
      {.name = "spaces around =", .toml = "x = [{name\t=\n \"vesk-ai\"}]", .plugin = "vesk-ai", .offset = 15},
      {.name = "multi-byte name first",
       .toml = "[hardware]\nregisters = [{ name = \"v\xC3\xA9sk\" }]\nplugins = [{ name = \"vesk-ai\" }]",
       .plugin = "vesk-ai",
       .offset = 65},
      {.name = "prefix is enough", .toml = "plugins = [{ name = \"vesk-ai-extra\" }]", .plugin = "vesk-ai", .offset = 21},
      {.name = "absent", .toml = "[[plugins]]\nname = \"vesk-ai\"\n", .plugin = "vesk-iot", .offset = std::nullopt},
      {.name = "name without value", .toml = "name", .plugin = "x", .offset = std::nullopt},
      {.name = "short", .toml = "nam", .plugin = "", .offset = std::nullopt},
  };
  for (const LocateCase& c : cases) {
    EXPECT_EQ(locate_plugin_entry(c.toml, c.plugin), c.offset) << c.name;
  }
}

}  // namespace
}  // namespace vesk::lsp
