/*
 * Decodes a client message body into a Request, a Notification or a ClientResponse, and serialises
 * the server's results, errors and notifications. decode_message parses with parse_json, which
 * keeps repeated keys. It then looks up each JSON-RPC member with find_member so that a member
 * given twice is refused. Whether "method" and "id" are present decides the kind of message.
 */
#include "lsp/jsonrpc.h"

#include "lsp/json_value.h"

namespace vesk::lsp {

namespace {

bool valid_id(const Json& id) {
  // is_number_integer holds for signed and unsigned integers but not for floats, so an id of 1.5
  // is refused.
  return id.is_null() || id.is_string() || id.is_number_integer();
}

// The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing, so encoding
// never fails on text.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::expected<Message, RpcError> decode_message(std::string_view body) {
  // Not JSON, or not UTF-8.
  auto parsed = parse_json(body);
  if (!parsed) return std::unexpected(RpcError::parse_error());
  const Json& j = *parsed;
  if (!j.is_object()) return std::unexpected(RpcError::invalid_request());

  auto version = require_member(j, "jsonrpc");
  auto method = find_member(j, "method");
  auto id = find_member(j, "id");
  auto params = find_member(j, "params");
  auto result = find_member(j, "result");
  auto error = find_member(j, "error");
  // A member given twice makes its lookup fail, and the message becomes an invalid request.
  if (!version || !method || !id || !params || !result || !error) {
    return std::unexpected(RpcError::invalid_request());
  }
  if (!(*version)->is_string() || (*version)->get_ref<const std::string&>() != "2.0") {
    return std::unexpected(RpcError::invalid_request());
  }
  if (*method != nullptr) {
    if (!(*method)->is_string()) return std::unexpected(RpcError::invalid_request());
    std::optional<Json> p;
    // Moved, not copied: copying a deeply nested value would recurse. The
    // parsed document is ours and not const.
    if (*params != nullptr) p = std::move(*const_cast<Json*>(*params));
    std::string name = (*method)->get<std::string>();
    // Only an absent id makes a notification. An id that is present, even as null, makes a
    // request.
    if (*id == nullptr) return Notification{std::move(name), std::move(p)};
    if (!valid_id(**id)) return std::unexpected(RpcError::invalid_request());
    return Request{**id, std::move(name), std::move(p)};
  }
  // A member whose value is null still counts as present, so {"id":3,"result":null} is a response.
  // Exactly one of result and error is required, and the response's content is dropped.
  if (*id != nullptr && valid_id(**id) && ((*result != nullptr) != (*error != nullptr))) {
    return ClientResponse{};
  }
  return std::unexpected(RpcError::invalid_request());
}

// The integer 1 gives the key `1`, and the string "1" gives `"1"`.
std::string id_key(const Json& id) { return dump(id); }

std::string encode_result(const Json& id, const Json& result) {
  Json j = Json::object();
  j["jsonrpc"] = "2.0";
  j["id"] = id;
  j["result"] = result;
  return dump(j);
}

std::string encode_error(const Json& id, const RpcError& error) {
  Json e = Json::object();
  e["code"] = error.code;
  e["message"] = error.message;
  // "data" is written only when the error carries some.
  if (error.data) e["data"] = *error.data;
  Json j = Json::object();
  j["jsonrpc"] = "2.0";
  j["id"] = id;
  j["error"] = std::move(e);
  return dump(j);
}

std::string encode_notification(std::string_view method, const Json& params) {
  Json j = Json::object();
  j["jsonrpc"] = "2.0";
  j["method"] = method;
  j["params"] = params;
  return dump(j);
}

}  // namespace vesk::lsp
