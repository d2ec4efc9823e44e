// The protocol service in-process: transcripts of what a client sends and
// what it must get back.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/panic.h"
#include "lsp/framing.h"
#include "lsp/jsonrpc.h"
#include "memory_session.h"

namespace vesk::lsp::testing {
namespace {

// Drives the language service through an in-memory session by sending it JSON-RPC messages and
// checking every reply, publish and silence against exact JSON. The fixture's analysis echoes the
// analysed text back as a single diagnostic, so each publish or vesk/proofs answer shows which
// text the service stored. It also keeps shared counters that tests read after the run.
// Concurrency tests hold the session's output so handlers stall on the writer, queue more work,
// then release the output and compare the replies as an unordered set. A second fixture uses an
// analysis that panics or throws, to check that the failure becomes one diagnostic spanning the
// stored text.
constexpr std::string_view kUri = "file:///work/a.vesk";

// The analysis of these tests: one diagnostic whose message is the text it
// was given, so each publish shows what was analysed. Counts its runs and
// keeps the position encoding of each.
struct EchoAnalysis {
  // Held through shared_ptr so the lambda returned by fn() and this struct share one counter. The
  // test can still read it after the session has taken the function.
  std::shared_ptr<int> runs = std::make_shared<int>(0);
  // Gets one entry per analysis run, in run order. A test can then check that both publishes and
  // vesk/proofs analysed in the negotiated encoding.
  std::shared_ptr<std::vector<PositionEncoding>> encodings = std::make_shared<std::vector<PositionEncoding>>();
  AnalyzeFn fn() {
    // Captures the pointers by value, so the returned function keeps the counters alive even if
    // this struct goes first. Every fn() result shares the same counts.
    return [runs = runs, encodings = encodings](const Uri&, std::string_view text, PositionEncoding encoding,
                                                std::chrono::steady_clock::time_point) {
      ++*runs;
      encodings->push_back(encoding);
      // echo() spells out the JSON this diagnostic must serialise to: a zero range at both ends,
      // severity 1, code "echo", source "test".
      return std::vector<Diagnostic>{{.range = {}, .code = "echo", .source = "test", .message = std::string(text), .related_information = {}}};
    };
  }
};

// The expected diagnostics for one echoed text. echo("") means the service analysed an empty
// document, because nothing was stored and no file was read.
Json echo(std::string_view text) {
  return Json::array({{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
                       {"severity", 1},
                       {"code", "echo"},
                       {"source", "test"},
                       {"message", text}}});
}

Json proofs(const Json& id, const Json& params) { return request(id, "vesk/proofs", params); }
// vesk/proofs answers its id with the normalised uri and the same diagnostics a publish of that
// document would carry.
Json proofs_result(const Json& id, std::string_view uri, const Json& diagnostics) {
  return result(id, {{"uri", uri}, {"diagnostics", diagnostics}});
}

class ServiceTest : public ::testing::Test {
 protected:
  EchoAnalysis analysis;
  // Declared after analysis because members initialise in declaration order, so analysis.fn()
  // already exists when the session is built.
  MemorySession s{analysis.fn()};

  // Runs the handshake to the running state. The expected result has no positionEncoding member,
  // which is the answer when utf-32 is not offered. The log message is what the service sends in
  // reply to initialized.
  void initialize() {
    s.send(initialize_request(1));
    s.expect(result(1, Json::parse(R"({"capabilities":{"textDocumentSync":1},"serverInfo":{"name":"vesk-lsp","version":"0.1.0"}})")));
    s.send(notification("initialized", Json::object()));
    s.expect(log_initialized());
  }

  // Holds the output and sends didOpen notifications until every handler
  // slot is taken: each waits to hand its publish to the stalled writer.
  void saturate(int opens = 6) {
    s.hold_output();
    // With the default six opens, four handlers block on their publish, one publish sits in the
    // writer and one waits in the client queue. A request sent next therefore stays pending until
    // release_output.
    for (int i = 0; i < opens; ++i) s.send(did_open("file:///work/busy" + std::to_string(i) + ".vesk", "busy"));
  }

