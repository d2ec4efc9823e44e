// The built server over pipes: a whole session, and the bad input a client
// (or anything else) may send.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lsp/console.h"
#include "lsp/framing.h"
#include "lsp_client.h"
#include "support/temp_dir.h"

namespace vesk::lsp::testing {
namespace {

// Path of the built server executable, taken from the VESK_LSP_BINARY macro.
const std::string kServer = VESK_LSP_BINARY;

// A JSON-RPC error response. The id is `nullptr` where no id could be read from the bad message.
Json error(const Json& id, int code, std::string_view message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}
// textDocumentSync 1 means whole-document sync in LSP. With no positionEncoding listed, positions
// count in UTF-16 by default.
const Json kInitializeResult = {{"jsonrpc", "2.0"},
                                {"id", 1},
                                {"result",
                                 {{"capabilities", {{"textDocumentSync", 1}}},
                                  {"serverInfo", {{"name", "vesk-lsp"}, {"version", "0.1.0"}}}}}};

// Lines and characters are zero-based. Severity 1 is Error in LSP.
Json diagnostic(int l0, int c0, int l1, int c1, std::string_view code, std::string_view message) {
  return {{"range", {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}}},
          {"severity", 1},
          {"code", code},
          {"source", "vesk"},
          {"message", message}};
}

TEST(EndToEnd, AWholeSession) {
  LspProcess server(kServer);
  const Handshake opened = handshake(server);
  EXPECT_EQ(opened.result, kInitializeResult);
  EXPECT_EQ(opened.log_message, log_initialized());

  // The space in the opened URI comes back percent-encoded as %20 in the published URI.
  const std::string uri = "file:///nowhere/my project/main.vesk";
  server.send(did_open(uri, "val x = 1\nyield x\n"));
  const Json syntax_error = Json::array({diagnostic(1, 0, 1, 5, "vesk::parse", "parse error: expected a statement")});
  EXPECT_EQ(server.next(), notification("textDocument/publishDiagnostics",
                                        {{"uri", "file:///nowhere/my%20project/main.vesk"}, {"diagnostics", syntax_error}}));

  // The change carries the full new text, which is valid. The empty diagnostics array that follows
  // clears the earlier error.
  server.send(notification("textDocument/didChange",
                           {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", "val x = 1\n"}}}}}));
  EXPECT_EQ(server.next(), notification("textDocument/publishDiagnostics",
                                        {{"uri", "file:///nowhere/my%20project/main.vesk"}, {"diagnostics", Json::array()}}));

  // Positional parameters name a document that was never opened, and the answer is an empty
  // diagnostics list rather than an error.
  server.send(request(2, "vesk/proofs", Json::array({"untitled:Untitled-1"})));
  EXPECT_EQ(server.next(), Json({{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"uri", "untitled:Untitled-1"}, {"diagnostics", Json::array()}}}}));

  server.send(request(3, "shutdown", nullptr));
  EXPECT_EQ(server.next(), Json({{"jsonrpc", "2.0"}, {"id", 3}, {"result", nullptr}}));
  // exit follows shutdown here, and the process must end with status 0 and write nothing to
  // stderr.
  server.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
  server.close_input();
  EXPECT_TRUE(server.output_ends());
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.stderr_text(), "");
}

// A chain of products that once held the solver for minutes, in the middle
// of asserting a fact, while the server read nothing: it gets its error in
// time, and the next version gets its own answer.
TEST(EndToEnd, AChainOfProductsIsAnsweredAndSoIsTheNextVersion) {
  LspProcess server(kServer);
  handshake(server);
  const std::string uri = "file:///nowhere/chain.vesk";
  std::string chain = "cell f(x: u32, t: Tensor<u32, [4]>):\n    val mut a: u32 = x + 1\n";
  // Squares `a` 24 times, so the index passed to `tensor.get` has no useful bound.
  for (int k = 0; k < 24; ++k) chain += "    a = a * a\n";
  server.send(did_open(uri, chain + "    tensor.get(t, a)\n"));
  // A longer 15-second deadline is allowed for the verifier's answer on this chain.
  auto first = server.next(std::chrono::milliseconds(15000));
  ASSERT_TRUE(first.has_value());
  const Json& published = (*first)["params"]["diagnostics"];
  ASSERT_EQ(published.size(), 1u) << *first;
  EXPECT_EQ(published[0]["code"], "vesk::verify");
  EXPECT_TRUE(published[0]["message"].get<std::string>().starts_with("tensor access may be out of bounds"))
      << published[0]["message"];

  // The second version guards the access with `a < 4`, matching the tensor's length, and must get
  // its own publication with no diagnostics.
  server.send(notification("textDocument/didChange",
                           {{"textDocument", {{"uri", uri}, {"version", 2}}},
                            {"contentChanges", {{{"text", chain + "    if a < 4:\n        tensor.get(t, a)\n"}}}}}));
  EXPECT_EQ(server.next(std::chrono::milliseconds(15000)),
            notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}}));
}

