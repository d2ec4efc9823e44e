// The UI checks through the built server: an editor sees each Ondrel error
// as one diagnostic with its note, and a fixed screen as none.

#include <gtest/gtest.h>

#include "lsp_client.h"

namespace vesk::lsp::testing {
namespace {

// Runs the built language server as a process through one document opened and then edited three
// times. After each text it expects exactly one publishDiagnostics notification. ui_error builds
// the expected diagnostic: severity 1, code vesk::verify, source vesk, and one related note at the
// same URI. Changing the spacing from 100 to 80 clears the geometry error but exposes a contrast
// error. Dropping fg and bg leaves nothing, and a text without import vesk_ondrel gets no UI
// checks despite its huge values. Shutdown must end with exit code 0 and empty stderr.
Json ui_error(const std::string& uri, const Json& at, const std::string& message,
              const Json& note_at, const std::string& note) {
  return {{"range", at},
          {"severity", 1},
          {"code", "vesk::verify"},
          {"source", "vesk"},
          {"message", message},
          {"relatedInformation",
           Json::array({{{"location", {{"uri", uri}, {"range", note_at}}}, {"message", note}}})}};
}

TEST(UiEndToEnd, AnEditedScreenThroughTheServer) {
  LspProcess server(VESK_LSP_BINARY);
  handshake(server);

  const std::string uri = "file:///nowhere/screen.vesk";
  const std::string head = "import vesk_ondrel\nrender:\n    VStack(spacing: ";
  const std::string rest =
      ") {\n        Button(\"Ok\", height: 500)\n        Text(\"Hi\", height: 500, fg: \"Red\", "
      "bg: \"White\")\n    }\n";
  struct Step {
    std::string text;
    Json diagnostics;
  };
  const Step steps[] = {
      {.text = head + "100" + rest,
       .diagnostics = Json::array({ui_error(
           uri, range(2, 4, 5, 5),
           "Ondrel Duredavi: geometry constraints are unsatisfiable for screen 1920x1080",
           range(2, 4, 5, 5), "UI layout may overflow the screen")})},
      {.text = head + "80" + rest,
       .diagnostics = Json::array({ui_error(
           uri, range(4, 36, 4, 41),
           "Ondrel Style: insufficient contrast between fg='Red' and bg='White' (requires >= 4.5:1)",
           range(4, 36, 4, 41), "increase contrast between text and background")})},
      {.text = head + "80" + rest.substr(0, rest.find(", fg:")) + ")\n    }\n",
       .diagnostics = Json::array()},
      {.text = "render:\n    Button(width: 5000, radius: 500)\n", .diagnostics = Json::array()},
  };
  int version = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    // The first step opens the document. Later steps replace its whole text through didChange with
    // a rising version.
    if (version == 1) {
      server.send(did_open(uri, step.text, version));
    } else {
      server.send(notification("textDocument/didChange",
                               {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {{{"text", step.text}}}}}));
    }
    ++version;
    EXPECT_EQ(server.next(), notification("textDocument/publishDiagnostics",
                                          {{"uri", uri}, {"diagnostics", step.diagnostics}}));
  }
  // The shutdown response is read and discarded before exit is sent. Closing stdin then lets the
  // server finish so wait can return its code.
  server.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  server.next();
  server.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  server.close_input();
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.stderr_text(), "");
}

}  // namespace
}  // namespace vesk::lsp::testing
