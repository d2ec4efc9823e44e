#pragma once

// The custom request `vesk/proofs`: the diagnostics of one document, returned
// instead of published; a document that is not open is read from disk.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "lsp/cancel.h"
#include "lsp/jsonrpc.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/uri.h"

namespace vesk::lsp {

struct ProofsParams {
  Uri uri;
};

struct ProofsResult {
  Uri uri;
  std::vector<Diagnostic> diagnostics;
};

// The request's "params" member (absent: "Missing params field"), decoded.
std::expected<ProofsParams, RpcError> parse_proofs_params(const std::optional<Json>& params);

// An object with a "uri" member (other members skipped), or an array of
// exactly one element, the URI.
std::expected<ProofsParams, std::string> deserialize_proofs_params(const Json& value);

// Analyses the stored text, or the file's text when the document is not open
// (the empty text when it cannot be read), under the panic guard. Cancellation
// takes effect only at the store's lock.
asio::awaitable<ProofsResult> handle_proofs(ServerBackend& server, ProofsParams params,
                                            const CancelToken& cancel);

Json serialize_proofs_result(const ProofsResult& result);

}  // namespace vesk::lsp