TEST(EndToEnd, AMaskedWriteIsPublishedAsAProofRecord) {
  // A project folder holding vesk.toml. The toml enables the vesk-iot plugin and declares an LED
  // register of 16 bytes with mask 0xF.
  vesk::testing::TempDir project;
  project.write("vesk.toml",
                "[[plugins]]\n"
                "name = \"vesk-iot\"\n"
                "trusted = true\n"
                "\n"
                "[[hardware.registers]]\n"
                "name = \"LED\"\n"
                "base = \"0x40020000\"\n"
                "size = 16\n"
                "mask = \"0xF\"\n");
  const auto document = project.write("blink.vesk", "");
  // Built from the absolute path of the written file. Its characters need no percent-encoding, so
  // the same string is expected back.
  const std::string uri = "file://" + document.string();
  const std::string toml_uri = "file://" + (project.path() / "vesk.toml").string();
  const std::string text =
      "cell blink(level: u32[0..1]):\n"
      "    val led = hw.open(\"led\")\n"
      "    hw.write_u32(led, 8, 15)\n";

  LspProcess server(kServer);
  EXPECT_EQ(handshake(server).result, kInitializeResult);
  server.send(did_open(uri, text));

  // Severity 3 is Information in LSP. Range 2:4-2:28 covers the 24-character call
  // "hw.write_u32(led, 8, 15)" on the third line.
  const Json published = {
      {"range", range(2, 4, 2, 28)},
      {"severity", 3},
      {"code", "nexus:vesk-iot;kind=verified;mask=0xF;range=0x0..0xF"},
      {"source", "vesk-nexus"},
      {"message", "Verified by Vesk-IoT Plugin: 'LED' register write is within bitmask limits (mask 0xF)."},
      {"relatedInformation",
       Json::array({
           {{"location", {{"uri", uri}, {"range", range(2, 4, 2, 28)}}}, {"message", "SMT: (<= 15 15)"}},
           {{"location", {{"uri", toml_uri}, {"range", range(1, 8, 1, 16)}}},
            {"message", "Enabled by vesk.toml plugin entry: 'vesk-iot' (trusted)"}},
           {{"location", {{"uri", uri}, {"range", range(2, 25, 2, 27)}}}, {"message", "Bitmask range: [0x0..0xF]"}},
           {{"location", {{"uri", uri}, {"range", range(2, 22, 2, 23)}}}, {"message", "Offset bound: <= 0xC"}},
       })}};
  EXPECT_EQ(server.next(), notification("textDocument/publishDiagnostics",
                                        {{"uri", uri}, {"diagnostics", Json::array({published})}}));

  server.send(request(2, "shutdown", nullptr));
  EXPECT_EQ(server.next(), Json({{"jsonrpc", "2.0"}, {"id", 2}, {"result", nullptr}}));
  server.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
  server.close_input();
  EXPECT_TRUE(server.output_ends());
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.stderr_text(), "");
}

TEST(EndToEnd, ExitWithoutShutdownEndsWithStatusZero) {
  LspProcess server(kServer);
  server.send(initialize_request());
  EXPECT_EQ(server.next(), kInitializeResult);
  // exit without a prior shutdown still ends the process with status 0.
  server.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
  server.close_input();
  EXPECT_TRUE(server.output_ends());
  EXPECT_EQ(server.wait(), 0);
}

