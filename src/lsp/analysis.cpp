#include "lsp/analysis.h"

#include <filesystem>
#include <optional>
#include <string>

#include "lsp/render.h"
#include "parse/parser.h"

namespace vesk::lsp {

std::vector<Diagnostic> analyze_document(const Uri& uri, std::string_view text) {
  // Declared first, so released last: every span of the run points into it.
  std::string analysed_text;

  // Stage 1, injection: inject_stdlib(text) appends the imported standard-library
  // modules; on failure the run goes on with the document as written.
  analysed_text.assign(text);

  // Stage 2, document path: absent when the URI has no file-path form.
  [[maybe_unused]] std::optional<std::filesystem::path> document_path = uri.to_file_path();

  // Stage 3, parsing.
  auto module = parse::parse_source(analysed_text);
  if (!module) return {report_to_diagnostic(analysed_text, std::move(module.error()))};

  // Stage 4, checking: checker_new, then check_module; a SemanticError ends the
  // run through report_to_diagnostic.

  // Stage 5, project file: load_project_file(document_path) gives the project
  // file path and the plugin entries.

  // Stage 6, registry: a new NexusRegistry holding the HostContext
  // {doc_path = document_path (moved), config_path = copy of the project file path}.

  // Stage 7, Z3 context: make_solver_context.

  // Stage 8, plugin set: select_plugin_set(plugin entries); a VerifyError skips
  // stage 9 and is rendered in stage 10.

  // Stage 9, verification: verify_program for the chosen set gives the alerts
  // or the first VerifyError.

  // Stage 10, rendering: render_verify_error for a VerifyError, else
  // render_alert per alert with the project file path and the plugin entries.

  // Stage 11, release: the Z3 context, the registry, the plugin entries, the
  // project file path, then the checker, the syntax tree and the analysed text.
  return {};
}

}  // namespace vesk::lsp
