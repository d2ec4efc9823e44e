#pragma once

// The parameters of the notifications and requests the server handles, and
// their decoders. A decoder's error text becomes the invalid-params message of
// a request; a notification whose parameters do not decode is dropped.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lsp/protocol.h"
#include "lsp/uri.h"

namespace vesk::lsp {

// Of the client's capabilities only the position encodings it offers are
// kept (`capabilities.general.positionEncodings`); empty when it offers none
// or the member is malformed.
struct InitializeParams {
  std::vector<std::string> position_encodings;
};

struct TextDocumentItem {
  Uri uri;
  std::string language_id;
  std::int32_t version = 0;
  std::string text;
};

struct DidOpenTextDocumentParams {
  TextDocumentItem text_document;
};

struct VersionedTextDocumentIdentifier {
  Uri uri;
  std::int32_t version = 0;
};

struct TextDocumentContentChangeEvent {
  std::optional<Range> range;
  std::optional<std::uint32_t> range_length;
  std::string text;
};

struct DidChangeTextDocumentParams {
  VersionedTextDocumentIdentifier text_document;
  std::vector<TextDocumentContentChangeEvent> content_changes;
};

struct TextDocumentIdentifier {
  Uri uri;
};

struct DidCloseTextDocumentParams {
  TextDocumentIdentifier text_document;
};

// The id of the request to cancel.
struct CancelParams {
  Json id;
};

// The message when a request carries no "params" member at all.
inline constexpr const char* kMissingParams = "Missing params field";

// A URI member: a JSON string the URI parser accepts.
std::expected<Uri, std::string> decode_uri(const Json& value);

std::expected<InitializeParams, std::string> decode_initialize_params(const std::optional<Json>& params);
// These two take the parameters over: the document text is moved, not copied.
std::expected<DidOpenTextDocumentParams, std::string> decode_did_open_params(std::optional<Json> params);
std::expected<DidChangeTextDocumentParams, std::string> decode_did_change_params(std::optional<Json> params);
std::expected<DidCloseTextDocumentParams, std::string> decode_did_close_params(const std::optional<Json>& params);
std::expected<CancelParams, std::string> decode_cancel_params(const std::optional<Json>& params);

}  // namespace vesk::lsp
