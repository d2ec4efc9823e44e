/*
 * Implements the protocol handlers over a ServerBackend, which holds the client handle, the
 * document store, the analysis callback and the session's position encoding. initialize fixes the
 * encoding that every later diagnostic uses. didOpen and didChange store the new text and then
 * analyse and publish; didClose removes the text and publishes an empty list. All publishing goes
 * through analyze_and_publish, which reads the stored text back before analysing it.
 */
#include "lsp/server.h"

#include <algorithm>

#include "lsp/panic_guard.h"

namespace vesk::lsp {

std::shared_ptr<ServerBackend> new_server_backend(ClientHandle client, asio::any_io_executor ex,
                                                  AnalyzeFn analyze) {
  return std::make_shared<ServerBackend>(
      ServerBackend{std::move(client), DocumentStore(std::move(ex)), std::move(analyze)});
}

Json initialize_result(PositionEncoding encoding) {
  Json result = Json::object();
  result["capabilities"] = Json::object();
  // UTF-16 is the protocol's default and goes unannounced.
  if (encoding == PositionEncoding::Utf32) result["capabilities"]["positionEncoding"] = "utf-32";
  // Sync kind 1 asks the client to send the whole document with each change.
  result["capabilities"]["textDocumentSync"] = 1;
  result["serverInfo"] = Json::object();
  result["serverInfo"]["name"] = "vesk-lsp";
  result["serverInfo"]["version"] = "0.1.0";
  return result;
}

// Only the exact string "utf-32" is looked for, at any place in the client's list; every other
// offer, and an empty list, leads to UTF-16.
PositionEncoding choose_position_encoding(const InitializeParams& params) {
  return std::ranges::find(params.position_encodings, "utf-32") != params.position_encodings.end()
             ? PositionEncoding::Utf32
             : PositionEncoding::Utf16;
}

asio::awaitable<Json> initialize(ServerBackend& server, const InitializeParams& params) {
  // Stored before the result is built, so the announced encoding and the one diagnostics use
  // cannot differ.
  server.position_encoding = choose_position_encoding(params);
  co_return initialize_result(server.position_encoding);
}

asio::awaitable<void> initialized(ServerBackend& server) {
  Json params = Json::object();
  // Message type 3 is the protocol's informational level.
  params["type"] = 3;
  params["message"] = "Vesk LSP initialized";
  co_await server.client.send_notification("window/logMessage", params);
}

asio::awaitable<Json> shutdown(ServerBackend&) { co_return Json(nullptr); }

asio::awaitable<void> did_open(ServerBackend& server, DidOpenTextDocumentParams params) {
  // Taken before the store is updated, so time spent waiting on the store counts against the
  // analysis wall.
  const auto started = std::chrono::steady_clock::now();
  co_await server.documents.put(params.text_document.uri, std::move(params.text_document.text));
  co_await analyze_and_publish(server, params.text_document.uri, started);
}

asio::awaitable<void> did_change(ServerBackend& server, DidChangeTextDocumentParams params) {
  const auto started = std::chrono::steady_clock::now();
  // Full synchronisation: the last change holds the whole text.
  if (!params.content_changes.empty()) {
    co_await server.documents.put(params.text_document.uri,
                                  std::move(params.content_changes.back().text));
  }
  // Runs even when no change arrived, republishing the diagnostics of the stored text.
  co_await analyze_and_publish(server, params.text_document.uri, started);
}

asio::awaitable<void> did_close(ServerBackend& server, DidCloseTextDocumentParams params) {
  co_await server.documents.remove(params.text_document.uri);
  // An empty diagnostic list clears whatever the client still shows for the closed document.
  const Json publish = publish_diagnostics_params(params.text_document.uri, {});
  co_await server.client.send_notification("textDocument/publishDiagnostics", publish);
}

asio::awaitable<void> analyze_and_publish(ServerBackend& server, const Uri& uri,
                                          std::chrono::steady_clock::time_point started) {
  // Read again rather than reuse what the handler stored: the run sees the
  // text stored at the moment of the copy.
  std::optional<std::string> stored = co_await server.documents.get(uri);
  const std::string text = std::move(stored).value_or(std::string());
  // Read once, so the analysis and the published ranges use one encoding throughout.
  const PositionEncoding encoding = server.position_encoding;
  const std::vector<Diagnostic> diagnostics =
      run_guarded(text, encoding, [&] { return server.analyze(uri, text, encoding, started); });
  const Json publish = publish_diagnostics_params(uri, diagnostics);
  co_await server.client.send_notification("textDocument/publishDiagnostics", publish);
}

}  // namespace vesk::lsp
