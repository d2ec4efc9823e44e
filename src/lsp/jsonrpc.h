#pragma once

// JSON-RPC 2.0 messages: decoding what the client sends, encoding what the
// server answers.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lsp/protocol.h"

namespace vesk::lsp {

namespace error_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kRequestCancelled = -32800;
}  // namespace error_code

struct RpcError {
  int code = 0;
  std::string message;
  std::optional<Json> data;

  static RpcError parse_error() { return {error_code::kParseError, "Parse error", {}}; }
  static RpcError invalid_request() { return {error_code::kInvalidRequest, "Invalid request", {}}; }
  static RpcError method_not_found() { return {error_code::kMethodNotFound, "Method not found", {}}; }
  static RpcError invalid_params(std::string message) {
    return {error_code::kInvalidParams, std::move(message), {}};
  }
  static RpcError internal_error() { return {error_code::kInternalError, "Internal error", {}}; }
  static RpcError server_not_initialized() {
    return {error_code::kServerNotInitialized, "Server not initialized", {}};
  }
  static RpcError canceled() { return {error_code::kRequestCancelled, "Canceled", {}}; }
};

// A request id: an integer or a string (null is accepted as well).
struct Request {
  Json id;
  std::string method;
  std::optional<Json> params;
};

struct Notification {
  std::string method;
  std::optional<Json> params;
};

// A response from the client; the server asks nothing, so nothing waits for it.
struct ClientResponse {};

using Message = std::variant<Request, Notification, ClientResponse>;

// Decodes one message body. A body that is not JSON (or not UTF-8) fails with
// "Parse error"; JSON that is not a JSON-RPC 2.0 message with "Invalid request".
std::expected<Message, RpcError> decode_message(std::string_view body);

// The key under which a request id is tracked: equal ids, equal keys; the
// integer 1 and the string "1" differ.
std::string id_key(const Json& id);

// Serialised message bodies.
std::string encode_result(const Json& id, const Json& result);
std::string encode_error(const Json& id, const RpcError& error);
std::string encode_notification(std::string_view method, const Json& params);

}  // namespace vesk::lsp
