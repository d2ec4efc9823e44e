#include "lsp/analysis.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/sema.h"
#include "lex/stdlib.h"
#include "lsp/render.h"
#include "nexus/plugin_set.h"
#include "nexus/registry.h"
#include "parse/parser.h"
#include "plugin-ui/ondrel.h"
#include "verify/solver.h"
#include "verify/verify.h"

namespace vesk::lsp {

namespace {

// The plugin set of a run without project-file entries: both built-in
// plugins, the hardware plugin asked first. Neither takes a call yet.
nexus::PluginSet default_plugin_set() {
  return nexus::PluginSet::hardware_and_model(nexus::decline_call, nexus::decline_call);
}

}  // namespace

std::vector<Diagnostic> analyze_document(const Uri& uri, std::string_view text) {
  // Declared first, so released last: every span of the run points into it.
  // A failed injection is not reported; the document is analysed as written.
  std::string analysed_text;
  if (auto injected = lex::inject_stdlib(text)) {
    analysed_text = std::move(*injected);
  } else {
    analysed_text.assign(text);
  }

  std::optional<std::filesystem::path> document_path = uri.to_file_path();

  auto module = parse::parse_source(analysed_text);
  if (!module) return {report_to_diagnostic(analysed_text, std::move(module.error()))};

  auto checker = core::checker_new();
  if (auto checked = core::check_module(checker, *module); !checked) {
    return {report_to_diagnostic(analysed_text, Report::from(std::move(checked.error())))};
  }

  // No project file is read yet: no plugin entries and no project file path.
  std::optional<std::filesystem::path> project_file_path;
  std::vector<PluginManifest> plugin_entries;

  // Declared in reverse release order: the Z3 context goes first, then the
  // registry, the plugin entries and the project file path.
  nexus::NexusRegistry registry;
  registry.insert(nexus::HostContext{std::move(document_path), project_file_path});
  std::unique_ptr<z3::context> ctx = verify::make_solver_context();

  const nexus::PluginSet plugins = default_plugin_set();
  const auto ui_passes = ui::ondrel_post_passes();
  auto verified = verify::verify_program(*module, *ctx, registry, plugins, ui_passes);

  std::vector<Diagnostic> diagnostics;
  if (!verified) {
    diagnostics.push_back(render_verify_error(uri, analysed_text, std::move(verified.error())));
  } else {
    diagnostics.reserve(verified->size());
    for (const NexusAlert& alert : *verified) {
      diagnostics.push_back(
          render_alert(uri, analysed_text, alert, project_file_path, plugin_entries));
    }
  }
  ctx.reset();
  return diagnostics;
}

}  // namespace vesk::lsp
