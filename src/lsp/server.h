#pragma once

// The server object: the client handle, the document store, and the
// handlers of the six protocol methods the server implements.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "lsp/client.h"
#include "lsp/document_store.h"
#include "lsp/params.h"
#include "lsp/protocol.h"
#include "lsp/uri.h"

namespace vesk::lsp {

// The analysis a run performs: in the server, a worker's (see worker.h),
// whose wall counts from `started`, the moment the server started handling
// the message; something that panics in the tests of the guard.
using AnalyzeFn = std::function<std::vector<Diagnostic>(const Uri&, std::string_view, PositionEncoding,
                                                        std::chrono::steady_clock::time_point started)>;

struct ServerBackend {
  ClientHandle client;
  DocumentStore documents;
  AnalyzeFn analyze;
  // Agreed by `initialize`; every diagnostic of the session counts in it.
  PositionEncoding position_encoding = PositionEncoding::Utf16;
};

std::shared_ptr<ServerBackend> new_server_backend(ClientHandle client, asio::any_io_executor ex,
                                                  AnalyzeFn analyze);

// {"capabilities":{"textDocumentSync":1},"serverInfo":{"name":"vesk-lsp","version":"0.1.0"}},
// with "positionEncoding":"utf-32" first among the capabilities when that is
// the encoding agreed.
Json initialize_result(PositionEncoding encoding = PositionEncoding::Utf16);

// The encoding of a session: "utf-32" when the client offers it, else UTF-16.
PositionEncoding choose_position_encoding(const InitializeParams& params);

asio::awaitable<Json> initialize(ServerBackend& server, const InitializeParams& params);
asio::awaitable<void> initialized(ServerBackend& server);
asio::awaitable<Json> shutdown(ServerBackend& server);
asio::awaitable<void> did_open(ServerBackend& server, DidOpenTextDocumentParams params);
asio::awaitable<void> did_change(ServerBackend& server, DidChangeTextDocumentParams params);
asio::awaitable<void> did_close(ServerBackend& server, DidCloseTextDocumentParams params);

// Analyses the text stored under `uri` (the empty text when none is) under the
// panic guard and publishes the diagnostics; the handler started at `started`.
asio::awaitable<void> analyze_and_publish(ServerBackend& server, const Uri& uri,
                                          std::chrono::steady_clock::time_point started);

}  // namespace vesk::lsp
