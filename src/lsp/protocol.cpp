/*
 * Turns the protocol records into JSON through nlohmann's to_json hooks, and reads a Diagnostic
 * back from that same form. The readers are strict: numbers must be unsigned 32-bit, the severity
 * must be one the server writes, and URIs must parse. A bad value throws rather than being
 * replaced by a default.
 */
#include "lsp/protocol.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace vesk::lsp {

void to_json(Json& j, const Position& p) {
  j = Json::object();
  j["line"] = p.line;
  j["character"] = p.character;
}

void to_json(Json& j, const Range& r) {
  j = Json::object();
  j["start"] = r.start;
  j["end"] = r.end;
}

void to_json(Json& j, const Location& l) {
  j = Json::object();
  j["uri"] = l.uri.text();
  j["range"] = l.range;
}

void to_json(Json& j, const DiagnosticRelatedInformation& r) {
  j = Json::object();
  j["location"] = r.location;
  j["message"] = r.message;
}

void to_json(Json& j, const Diagnostic& d) {
  j = Json::object();
  j["range"] = d.range;
  // The severity is written as its number, so Error becomes 1 and Information becomes 3.
  j["severity"] = static_cast<int>(d.severity);
  j["code"] = d.code;
  j["source"] = d.source;
  j["message"] = d.message;
  // An engaged but empty list is left out, the same as an absent one.
  if (d.related_information && !d.related_information->empty()) {
    j["relatedInformation"] = *d.related_information;
  }
}

namespace {

std::uint32_t u32_from_json(const Json& j) {
  // Negative numbers and floats fail is_number_unsigned, so -1 and 1.0 are both rejected;
  // 4294967296 passes that test and fails the bound.
  if (!j.is_number_unsigned() || j.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::invalid_argument("not a u32: " + j.dump());
  }
  return j.get<std::uint32_t>();
}

Position position_from_json(const Json& j) {
  return {u32_from_json(j.at("line")), u32_from_json(j.at("character"))};
}

Range range_from_json(const Json& j) {
  return {position_from_json(j.at("start")), position_from_json(j.at("end"))};
}

Location location_from_json(const Json& j) {
  auto uri = Uri::parse(j.at("uri").get<std::string>());
  if (!uri) throw std::invalid_argument("not a URI: " + uri.error());
  return {std::move(*uri), range_from_json(j.at("range"))};
}

}  // namespace

Diagnostic diagnostic_from_json(const Json& j) {
  Diagnostic d;
  d.range = range_from_json(j.at("range"));
  const std::uint32_t severity = u32_from_json(j.at("severity"));
  // Only the two severities the server writes are accepted, so a 2 (Warning) throws.
  if (severity != static_cast<int>(DiagnosticSeverity::Error) &&
      severity != static_cast<int>(DiagnosticSeverity::Information)) {
    throw std::invalid_argument("not a severity: " + std::to_string(severity));
  }
  d.severity = static_cast<DiagnosticSeverity>(severity);
  d.code = j.at("code").get<std::string>();
  d.source = j.at("source").get<std::string>();
  d.message = j.at("message").get<std::string>();
  // When the key is present the optional is engaged even for an empty array, and get_ref throws if
  // the value is not an array.
  if (auto it = j.find("relatedInformation"); it != j.end()) {
    std::vector<DiagnosticRelatedInformation> related;
    for (const Json& r : it->get_ref<const Json::array_t&>()) {
      related.push_back({location_from_json(r.at("location")), r.at("message").get<std::string>()});
    }
    d.related_information = std::move(related);
  }
  return d;
}

Json publish_diagnostics_params(const Uri& uri, const std::vector<Diagnostic>& diagnostics) {
  Json params = Json::object();
  params["uri"] = uri.text();
  params["diagnostics"] = Json::array();
  // Gives the same uri-then-diagnostics object as serialize_proofs_result, with no version member.
  for (const Diagnostic& d : diagnostics) params["diagnostics"].push_back(d);
  return params;
}

}  // namespace vesk::lsp
