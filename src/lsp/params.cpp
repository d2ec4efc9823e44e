/*
 * Decodes the parameters of initialize, didOpen, didChange, didClose and cancel from parsed JSON
 * into typed records, and stops at the first problem with its error text. Each decoder checks in
 * turn that params exists, that it is an object, that each required member occurs exactly once,
 * and that each value has the expected type and range. Messages are worded through invalid_type
 * and describe_value. The didOpen and didChange decoders take params by value and move document
 * text out of it rather than copying it.
 */
#include "lsp/params.h"

#include <limits>

#include "lsp/json_value.h"

namespace vesk::lsp {

namespace {

using Error = std::unexpected<std::string>;

// A message without "params" fails with kMissingParams.
std::expected<const Json*, std::string> present(const std::optional<Json>& params) {
  if (!params) return Error(kMissingParams);
  return &*params;
}

std::expected<const Json*, std::string> object(const Json& value, std::string_view record) {
  // `record` names the expected shape, for example "invalid type: sequence, expected struct
  // Position".
  if (!value.is_object()) return Error(invalid_type(value, "struct " + std::string(record)));
  return &value;
}

std::expected<std::string, std::string> string_value(const Json& value) {
  if (!value.is_string()) return Error(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Like string_value, but moves the text out of a value the caller owns.
std::expected<std::string, std::string> take_string(const Json& value) {
  if (!value.is_string()) return Error(invalid_type(value, "a string"));
  // Callers must pass a value inside parameters they own and will not read again, because the
  // string is left moved-from.
  return std::move(const_cast<Json&>(value).get_ref<std::string&>());
}

template <class Int>
std::expected<Int, std::string> integer_value(const Json& value, std::string_view name) {
  // A float, even 3.0, is a type error, while an integer outside Int's range is a value error with
  // different wording.
  if (value.is_number_integer()) {
    // Only the upper bound can fail for an unsigned value. For u32, 4294967296 gives "invalid
    // value: integer `4294967296`, expected u32", and -1 fails the lower bound in the signed
    // branch.
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(v);
    } else {
      const auto v = value.get<std::int64_t>();
      if (v >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
          v <= static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
        return static_cast<Int>(v);
      }
    }
    return Error("invalid value: " + describe_value(value) + ", expected " + std::string(name));
  }
  return Error(invalid_type(value, name));
}

std::expected<Position, std::string> decode_position(const Json& value) {
  auto obj = object(value, "Position");
  if (!obj) return Error(obj.error());
  auto line = require_member(value, "line");
  if (!line) return Error(line.error());
  auto character = require_member(value, "character");
  if (!character) return Error(character.error());
  // Both members are looked up before either is decoded, so a missing "character" is reported
  // ahead of a bad "line".
  auto l = integer_value<std::uint32_t>(**line, "u32");
  if (!l) return Error(l.error());
  auto c = integer_value<std::uint32_t>(**character, "u32");
  if (!c) return Error(c.error());
  return Position{*l, *c};
}

std::expected<Range, std::string> decode_range(const Json& value) {
  auto obj = object(value, "Range");
  if (!obj) return Error(obj.error());
  auto start = require_member(value, "start");
  if (!start) return Error(start.error());
  auto end = require_member(value, "end");
  if (!end) return Error(end.error());
  auto s = decode_position(**start);
  if (!s) return Error(s.error());
  auto e = decode_position(**end);
  if (!e) return Error(e.error());
  return Range{*s, *e};
}

// `value` belongs to parameters the caller owns; its text is moved out.
std::expected<TextDocumentContentChangeEvent, std::string> decode_change(const Json& value) {
  auto obj = object(value, "TextDocumentContentChangeEvent");
  if (!obj) return Error(obj.error());
  TextDocumentContentChangeEvent change;
  auto range = find_member(value, "range");
  if (!range) return Error(range.error());
  // An explicit null is treated the same as an absent range, and change.range stays unset. The
  // same holds for rangeLength below.
  if (*range != nullptr && !(*range)->is_null()) {
    auto r = decode_range(**range);
    if (!r) return Error(r.error());
    change.range = *r;
  }
  auto range_length = find_member(value, "rangeLength");
  if (!range_length) return Error(range_length.error());
  if (*range_length != nullptr && !(*range_length)->is_null()) {
    auto n = integer_value<std::uint32_t>(**range_length, "u32");
    if (!n) return Error(n.error());
    change.range_length = *n;
  }
  auto text = require_member(value, "text");
  if (!text) return Error(text.error());
  // The text is moved out of the caller's parameters, so each element can be decoded only once.
  auto t = take_string(**text);
  if (!t) return Error(t.error());
  change.text = std::move(*t);
  return change;
}

// The "textDocument" member of `params`, checked to be an object.
std::expected<const Json*, std::string> text_document(const Json& params, std::string_view record,
                                                      std::string_view member_record) {
  auto obj = object(params, record);
  if (!obj) return Error(obj.error());
  auto doc = require_member(params, "textDocument");
  if (!doc) return Error(doc.error());
  return object(**doc, member_record);
}

// The client's `general.positionEncodings`. Anything malformed on the way
// counts as offering nothing, which means UTF-16: the server can always
// answer in the protocol's default, so initialize does not fail over it.
std::vector<std::string> offered_position_encodings(const Json& capabilities) {
  // Any failure on the way, a repeated "general" included, yields an empty list rather than an
  // error.
  auto general = find_member(capabilities, "general");
  if (!general || *general == nullptr || !(*general)->is_object()) return {};
  auto offered = find_member(**general, "positionEncodings");
  if (!offered || *offered == nullptr || !(*offered)->is_array()) return {};
  std::vector<std::string> out;
  for (const Json& element : **offered) {
    // A single non-string element discards the whole list, not just that element.
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

std::expected<Uri, std::string> uri_member(const Json& object) {
  auto uri = require_member(object, "uri");
  if (!uri) return Error(uri.error());
  return decode_uri(**uri);
}

}  // namespace

std::expected<Uri, std::string> decode_uri(const Json& value) {
  // The value must be a string that Uri::parse accepts, and the parser's error gets the prefix
  // "invalid URI: ".
  if (!value.is_string()) return Error(invalid_type(value, "a string representing a URI"));
  auto uri = Uri::parse(value.get_ref<const std::string&>());
  if (!uri) return Error("invalid URI: " + uri.error());
  return *std::move(uri);
}

std::expected<InitializeParams, std::string> decode_initialize_params(const std::optional<Json>& params) {
  auto p = present(params);
  if (!p) return Error(p.error());
  auto obj = object(**p, "InitializeParams");
  if (!obj) return Error(obj.error());
  auto process_id = find_member(**p, "processId");
  if (!process_id) return Error(process_id.error());
  // processId must be null, absent or a u32, but its value is not kept.
  if (*process_id != nullptr && !(*process_id)->is_null()) {
    auto id = integer_value<std::uint32_t>(**process_id, "u32");
    if (!id) return Error(id.error());
  }
  auto capabilities = require_member(**p, "capabilities");
  if (!capabilities) return Error(capabilities.error());
  auto caps = object(**capabilities, "ClientCapabilities");
  if (!caps) return Error(caps.error());
  // Of the whole params, only the offered encodings are kept.
  return InitializeParams{offered_position_encodings(**caps)};
}

// params is taken by value so that take_string can move the document text out of it.
std::expected<DidOpenTextDocumentParams, std::string> decode_did_open_params(std::optional<Json> params) {
  auto p = present(params);
  if (!p) return Error(p.error());
  auto doc = text_document(**p, "DidOpenTextDocumentParams", "TextDocumentItem");
  if (!doc) return Error(doc.error());
  auto uri = uri_member(**doc);
  if (!uri) return Error(uri.error());
  auto language_id = require_member(**doc, "languageId");
  if (!language_id) return Error(language_id.error());
  auto lang = string_value(**language_id);
  if (!lang) return Error(lang.error());
  auto version = require_member(**doc, "version");
  if (!version) return Error(version.error());
  // version must fit an i32, so 2147483648 fails as an invalid value.
  auto v = integer_value<std::int32_t>(**version, "i32");
  if (!v) return Error(v.error());
  auto text = require_member(**doc, "text");
  if (!text) return Error(text.error());
  auto t = take_string(**text);
  if (!t) return Error(t.error());
  return DidOpenTextDocumentParams{{std::move(*uri), std::move(*lang), *v, std::move(*t)}};
}

std::expected<DidChangeTextDocumentParams, std::string> decode_did_change_params(std::optional<Json> params) {
  auto p = present(params);
  if (!p) return Error(p.error());
  auto doc = text_document(**p, "DidChangeTextDocumentParams", "VersionedTextDocumentIdentifier");
  if (!doc) return Error(doc.error());
  auto uri = uri_member(**doc);
  if (!uri) return Error(uri.error());
  auto version = require_member(**doc, "version");
  if (!version) return Error(version.error());
  auto v = integer_value<std::int32_t>(**version, "i32");
  if (!v) return Error(v.error());
  // "contentChanges" is read from params itself, not from textDocument.
  auto changes = require_member(**p, "contentChanges");
  if (!changes) return Error(changes.error());
  if (!(*changes)->is_array()) return Error(invalid_type(**changes, "a sequence"));
  DidChangeTextDocumentParams out{{std::move(*uri), *v}, {}};
  // Elements are decoded in order, and the first bad one fails the whole notification, so no
  // partial list is returned.
  for (const Json& element : **changes) {
    auto change = decode_change(element);
    if (!change) return Error(change.error());
    out.content_changes.push_back(std::move(*change));
  }
  return out;
}

std::expected<DidCloseTextDocumentParams, std::string> decode_did_close_params(
    const std::optional<Json>& params) {
  auto p = present(params);
  if (!p) return Error(p.error());
  auto doc = text_document(**p, "DidCloseTextDocumentParams", "TextDocumentIdentifier");
  if (!doc) return Error(doc.error());
  auto uri = uri_member(**doc);
  if (!uri) return Error(uri.error());
  return DidCloseTextDocumentParams{{std::move(*uri)}};
}

std::expected<CancelParams, std::string> decode_cancel_params(const std::optional<Json>& params) {
  auto p = present(params);
  if (!p) return Error(p.error());
  auto obj = object(**p, "CancelParams");
  if (!obj) return Error(obj.error());
  auto id = require_member(**p, "id");
  if (!id) return Error(id.error());
  // Floats and null are refused. The id keeps its JSON type, so 1 and "1" stay distinct.
  if (!(*id)->is_number_integer() && !(*id)->is_string()) {
    return Error(invalid_type(**id, "a number or a string"));
  }
  return CancelParams{**id};
}

}  // namespace vesk::lsp