TEST(EndToEnd, StandardInputMayBeARegularFile) {
  // The process id in the name keeps concurrent test runs from sharing one input file.
  const auto input = std::filesystem::temp_directory_path() / ("vesk-lsp-stdin-" + std::to_string(::getpid()));
  {
    std::ofstream file(input, std::ios::binary);
    // A hover request is framed right after initialize, so both requests are in the file before
    // the server starts.
    file << frame_message(initialize_request().dump()) << frame_message(request(2, "textDocument/hover", Json::object()).dump());
  }
  LspProcess server(kServer, input);
  // Everything is read at once: the hover was judged before initialize finished.
  std::vector<Json> got;
  while (auto m = server.next()) got.push_back(*m);
  EXPECT_EQ(got.size(), 2u);
  // `find` is used because the order of the two answers is not fixed. -32002 is LSP's "server not
  // initialized" code.
  EXPECT_NE(std::find(got.begin(), got.end(), kInitializeResult), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), error(2, -32002, "Server not initialized")), got.end());
  EXPECT_EQ(server.wait(), 0);
  std::filesystem::remove(input);
}

// Bad input: what is sent (after an optional initialize), whether the test
// then closes the input or the server must end on its own, and the messages
// expected before the output ends.
struct BadInputCase {
  std::string name;
  bool initialized = false;
  std::string bytes;
  bool close_input = false;
  std::vector<Json> expected;
};

// -32700 and -32600 are JSON-RPC's parse-error and invalid-request codes. The id is null because
// none was read.
Json parse_error() { return error(nullptr, -32700, "Parse error"); }
Json invalid_request() { return error(nullptr, -32600, "Invalid request"); }
// Adds the Content-Length header around `body`, giving a well-framed message.
std::string framed(std::string_view body) { return frame_message(body); }

TEST(EndToEnd, BadInputGetsItsAnswerAndTheProcessEndsCleanly) {
  // -32601 is JSON-RPC's method-not-found code, and `data` names the unknown method.
  Json not_found = error(5, -32601, "Method not found");
  not_found["error"]["data"] = "no/such";
  // Cases without `close_input` must end the server by themselves. 1099511627776 is 2^40 bytes
  // announced with only a few sent, so the body ends short only when input closes. The two "goes
  // on" cases leave the server running, so the test closes the input to end them.
  const BadInputCase cases[] = {
      {.name = "empty input", .bytes = "", .close_input = true, .expected = {}},
      {.name = "not JSON", .bytes = framed("{oops"), .expected = {parse_error()}},
      {.name = "not UTF-8", .bytes = framed("{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":\"\xC0\xAF\"}"), .expected = {parse_error()}},
      {.name = "missing Content-Length", .bytes = "Content-Type: text/json\r\n\r\n{}", .expected = {parse_error()}},
      {.name = "header without colon", .bytes = "Content-Length 2\r\n\r\n{}", .expected = {parse_error()}},
      {.name = "absurd Content-Length", .bytes = "Content-Length: 123456789012345678901234567890\r\n\r\n{}", .expected = {parse_error()}},
      {.name = "negative Content-Length", .bytes = "Content-Length: -2\r\n\r\n{}", .expected = {parse_error()}},
      {.name = "binary junk", .bytes = std::string("\x00\xFF\r\n\r\n", 6), .expected = {parse_error()}},
      {.name = "endless header", .bytes = std::string(70000, 'x'), .expected = {parse_error()}},
      {.name = "huge announced body, short at the end",
       .bytes = "Content-Length: 1099511627776\r\n\r\n{\"jsonrpc\":",
       .close_input = true,
       .expected = {parse_error()}},
      {.name = "short body at the end", .bytes = "Content-Length: 50\r\n\r\n{}", .close_input = true, .expected = {parse_error()}},
      {.name = "header cut at the end", .bytes = "Content-Length: 5\r\n", .close_input = true, .expected = {parse_error()}},
      {.name = "JSON array", .bytes = framed("[1,2]"), .expected = {invalid_request()}},
      {.name = "deeply nested id before the method",
       .bytes = framed(R"({"jsonrpc":"2.0","id":)" + std::string(60000, '[') + std::string(60000, ']') +
                       R"(,"method":"initialize"})"),
       .expected = {invalid_request()}},
      {.name = "no jsonrpc member", .bytes = framed(R"({"id":1,"method":"initialize"})"), .expected = {invalid_request()}},
      {.name = "fractional id", .bytes = framed(R"({"jsonrpc":"2.0","id":1.5,"method":"initialize"})"), .expected = {invalid_request()}},
      {.name = "unknown method goes on",
       .initialized = true,
       .bytes = framed(R"({"jsonrpc":"2.0","id":5,"method":"no/such","params":{}})"),
       .close_input = true,
       .expected = {not_found}},
      {.name = "parameters of the wrong type go on",
       .initialized = true,
       .bytes = framed(R"({"jsonrpc":"2.0","id":6,"method":"vesk/proofs","params":5})"),
       .close_input = true,
       .expected = {error(6, -32602, "invalid type: integer `5`, expected struct ProofsParams")}},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server process per case, so one case's state cannot affect the next.
    LspProcess server(kServer);
    if (c.initialized) {
      server.send(initialize_request());
      // ASSERT inside the loop stops the whole test at the first failed handshake, not only this
      // case.
      ASSERT_EQ(server.next(), kInitializeResult);
    }
    server.send_raw(c.bytes);
    if (c.close_input) server.close_input();
    // Messages must arrive in the listed order, and output must end after the last one.
    for (const Json& want : c.expected) EXPECT_EQ(server.next(), want);
    EXPECT_TRUE(server.output_ends()) << "the server did not end";
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.stderr_text(), "");
  }
}

