// The whole analysis through the built server: each stage's outcome reaches
// the editor as the diagnostic that stage owns.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "lsp_client.h"

namespace vesk::lsp::testing {
namespace {

// The server binary's path, fixed at build time by the VESK_LSP_BINARY definition.
const std::string kServer = VESK_LSP_BINARY;

// A started, initialised server with `VESK_HOME` set to `home` (or unset).
class Session {
 public:
  // VESK_HOME is set only around the server's construction and then unset again, so the started
  // server sees it while later Sessions and this process do not keep it. Passing nullopt starts
  // the server with the variable unset.
  explicit Session(const std::optional<std::filesystem::path>& home) {
    if (home) {
      ::setenv("VESK_HOME", home->c_str(), 1);
    } else {
      ::unsetenv("VESK_HOME");
    }
    server_.emplace(kServer);
    ::unsetenv("VESK_HOME");
    handshake(*server_);
  }

  // Opens `text` as a new untitled document and returns its diagnostics.
  Json diagnostics_of(std::string_view text) {
    // Each call opens a fresh URI (Untitled-1, Untitled-2, ...), so documents sharing one server
    // never replace each other and each publish can be matched to its own document.
    const std::string uri = "untitled:Untitled-" + std::to_string(++documents_);
    server_->send(did_open(uri, text));
    auto published = server_->next();
    // With no publish, null is returned, and expect_outcome then fails it for not being an array.
    if (!published) return nullptr;
    EXPECT_EQ((*published)["params"]["uri"], uri);
    return (*published)["params"]["diagnostics"];
  }

 private:
  std::optional<LspProcess> server_;
  int documents_ = 0;
};

// Ranges are zero-based line and character positions, compared as a whole start and end.
struct Case {
  std::string_view name{};
  std::string_view text{};
  std::string_view code{};     // empty: no diagnostic at all
  std::string_view message{};  // a regular expression over the whole message
  int start_line = 0, start_char = 0, end_line = 0, end_char = 0;
};

const Case kStages[] = {
    {.name = "clean program",
     .text = "cell f(n: u32[0..3]):\n    val t = tensor.new(8)\n    val a = tensor.get(t, 2)\n"},
    {.name = "lexical error", .text = "val x = 1;\n", .code = "vesk::diag", .message = "lex error: unexpected token",
     .start_line = 0, .start_char = 0, .end_line = 1, .end_char = 0},
    {.name = "syntax error", .text = "val x 1\n", .code = "vesk::parse", .message = "parse error: expected Eq",
     .start_line = 0, .start_char = 6, .end_line = 0, .end_char = 7},
    {.name = "semantic error", .text = "val x = y\n", .code = "vesk::sema",
     .message = "semantic error: unknown identifier 'y'", .start_line = 0, .start_char = 8, .end_line = 0, .end_char = 9},
    {.name = "failed proof",
     .text = "cell f():\n    val t = tensor.new(4)\n    val a = tensor.get(t, 4)\n",
     .code = "vesk::verify",
     .message = R"(tensor access may be out of bounds \(failed when .*\)\n\nModel:\n(.|\n)*)",
     .start_line = 2, .start_char = 26, .end_line = 2, .end_char = 27},
};

// Checks that the result is an array, then either that it is empty or that it holds one
// error-severity diagnostic whose code, message and range match.
void expect_outcome(const Json& diagnostics, const Case& c) {
  ASSERT_TRUE(diagnostics.is_array()) << c.name;
  if (c.code.empty()) {
    EXPECT_EQ(diagnostics, Json::array()) << c.name;
    return;
  }
  ASSERT_EQ(diagnostics.size(), 1u) << c.name << ": " << diagnostics.dump();
  const Json& d = diagnostics[0];
  EXPECT_EQ(d["code"], c.code) << c.name;
  EXPECT_EQ(d["severity"], 1) << c.name;
  // regex_match must cover the whole message, and '.' does not match a newline, so patterns that
  // take in model text end in (.|\n)*.
  EXPECT_TRUE(std::regex_match(d["message"].get<std::string>(), std::regex(std::string(c.message))))
      << c.name << ": " << d["message"];
  const Json range = {{"start", {{"line", c.start_line}, {"character", c.start_char}}},
                      {"end", {{"line", c.end_line}, {"character", c.end_char}}}};
  EXPECT_EQ(d["range"], range) << c.name;
}

TEST(Pipeline, EachStageReportsItsOwnOutcome) {
  Session session(std::nullopt);
  // All stages share one server, each through its own document.
  for (const Case& c : kStages) expect_outcome(session.diagnostics_of(c.text), c);
}

// A standard-library folder of the test's own.
class StdlibPipeline : public ::testing::Test {
 protected:
  // VESK_HOME is pointed at this per-process root, and module() writes root/std/<name>.vesk for
  // the test's imports of vesk::<name>.
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("vesk-lsp-std-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "std");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void module(const std::string& name, std::string_view contents) {
    std::ofstream(root_ / "std" / (name + ".vesk"), std::ios::binary) << contents;
  }
  std::filesystem::path root_;
};

// Columns below the document stay the module's own: 26 for the index 3 in helper, and 8 to 15 for
// "nowhere".
TEST_F(StdlibPipeline, ErrorsInsideAnImportedModuleLieBelowTheDocument) {
  module("io", "cell helper():\n    val t = tensor.new(1)\n    val a = tensor.get(t, 3)\n");
  module("sema", "val z = nowhere\n");
  Session session(root_);
  // Below the document: a blank line, the stdlib header, a blank line, the
  // module's header, then the module from its first line on.
  const Case cases[] = {
      {.name = "proof inside the module",
       .text = "import vesk::io\nval x = 1\n",
       .code = "vesk::verify",
       .message = R"(tensor access may be out of bounds(.|\n)*)",
       .start_line = 10, .start_char = 26, .end_line = 10, .end_char = 27},
      {.name = "semantic error inside the module",
       .text = "import vesk::sema\nval x = 1",
       .code = "vesk::sema",
       .message = "semantic error: unknown identifier 'nowhere'",
       .start_line = 7, .start_char = 8, .end_line = 7, .end_char = 15},
  };
  for (const Case& c : cases) expect_outcome(session.diagnostics_of(c.text), c);
}

TEST_F(StdlibPipeline, AModuleThatCannotBeReadLeavesTheDocumentAsWritten) {
  module("good", "val fine = nowhere\n");
  // The 0xff byte keeps this module from being read as text. The Case that has only a name then
  // demands an empty diagnostic list.
  module("bad", "val x = 1\n\xff\n");
  Session session(root_);
  // Had "good" been appended, its unknown identifier would be reported.
  expect_outcome(session.diagnostics_of("import vesk::bad\nimport vesk::good\nval y = 2\n"),
                 {.name = "injection fails as a whole"});
}

}  // namespace
}  // namespace vesk::lsp::testing
