#pragma once

// Messages that both test clients, the in-memory session and the server
// process over pipes, send or expect alike.

#include <string_view>

#include "lsp/protocol.h"

namespace vesk::lsp::testing {

// initialize, offering `capabilities` (none by default).
inline Json initialize_request(int id = 1, const Json& capabilities = Json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", {{"capabilities", capabilities}}}};
}

// What the server logs once `initialized` arrives.
inline Json log_initialized() {
  return {{"jsonrpc", "2.0"},
          {"method", "window/logMessage"},
          {"params", {{"type", 3}, {"message", "Vesk LSP initialized"}}}};
}

// textDocument/didOpen of a Vesk document.
inline Json did_open(std::string_view uri, std::string_view text, int version = 1) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", uri}, {"languageId", "vesk"}, {"version", version}, {"text", text}}}}}};
}

}  // namespace vesk::lsp::testing
