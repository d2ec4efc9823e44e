#pragma once

// The protocol records the server writes, with their JSON forms. Members keep
// the protocol's camelCase names and order; absent fields are left out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/uri.h"

namespace vesk::lsp {

// Member order matters on the wire (`vesk/proofs` writes "uri" before
// "diagnostics"), so objects keep insertion order.
using Json = nlohmann::ordered_json;

// How the characters of a position are counted: in UTF-16 code units unless
// the client agreed to Unicode scalar values ("utf-32") at initialization.
enum class PositionEncoding { Utf16, Utf32 };

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

struct Location {
  Uri uri;
  Range range;
  friend bool operator==(const Location&, const Location&) = default;
};

struct DiagnosticRelatedInformation {
  Location location;
  std::string message;
  friend bool operator==(const DiagnosticRelatedInformation&,
                         const DiagnosticRelatedInformation&) = default;
};

enum class DiagnosticSeverity : int { Error = 1, Information = 3 };

struct Diagnostic {
  Range range;
  DiagnosticSeverity severity = DiagnosticSeverity::Error;
  std::string code;
  std::string source;
  std::string message;
  // Absent, or non-empty: an empty list is never written.
  std::optional<std::vector<DiagnosticRelatedInformation>> related_information;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

void to_json(Json& j, const Position& p);
void to_json(Json& j, const Range& r);
void to_json(Json& j, const Location& l);
void to_json(Json& j, const DiagnosticRelatedInformation& r);
void to_json(Json& j, const Diagnostic& d);

// A diagnostic back from the JSON form to_json gives it (as a worker's reply
// carries it). Throws nlohmann's exceptions, or std::invalid_argument, on
// anything else.
Diagnostic diagnostic_from_json(const Json& j);

// The parameters of `textDocument/publishDiagnostics`, without a version.
Json publish_diagnostics_params(const Uri& uri, const std::vector<Diagnostic>& diagnostics);

}  // namespace vesk::lsp
