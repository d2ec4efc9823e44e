/*
 * Decodes the parameters of `vesk/proofs`, answers the request by analysing the document's text,
 * and writes the result as JSON. parse_proofs_params wraps deserialize_proofs_params to produce an
 * RPC invalid-params error. handle_proofs takes the text from the server's document store, falling
 * back to the file on disk, and runs the analysis through run_guarded.
 */
#include "lsp/proofs.h"

#include "lsp/json_value.h"
#include "lsp/panic_guard.h"
#include "lsp/params.h"
#include "base/file.h"

namespace vesk::lsp {

namespace {
constexpr const char* kRecord = "struct ProofsParams";
}

std::expected<ProofsParams, RpcError> parse_proofs_params(const std::optional<Json>& params) {
  if (!params) return std::unexpected(RpcError::invalid_params(kMissingParams));
  auto decoded = deserialize_proofs_params(*params);
  if (!decoded) return std::unexpected(RpcError::invalid_params(std::move(decoded.error())));
  return *std::move(decoded);
}

std::expected<ProofsParams, std::string> deserialize_proofs_params(const Json& value) {
  if (value.is_object()) {
    std::optional<Uri> uri;
    // Every member is visited and members other than "uri" are skipped, so a second "uri" is
    // rejected even after the first one has decoded.
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      if (key != "uri") continue;
      if (uri) return std::unexpected("duplicate field `uri`");
      auto decoded = decode_uri(member);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      uri = std::move(*decoded);
    }
    if (!uri) return std::unexpected("missing field `uri`");
    return ProofsParams{std::move(*uri)};
  }
  if (value.is_array()) {
    if (value.empty()) {
      return std::unexpected("invalid length 0, expected " + std::string(kRecord) + " with 1 element");
    }
    // The first element is decoded before the length is checked, so `["bad", 1]` reports the URI
    // error and not the length error.
    auto decoded = decode_uri(value.front());
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (value.size() > 1) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected fewer elements in array");
    }
    return ProofsParams{std::move(*decoded)};
  }
  return std::unexpected(invalid_type(value, kRecord));
}

asio::awaitable<ProofsResult> handle_proofs(ServerBackend& server, ProofsParams params,
                                            const CancelToken& cancel) {
  // The start time is taken before the store is awaited, so the time handed to analyze includes
  // the wait for the store.
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::string> stored = co_await server.documents.get(params.uri);
  // The only cancellation check: once past here, the read and the analysis run to completion.
  resume_point(cancel);
  std::string text;
  if (stored) {
    text = std::move(*stored);
  } else if (auto path = params.uri.to_file_path()) {
    // A URI with no file path, or a file that cannot be read, leaves the text empty, and that
    // empty text is still analysed.
    text = read_utf8_file(*path).value_or(std::string());
  }
  const PositionEncoding encoding = server.position_encoding;
  std::vector<Diagnostic> diagnostics =
      run_guarded(text, encoding, [&] { return server.analyze(params.uri, text, encoding, started); });
  co_return ProofsResult{std::move(params.uri), std::move(diagnostics)};
}

Json serialize_proofs_result(const ProofsResult& result) {
  Json j = Json::object();
  j["uri"] = result.uri.text();
  // "diagnostics" is written even when there are none, and it comes after "uri" because Json keeps
  // insertion order.
  j["diagnostics"] = Json::array();
  for (const Diagnostic& d : result.diagnostics) j["diagnostics"].push_back(d);
  return j;
}

}  // namespace vesk::lsp
