#include "lsp/protocol.h"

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
  j["severity"] = static_cast<int>(d.severity);
  j["code"] = d.code;
  j["source"] = d.source;
  j["message"] = d.message;
  if (d.related_information && !d.related_information->empty()) {
    j["relatedInformation"] = *d.related_information;
  }
}

Json publish_diagnostics_params(const Uri& uri, const std::vector<Diagnostic>& diagnostics) {
  Json params = Json::object();
  params["uri"] = uri.text();
  params["diagnostics"] = Json::array();
  for (const Diagnostic& d : diagnostics) params["diagnostics"].push_back(d);
  return params;
}

}  // namespace vesk::lsp