// Nested values of any depth and shape are read in one pass without
// recursion, so neither the stack nor the time grows with the depth. Each
// message is sent in the state where its parameters are decoded; the
// request after them must still be answered, within next()'s deadline.
TEST(EndToEnd, DeeplyNestedMessagesNeitherCrashNorStall) {
  // An array 60,000 levels deep inside an object, followed by another member.
  const std::string deep = R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"x":)" +
                           std::string(60000, '[') + std::string(60000, ']') + R"(,"y":1}})";
  // Objects 40,000 levels deep, each with a member after the nested one (480 KB).
  std::string wide = R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":)";
  // Each opener `{"a":` is 5 bytes and each closer `,"b":1}` is 7 bytes. 40,000 of each make
  // 480,000 bytes before the prefix, hence the check below.
  for (int i = 0; i < 40000; ++i) wide += R"({"a":)";
  wide += "1";
  for (int i = 0; i < 40000; ++i) wide += R"(,"b":1})";
  wide += "}";
  ASSERT_GT(wide.size(), 480000u);

  LspProcess server(kServer);
  server.send_raw(framed(deep));  // before initialize: dropped unread
  EXPECT_EQ(handshake(server).result, kInitializeResult);
  server.send_raw(framed(deep));
  server.send_raw(framed(wide));
  // This request must still be answered after the two deep messages, showing the server keeps
  // reading.
  server.send(request(2, "vesk/proofs", Json::array({"untitled:Untitled-1"})));
  EXPECT_EQ(server.next(), Json({{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"uri", "untitled:Untitled-1"}, {"diagnostics", Json::array()}}}}));
  server.close_input();
  EXPECT_TRUE(server.output_ends());
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.stderr_text(), "");
}