  // Reads `n` messages and compares them, ignoring their order.
  void expect_unordered(std::vector<Json> expected) {
    std::vector<std::string> got;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      auto m = s.next();
      // Stops at the first missing message, so a short reply list fails here with a count instead
      // of in the comparison below.
      ASSERT_TRUE(m.has_value()) << "only " << i << " of " << expected.size() << " messages";
      got.push_back(m->dump());
    }
    std::vector<std::string> want;
    for (const Json& e : expected) want.push_back(e.dump());
    // Comparing sorted dumps makes the check independent of the order in which concurrent handlers
    // finish.
    std::ranges::sort(got);
    std::ranges::sort(want);
    EXPECT_EQ(got, want);
  }

  // The publishes that saturate(opens) eventually produces, one per busy document, each echoing
  // "busy".
  std::vector<Json> busy_publishes(int opens = 6) {
    std::vector<Json> out;
    for (int i = 0; i < opens; ++i) out.push_back(publish("file:///work/busy" + std::to_string(i) + ".vesk", echo("busy")));
    return out;
  }
};

TEST_F(ServiceTest, LifecycleFromInitializeToExit) {
  initialize();
  s.send(did_open(kUri, "val x = 1\n"));
  s.expect(publish(kUri, echo("val x = 1\n")));
  s.send(proofs(2, {{"uri", kUri}}));
  s.expect(proofs_result(2, kUri, echo("val x = 1\n")));
  s.send(request(3, "shutdown"));
  s.expect(result(3, nullptr));
  // After shutdown: requests are refused, notifications dropped.
  s.send(proofs(4, {{"uri", kUri}}));
  s.expect(error(4, -32600, "Invalid request"));
  s.send(did_change(kUri, {"changed"}));
  s.send(request(5, "shutdown"));
  s.expect(error(5, -32600, "Invalid request"));
  s.send(notification("exit"));
  // exit itself gets no answer. The service only stops when the next message arrives, which is the
  // initialize below.
  EXPECT_FALSE(s.service_ended()) << "the service ends at the next message after exit";
  s.send(initialize_request(6));
  EXPECT_TRUE(s.service_ended());
  s.finish();
  // Two runs: the didOpen publish and vesk/proofs 2. The refused proofs 4 and the didChange
  // dropped after shutdown never reach the analysis.
  EXPECT_EQ(*analysis.runs, 2);
}

TEST_F(ServiceTest, InitializeResultIgnoresTheOtherParameters) {
  // The result only depends on capabilities. processId, rootUri, trace and the nested textDocument
  // capability leave it equal to initialize_result().
  s.send(request(1, "initialize", Json::parse(R"({"processId":null,"rootUri":"file:///x","capabilities":{"textDocument":{}},"trace":"verbose"})")));
  s.expect(result(1, initialize_result()));
  // A second initialize in the same session is refused as an invalid request.
  s.send(initialize_request(2));
  s.expect(error(2, -32600, "Invalid request"));
  s.finish();
}

struct EncodingCase {
  std::string name;
  Json capabilities;
  PositionEncoding encoding;
};

// "utf-32" is taken whenever the client offers it, and announced; otherwise,
// malformed offers included, positions stay in UTF-16 and the answer is the
// plain one. Publishes and vesk/proofs both analyse in the agreed encoding.
TEST(PositionEncodingNegotiation, ChosenAtInitializeForTheWholeSession) {
  // Puts any JSON under general.positionEncodings, so malformed shapes reach the service as well
  // as proper lists.
  const auto offer = [](Json encodings) { return Json{{"general", {{"positionEncodings", std::move(encodings)}}}}; };
  const EncodingCase cases[] = {
      {.name = "nothing offered", .capabilities = Json::object(), .encoding = PositionEncoding::Utf16},
      {.name = "utf-16 only", .capabilities = offer({"utf-16"}), .encoding = PositionEncoding::Utf16},
      {.name = "utf-32 only", .capabilities = offer({"utf-32"}), .encoding = PositionEncoding::Utf32},
      {.name = "utf-32 after others", .capabilities = offer({"utf-8", "utf-16", "utf-32"}), .encoding = PositionEncoding::Utf32},
      {.name = "empty list", .capabilities = offer(Json::array()), .encoding = PositionEncoding::Utf16},
      {.name = "names are exact", .capabilities = offer({"UTF-32"}), .encoding = PositionEncoding::Utf16},
      {.name = "not a list", .capabilities = offer("utf-32"), .encoding = PositionEncoding::Utf16},
      {.name = "a non-string element", .capabilities = offer({"utf-32", 32}), .encoding = PositionEncoding::Utf16},
      {.name = "list is null", .capabilities = offer(nullptr), .encoding = PositionEncoding::Utf16},
      {.name = "general not an object", .capabilities = Json{{"general", {"utf-32"}}}, .encoding = PositionEncoding::Utf16},
  };
  const Json plain = Json::parse(R"({"capabilities":{"textDocumentSync":1},"serverInfo":{"name":"vesk-lsp","version":"0.1.0"}})");
  const Json utf32 = Json::parse(
      R"({"capabilities":{"positionEncoding":"utf-32","textDocumentSync":1},"serverInfo":{"name":"vesk-lsp","version":"0.1.0"}})");
  // Each case builds a fresh analysis and session, because the encoding is fixed once per session
  // at initialize.
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EchoAnalysis analysis;
    MemorySession s{analysis.fn()};
    s.send(request(1, "initialize", Json{{"capabilities", c.capabilities}}));
    s.expect(result(1, c.encoding == PositionEncoding::Utf32 ? utf32 : plain));
    s.send(notification("initialized", Json::object()));
    s.expect(log_initialized());
    s.send(did_open(kUri, "x"));
    s.expect(publish(kUri, echo("x")));
    s.send(proofs(2, {{"uri", kUri}}));
    s.expect(proofs_result(2, kUri, echo("x")));
    s.finish();
    // Exactly two runs, the didOpen publish and vesk/proofs 2, and both used the case's encoding.
    EXPECT_EQ(*analysis.encodings, std::vector<PositionEncoding>(2, c.encoding));
  }
}

TEST_F(ServiceTest, BeforeInitializeRequestsAreRefusedAndNotificationsDropped) {
  s.send(proofs(1, {{"uri", kUri}}));
  s.expect(error(1, -32002, "Server not initialized"));
  s.send(request(2, "shutdown"));
  s.expect(error(2, -32002, "Server not initialized"));
  s.send(request(3, "textDocument/hover", Json::object()));
  s.expect(error(3, -32002, "Server not initialized"));
  s.send(did_open(kUri, "opened too early"));
  // initialized before initialize is dropped like any other notification, so not even the log
  // message comes back.
  s.send(notification("initialized", Json::object()));
  s.expect_silence();
  initialize();
  // The early didOpen stored nothing: the document is analysed as empty.
  s.send(proofs(4, {{"uri", kUri}}));
  // echo("") shows the early didOpen stored nothing. kUri names no file on disk either, so the
  // empty text is analysed.
  s.expect(proofs_result(4, kUri, echo("")));
  s.finish();
}

TEST_F(ServiceTest, InitializeWithBadParametersIsInvalidParams) {
  // Each malformed shape gets -32602 with its own decoding message. The session stays
  // uninitialised, so the initialize() below still succeeds.
  s.send(request(1, "initialize"));
  s.expect(error(1, -32602, "Missing params field"));
  s.send(request(2, "initialize", Json::object()));
  s.expect(error(2, -32602, "missing field `capabilities`"));
  s.send(request(3, "initialize", Json::array()));
  s.expect(error(3, -32602, "invalid type: sequence, expected struct InitializeParams"));
  initialize();
  s.finish();
}

TEST_F(ServiceTest, DefaultRepliesAndUnknownMethods) {
  initialize();
  s.send(request(2, "textDocument/hover", Json::object()));
  s.expect(error(2, -32601, "Method not found"));
  s.send(request(3, "workspace/executeCommand", Json::object()));
  s.expect(error(3, -32601, "Method not found"));
  s.send(request(4, "vesk/unknown", Json::object()));
  Json not_found = error(4, -32601, "Method not found");
  // Only the vesk/ method carries the method name as error.data. The standard methods above get
  // the bare error.
  not_found["error"]["data"] = "vesk/unknown";
  s.expect(not_found);
  // Unknown "$/" requests, unknown notifications and the eight ignored
  // notifications get no answer.
  s.send(request(5, "$/unknown", Json::object()));
  s.send(notification("vesk/unknown", Json::object()));
  for (const char* ignored : {"textDocument/willSave", "textDocument/didSave", "workspace/didChangeConfiguration",
                              "workspace/didChangeWorkspaceFolders", "workspace/didCreateFiles",
                              "workspace/didRenameFiles", "workspace/didDeleteFiles",
                              "workspace/didChangeWatchedFiles"}) {
    s.send(notification(ignored, Json::object()));
  }
  s.expect_silence();
  s.finish();
}

TEST_F(ServiceTest, KindMismatchesFollowTheStateRuleOfTheMethod) {
  const Json open_params = did_open(kUri, "x").at("params");
  // Before initialize, a notification method is dropped, with an id too.
  s.send(request(2, "textDocument/didOpen", open_params));
  // initialized with an id before initialize is dropped as well. It neither answers nor starts the
  // session.
  s.send(request(3, "initialized", Json::object()));
  s.expect_silence();
  initialize();
  // Initialized: a notification method sent with an id is refused and not run.
  s.send(request(4, "textDocument/didOpen", open_params));
  s.expect(error(4, -32600, "Invalid request"));
  s.send(request(5, "textDocument/didSave", Json::object()));
  s.expect(error(5, -32600, "Invalid request"));
  // $/cancelRequest is a notification method, so an id gets it refused like didOpen and didSave,
  // and nothing is cancelled.
  s.send(request(6, "$/cancelRequest", Json{{"id", 4}}));
  s.expect(error(6, -32600, "Invalid request"));
  // A request method without an id is dropped unrun.
  s.send(notification("vesk/proofs", Json{{"uri", kUri}}));
  s.send(notification("initialize", Json{{"capabilities", Json::object()}}));
  s.expect_silence();
  EXPECT_EQ(*analysis.runs, 0);
  // Its state rule still applies: shutdown without an id shuts down.
  s.send(notification("shutdown"));
  s.expect_silence();
  // The shutdown notification above already moved the session to shut down, so this shutdown
  // request is refused.
  s.send(request(7, "shutdown"));
  s.expect(error(7, -32600, "Invalid request"));
  s.send(request(8, "textDocument/didOpen", open_params));
  // After shutdown, a notification method with an id is dropped rather than refused.
  s.expect_silence();
  // exit with an id is still exit: no answer, and the next message ends the service.
  s.send(request(9, "exit"));
  s.expect_silence();
  EXPECT_FALSE(s.service_ended());
  s.send(request(10, "shutdown"));
  // The shutdown request is the next message after exit, so it ends the service and gets no
  // answer.
  EXPECT_TRUE(s.service_ended());
  s.finish();
  // No run at all: every didOpen was dropped or refused, and the vesk/proofs notification was
  // never run.
  EXPECT_EQ(*analysis.runs, 0);
}

TEST_F(ServiceTest, DocumentSynchronisation) {
  initialize();
  const std::string other = "file:///work/b.vesk";
  s.send(did_open(kUri, "one"));
  s.expect(publish(kUri, echo("one")));
  s.send(did_open(kUri, "two"));
  s.expect(publish(kUri, echo("two")));
  // Empty change list: nothing stored, the stored text published again.
  s.send(did_change(kUri, {}));
  s.expect(publish(kUri, echo("two")));
  // Several changes: the last one is the whole text.
  s.send(did_change(kUri, {"first", "second", "third"}));
  s.expect(publish(kUri, echo("third")));
  // Never opened: the change stores the text.
  s.send(did_change(other, {"unopened"}));
  // didChange on a never-opened uri stores its last change, which is why vesk/proofs 3 below still
  // finds "unopened".
  s.expect(publish(other, echo("unopened")));
  // Never opened and no change: the empty text.
  s.send(did_change("file:///work/c.vesk", {}));
  s.expect(publish("file:///work/c.vesk", echo("")));
  s.send(did_close(kUri));
  // Closing publishes an empty diagnostics list, for an open document and for a never-opened uri
  // alike.
  s.expect(publish(kUri, Json::array()));
  s.send(did_close("file:///work/never.vesk"));
  s.expect(publish("file:///work/never.vesk", Json::array()));
  // Closed: vesk/proofs no longer finds the text (and there is no such file).
  s.send(proofs(2, {{"uri", kUri}}));
  // The closed document is gone from the store and no file backs kUri, so the proofs analyse the
  // empty text.
  s.expect(proofs_result(2, kUri, echo("")));
  s.send(proofs(3, {{"uri", other}}));
  s.expect(proofs_result(3, other, echo("unopened")));
  s.finish();
}

TEST_F(ServiceTest, EquivalentUriFormsNameOneDocument) {
  initialize();
  s.send(did_open("FILE:///work/a%7eb%2fc.vesk", "text"));
  // The scheme is lower-cased, %7e becomes "~", and %2f stays encoded with its hex upper-cased.
  // The publish uses that normalised form.
  s.expect(publish("file:///work/a~b%2Fc.vesk", echo("text")));
  // The "." segment is dropped and the array form of params is taken, so this names the document
  // stored above.
  s.send(proofs(2, Json::array({"file:///work/./a~b%2Fc.vesk"})));
  s.expect(proofs_result(2, "file:///work/a~b%2Fc.vesk", echo("text")));
  s.finish();
}

TEST_F(ServiceTest, BadParametersNeverLoseAStoredDocument) {
  initialize();
  s.send(did_open(kUri, "kept"));
  s.expect(publish(kUri, echo("kept")));
  // Malformed variants: contentChanges not an array, a missing version, didOpen without languageId
  // and version, a uri that is not a URI, a numeric uri, no params, and an array id for a cancel.
  const Json bad[] = {
      notification("textDocument/didChange", Json{{"textDocument", {{"uri", kUri}, {"version", 2}}}, {"contentChanges", 5}}),
      notification("textDocument/didChange", Json{{"textDocument", {{"uri", kUri}}}, {"contentChanges", Json::array()}}),
      notification("textDocument/didOpen", Json{{"textDocument", {{"uri", kUri}, {"text", "lost"}}}}),
      notification("textDocument/didOpen", Json{{"textDocument", {{"uri", "not a uri"}, {"languageId", "v"}, {"version", 1}, {"text", "x"}}}}),
      notification("textDocument/didClose", Json{{"textDocument", {{"uri", 7}}}}),
      notification("textDocument/didClose"),
      notification("$/cancelRequest", Json{{"id", Json::array()}}),
  };
  for (const Json& message : bad) s.send(message);
  // Notifications have no id to answer, so each bad one is dropped with no error and no publish.
  s.expect_silence();
  s.send(proofs(2, {{"uri", kUri}}));
  // The stored text is still "kept", so none of the failed decodes touched the document.
  s.expect(proofs_result(2, kUri, echo("kept")));
  s.finish();
}

TEST_F(ServiceTest, DuplicateIdOfAPendingRequestIsRefused) {
  initialize();
  // Saturating first keeps proofs 7 pending when the second 7 arrives, so the duplicate check can
  // see it.
  saturate();
  s.send(proofs(7, {{"uri", kUri}}));
  s.send(proofs(7, {{"uri", kUri}}));
  // The string "7" is a different id from the number 7, so it is accepted and answered.
  s.send(proofs("7", {{"uri", kUri}}));
  // Shutdown's state rule comes before the duplicate check: refused, yet shut down.
  s.send(request(7, "shutdown"));
  // The shutdown above switched the state, so proofs 8 is refused by the shutdown rule rather than
  // run.
  s.send(proofs(8, {{"uri", kUri}}));
  s.release_output();
  auto expected = busy_publishes();
  // echo("") because kUri is never opened in this test and has no file.
  expected.push_back(proofs_result(7, kUri, echo("")));
  expected.push_back(error(7, -32600, "Invalid request"));
  expected.push_back(proofs_result("7", kUri, echo("")));
  expected.push_back(error(7, -32600, "Invalid request"));
  expected.push_back(error(8, -32600, "Invalid request"));
  expect_unordered(expected);
  s.finish();
}

TEST_F(ServiceTest, CancelledWhileQueuedIsAnsweredCanceledAndNeverRuns) {
  initialize();
  saturate();
  s.send(proofs(7, {{"uri", kUri}}));
  s.send(proofs(8, {{"uri", kUri}}));
  s.send(notification("$/cancelRequest", Json{{"id", 7}}));
  // Id 99 names no pending request, so this cancel draws nothing.
  s.send(notification("$/cancelRequest", Json{{"id", 99}}));
  s.release_output();
  auto expected = busy_publishes();
  // The cancelled request gets -32800 Canceled in place of its result.
  expected.push_back(error(7, -32800, "Canceled"));
  expected.push_back(proofs_result(8, kUri, echo("")));
  expect_unordered(expected);
  // The six opens and request 8 ran; request 7 did not.
  EXPECT_EQ(*analysis.runs, 7);
  s.finish();
}

TEST_F(ServiceTest, AtMostFourHandlersRunAtOnce) {
  initialize();
  saturate(10);
  // Four handlers wait to publish; one publish is being written and one
  // waits in the client queue. The other four opens have not started.
  EXPECT_LE(*analysis.runs, 6);
  s.release_output();
  expect_unordered(busy_publishes(10));
  // Once the output is released, all ten queued opens run, each exactly once.
  EXPECT_EQ(*analysis.runs, 10);
  s.finish();
}

TEST_F(ServiceTest, ReaderWaitsWhileTheHandlerQueueIsFull) {
  initialize();
  s.hold_output();
  // Large enough messages that the reader's chunked reads show where it stopped.
  const std::string text(2000, 'x');
  std::string burst;
  for (int i = 0; i < 130; ++i) burst += frame_message(did_open("file:///work/q" + std::to_string(i) + ".vesk", text).dump());
  s.send_raw(burst);
  // unread_input counts bytes the reader has not consumed. A nonzero count while output is held
  // shows the reader stopped partway through the burst.
  EXPECT_GT(s.unread_input(), 0u) << "the reader went on past a full queue";
  s.release_output();
  for (int i = 0; i < 130; ++i) ASSERT_TRUE(s.next().has_value()) << i;
  // After release, the handlers drain and the reader takes the rest of the burst.
  EXPECT_EQ(s.unread_input(), 0u);
  s.finish();
}

TEST_F(ServiceTest, ExitCancelsPendingRequestsAndStopsNotifications) {
  initialize();
  saturate();
  s.send(proofs(9, {{"uri", kUri}}));
  s.send(request(10, "shutdown"));
  s.send(notification("exit"));
  // Input ends with proofs 9, shutdown and exit all queued behind the held output.
  s.end_input();
  s.release_output();
  // Only the publish already being written gets out. Shutdown is not among
  // the cancellable requests: it still answers.
  s.expect(publish("file:///work/busy0.vesk", echo("busy")));
  // The pending proofs 9 is answered Canceled. The five busy publishes that were not yet being
  // written never appear.
  expect_unordered({error(9, -32800, "Canceled"), result(10, nullptr)});
  s.finish();
}

TEST_F(ServiceTest, InitializeCannotBeCancelled) {
  // Before initialize, refusals take the handler slots while the output is held.
  s.hold_output();
  // Six refusals before initialize fill the handler slots while the output is held, as saturate
  // does after initialize.
  for (int id = 10; id < 16; ++id) s.send(request(id, "textDocument/hover", Json::object()));
  s.send(initialize_request(1));
  // The cancel arrives while initialize is still queued, yet initialize is answered with its
  // normal result below.
  s.send(notification("$/cancelRequest", Json{{"id", 1}}));
  s.release_output();
  std::vector<Json> expected;
  for (int id = 10; id < 16; ++id) expected.push_back(error(id, -32002, "Server not initialized"));
  expected.push_back(result(1, initialize_result()));
  expect_unordered(expected);
  s.send(notification("initialized", Json::object()));
  // The session reached the initialized state despite the cancel, so initialized draws the log
  // message.
  s.expect(log_initialized());
  s.finish();
}

TEST_F(ServiceTest, UndecodableInputEndsTheServiceAfterQueuedWork) {
  initialize();
  // Both frames go in one write: a valid proofs request followed by a body that is not JSON.
  s.send_raw(frame_message(proofs(2, {{"uri", kUri}}).dump()) + frame_message("{not json"));
  // The queued proofs 2 still answers. The parse error has a null id because no id could be read.
  expect_unordered({proofs_result(2, kUri, echo("")), error(nullptr, -32700, "Parse error")});
  EXPECT_TRUE(s.service_ended());
  s.send(proofs(3, {{"uri", kUri}}));
  // Once the service has ended, further requests get no answer, so this test does not call finish.
  s.expect_silence();
}

TEST_F(ServiceTest, ResponsesFromTheClientAreDropped) {
  initialize();
  // A result and an error response from the client match no outgoing request. Both are dropped
  // silently and the service keeps running.
  s.send(Json{{"jsonrpc", "2.0"}, {"id", 5}, {"result", nullptr}});
  s.send(Json{{"jsonrpc", "2.0"}, {"id", 6}, {"error", {{"code", 1}, {"message", "m"}}}});
  s.expect_silence();
  EXPECT_FALSE(s.service_ended());
  s.finish();
}

// vesk/proofs parameters: each case is the params member (absent when
// nullopt) and either the uri of the result or the invalid-params message.
struct ProofsCase {
  std::string name;
  std::optional<Json> params;
  std::string result_uri = "";
  // An empty error selects the success branch in the loop below, so every success case must set
  // result_uri.
  std::string error = "";
};

TEST_F(ServiceTest, ProofsParameterDecoding) {
  initialize();
  const ProofsCase cases[] = {
      {.name = "object", .params = Json{{"uri", kUri}}, .result_uri = std::string(kUri)},
      {.name = "extra members", .params = Json{{"x", 1}, {"uri", kUri}, {"y", Json::array()}}, .result_uri = std::string(kUri)},
      {.name = "array", .params = Json::array({kUri}), .result_uri = std::string(kUri)},
      {.name = "space in path", .params = Json{{"uri", "file:///work/a b.vesk"}}, .result_uri = "file:///work/a%20b.vesk"},
      {.name = "untitled", .params = Json{{"uri", "untitled:Untitled-1"}}, .result_uri = "untitled:Untitled-1"},
      {.name = "missing params", .params = std::nullopt, .error = "Missing params field"},
      {.name = "null", .params = Json(nullptr), .error = "invalid type: null, expected struct ProofsParams"},
      {.name = "empty object", .params = Json::object(), .error = "missing field `uri`"},
      {.name = "empty array", .params = Json::array(), .error = "invalid length 0, expected struct ProofsParams with 1 element"},
      {.name = "two elements", .params = Json::array({kUri, kUri}), .error = "invalid length 2, expected fewer elements in array"},
      {.name = "bare string", .params = Json(kUri), .error = "invalid type: string \"file:///work/a.vesk\", expected struct ProofsParams"},
      {.name = "number", .params = Json(5), .error = "invalid type: integer `5`, expected struct ProofsParams"},
      {.name = "uri not a string", .params = Json{{"uri", 5}}, .error = "invalid type: integer `5`, expected a string representing a URI"},
      {.name = "array element not a string", .params = Json::array({true}), .error = "invalid type: boolean `true`, expected a string representing a URI"},
      {.name = "relative uri", .params = Json{{"uri", "a.vesk"}}, .error = "invalid URI: relative URI without a scheme"},
  };
  // Ids are incremented before use, so the first case sends 101 and the results stay apart from
  // the earlier ids.
  int id = 100;
  for (const ProofsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A nullopt params makes request() omit the params member, which is what the "missing params"
    // case needs.
    Json message = request(++id, "vesk/proofs", c.params);
    s.send(message);
    if (c.error.empty()) {
      // None of these uris is open or on disk, so every successful case analyses the empty text.
      s.expect(proofs_result(id, c.result_uri, echo("")));
    } else {
      s.expect(error(id, -32602, c.error));
    }
  }
  s.finish();
}

TEST_F(ServiceTest, ProofsDuplicateUriMember) {
  initialize();
  // Sent as raw text so that both "uri" members reach the service's decoder, which rejects the
  // second one.
  s.send_raw(frame_message(R"({"jsonrpc":"2.0","id":2,"method":"vesk/proofs","params":{"uri":"file:///a","uri":"file:///b"}})"));
  s.expect(error(2, -32602, "duplicate field `uri`"));
  s.finish();
}

TEST_F(ServiceTest, ProofsReadsTheFileWhenTheDocumentIsNotOpen) {
  initialize();
  // The process id in the directory name keeps concurrent test processes from sharing the file.
  const auto dir = std::filesystem::temp_directory_path() / ("vesk-lsp-proofs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "on disk.vesk";
  const std::string uri = "file://" + dir.string() + "/on%20disk.vesk";
  auto write = [&](std::string_view text) { std::ofstream(path, std::ios::binary) << text; };

  write("from disk\n");
  s.send(proofs(2, {{"uri", uri}}));
  s.expect(proofs_result(2, uri, echo("from disk\n")));
  write("changed on disk\n");
  // The changed content comes back, so the file is read again on each request and not cached.
  s.send(proofs(3, {{"uri", uri}}));
  s.expect(proofs_result(3, uri, echo("changed on disk\n")));
  // An open document wins over the file.
  s.send(did_open(uri, "in the editor"));
  s.expect(publish(uri, echo("in the editor")));
  s.send(proofs(4, {{"uri", uri}}));
  // While the document is open, its editor text is analysed instead of the file.
  s.expect(proofs_result(4, uri, echo("in the editor")));
  s.send(did_close(uri));
  s.expect(publish(uri, Json::array()));
  // Not UTF-8: the empty text.
  write("\xff\xfe");
  s.send(proofs(5, {{"uri", uri}}));
  // With the document closed, the file is read again, but its bytes are not UTF-8, so the empty
  // text is analysed.
  s.expect(proofs_result(5, uri, echo("")));
  s.finish();
  std::filesystem::remove_all(dir);
}

class PanicTest : public ::testing::Test {
 protected:
  // Every branch panics or throws, chosen by the text's prefix, so each analysis goes through the
  // service's guard.
  static std::vector<Diagnostic> panic_with_text(const Uri&, std::string_view text, PositionEncoding,
                                                 std::chrono::steady_clock::time_point) {
    if (text.starts_with("quiet")) vesk::panic_without_text();
    if (text.starts_with("library")) throw std::runtime_error("out of cheese");
    vesk::panic("scope stack");
  }
  MemorySession s{panic_with_text};

  // The expected diagnostic spans from 0:0 to the end of the stored text, measured in the
  // session's position encoding.
  static Json panic_diagnostic(std::string_view message, int end_line, int end_character) {
    return Json::array({{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", end_line}, {"character", end_character}}}}},
                         {"severity", 1},
                         {"code", "vesk::lsp"},
                         {"source", "vesk"},
                         {"message", message}}});
  }
};

TEST_F(PanicTest, APanicBecomesOneDiagnosticOverTheStoredText) {
  // No initialized notification is sent. The didOpen below is still handled once initialize has
  // been answered.
  s.send(initialize_request(1));
  s.expect(result(1, initialize_result()));
  s.send(did_open(kUri, "val x = 1\nval é = 2"));
  s.expect(publish(kUri, panic_diagnostic("vesk-lsp internal panic: scope stack", 1, 9)));
  s.send(did_open(kUri, ""));
  // An empty text ends where it starts, at 0:0.
  s.expect(publish(kUri, panic_diagnostic("vesk-lsp internal panic: scope stack", 0, 0)));
  s.send(did_open(kUri, "quiet\n"));
  // The trailing newline puts the end at 1:0. panic_without_text leaves the message without its ":
  // text" suffix.
  s.expect(publish(kUri, panic_diagnostic("vesk-lsp internal panic", 1, 0)));
  // A library's exception is reported on standard error by the guard itself.
  ::testing::internal::CaptureStderr();
  s.send(did_open(kUri, "library"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("out of cheese"), std::string::npos);
  // The exception's message becomes the suffix, and the seven-character "library" ends at 0:7.
  s.expect(publish(kUri, panic_diagnostic("vesk-lsp internal panic: out of cheese", 0, 7)));
  // vesk/proofs answers with a result, not an error, and the server goes on.
  s.send(proofs(2, {{"uri", kUri}}));
  s.expect(proofs_result(2, kUri, panic_diagnostic("vesk-lsp internal panic: out of cheese", 0, 7)));
  s.send(request(3, "shutdown"));
  s.expect(result(3, nullptr));
  s.finish();
}

// The end of the panic diagnostic counts in the session's encoding too.
TEST_F(PanicTest, ThePanicDiagnosticEndsInTheSessionEncoding) {
  // A four-byte UTF-8 sequence followed by " = 1". It is one code point and two UTF-16 units, so
  // the end is 2+4=6 in UTF-16 and 1+4=5 in UTF-32.
  const std::string text = "\xF0\x9F\x98\x80 = 1";
  for (const auto& [offered, end_character] : {std::pair{Json::array(), 6}, std::pair{Json::array({"utf-32"}), 5}}) {
    MemorySession session{panic_with_text};
    session.send(request(1, "initialize", Json{{"capabilities", {{"general", {{"positionEncodings", offered}}}}}}));
    // Only checks that initialize was answered. The result's exact form is covered by the
    // negotiation test.
    ASSERT_TRUE(session.next().has_value());
    session.send(did_open(kUri, text));
    session.expect(publish(kUri, panic_diagnostic("vesk-lsp internal panic: scope stack", 0, end_character)));
    session.send(proofs(2, {{"uri", kUri}}));
    session.expect(proofs_result(2, kUri, panic_diagnostic("vesk-lsp internal panic: scope stack", 0, end_character)));
    session.finish();
  }
}

}  // namespace
}  // namespace vesk::lsp::testing