// An emoji (two UTF-16 units, one scalar value) ahead of an error on its
// line: the client that agreed on "utf-32" counts it once, every other
// client twice, so the squiggle lands under the name in both.
TEST(EndToEnd, PositionsCountInTheAgreedEncoding) {
  struct Case {
    std::string name;
    Json capabilities;
    Json capabilities_result;
    int start_character;
  };
  const Case cases[] = {
      {.name = "default capabilities", .capabilities = Json::object(),
       .capabilities_result = Json::parse(R"({"textDocumentSync":1})"), .start_character = 15},
      {.name = "utf-32 offered", .capabilities = Json::parse(R"({"general":{"positionEncodings":["utf-16","utf-32"]}})"),
       .capabilities_result = Json::parse(R"({"positionEncoding":"utf-32","textDocumentSync":1})"), .start_character = 14},
  };
  // "val s = \"" is 9 bytes, then the emoji (2 UTF-16 units, 1 scalar), the closing quote and " +
  // ". In UTF-16, y starts at 9+2+1+3 = 15; in UTF-32 it starts at 9+1+1+3 = 14.
  const std::string text = "val s = \"\xF0\x9F\x98\x80\" + y\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LspProcess server(kServer);
    Json expected_result = kInitializeResult;
    // Only the capabilities differ from the default answer, and only when "utf-32" is offered.
    expected_result["result"]["capabilities"] = c.capabilities_result;
    EXPECT_EQ(handshake(server, c.capabilities).result, expected_result);
    server.send(did_open("untitled:a", text));
    const Json expected = Json::array({diagnostic(0, c.start_character, 0, c.start_character + 1, "vesk::sema",
                                                  "semantic error: unknown identifier 'y'")});
    EXPECT_EQ(server.next(), notification("textDocument/publishDiagnostics", {{"uri", "untitled:a"}, {"diagnostics", expected}}));
    // Named parameters are used here. The answer repeats the published diagnostics in the same
    // agreed encoding.
    server.send(request(2, "vesk/proofs", {{"uri", "untitled:a"}}));
    EXPECT_EQ(server.next(), Json({{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"uri", "untitled:a"}, {"diagnostics", expected}}}}));
    server.close_input();
    EXPECT_TRUE(server.output_ends());
    EXPECT_EQ(server.wait(), 0);
  }
}

// The peak of the process's address space, in KiB.
long vm_peak_kib(pid_t pid) {
  // /proc/<pid>/status has a line such as "VmPeak:   12345 kB". `stol` skips the spaces after the
  // prefix and stops at " kB". -1 means the line was not found.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmPeak:")) return std::stol(line.substr(7));
  }
  return -1;
}

TEST(EndToEnd, AnAnnouncedLengthIsNotAllocatedBeforeItsBytesArrive) {
#if defined(__SANITIZE_ADDRESS__)
  // Skipped under AddressSanitizer, whose reserved shadow memory would make the peak figure
  // meaningless.
  GTEST_SKIP() << "the sanitizer's shadow memory hides the figure";
#endif
  LspProcess server(kServer);
  // Announces 4,000,000,000 bytes and sends only the start of the body.
  server.send_raw("Content-Length: 4000000000\r\n\r\n{\"jsonrpc\":");
  // The server waits for the rest of the body, without room reserved for it.
  EXPECT_FALSE(server.next(milliseconds(300)).has_value());
  const long peak = vm_peak_kib(server.pid());
  EXPECT_GT(peak, 0);
  // 1L << 20 KiB is 1 GiB, well below the announced 4 GB, so space for the body cannot have been
  // reserved.
  EXPECT_LT(peak, 1L << 20) << "KiB of address space";
  server.close_input();
  // Closing the input leaves the body short, and that gives a parse error.
  EXPECT_EQ(server.next(), parse_error());
  EXPECT_TRUE(server.output_ends());
  EXPECT_EQ(server.wait(), 0);
}

TEST(EndToEnd, ARuntimeThatCannotBeBuiltEndsWith101) {
  ::testing::internal::CaptureStderr();
  // `run_main` takes a factory for the runtime. This one fails with a fixed system-style message.
  const int status = run_main({}, []() -> std::expected<std::unique_ptr<Runtime>, std::string> {
    return std::unexpected("Resource temporarily unavailable");
  });
  // A runtime that cannot be built gives exit status 101, and the failure text goes to this
  // process's stderr, which the test captures.
  EXPECT_EQ(status, 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed building the Runtime: Resource temporarily unavailable\n");
}

}  // namespace
}  // namespace vesk::lsp::testing
