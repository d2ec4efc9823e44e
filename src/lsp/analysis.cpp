#include "lsp/analysis.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/panic.h"
#include "core/sema.h"
#include "lex/stdlib.h"
#include "lsp/project_file.h"
#include "lsp/render.h"
#include "nexus/plugin_set.h"
#include "nexus/registry.h"
#include "parse/parser.h"
#include "plugin-ai/ai.h"
#include "plugin-iot/iot.h"
#include "plugin-ui/ondrel.h"
#include "verify/solver.h"
#include "verify/verify.h"

namespace vesk::lsp {

namespace {

// The call checks of the selected plugins, the hardware plugin asked first.
nexus::PluginSet plugin_set_for(PluginSelection selection) {
  switch (selection) {
    case PluginSelection::Hardware: return nexus::PluginSet::hardware(iot::iot_check_call);
    case PluginSelection::Model: return nexus::PluginSet::model(ai::ai_check_call);
    case PluginSelection::HardwareAndModel:
      return nexus::PluginSet::hardware_and_model(iot::iot_check_call, ai::ai_check_call);
  }
  vesk::panic("plugin selection");
}

}  // namespace

std::vector<Diagnostic> analyze_document(const Uri& uri, std::string_view text, PositionEncoding encoding,
                                         const verify::VerifyOptions& options) {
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
  if (!module) return {report_to_diagnostic(analysed_text, std::move(module.error()), encoding)};

  auto checker = core::checker_new();
  if (auto checked = core::check_module(checker, *module); !checked) {
    return {report_to_diagnostic(analysed_text, Report::from(std::move(checked.error())), encoding)};
  }

  // Declared in reverse release order: the Z3 context goes first, then the
  // registry, the plugin entries and the project file path.
  ProjectFile project = load_project_file(document_path);
  std::optional<std::filesystem::path> project_file_path = std::move(project.path);
  std::vector<PluginManifest> plugin_entries = std::move(project.plugins);

  nexus::NexusRegistry registry;
  registry.insert(nexus::HostContext{std::move(document_path), project_file_path});
  std::unique_ptr<z3::context> ctx = verify::make_solver_context();

  std::expected<std::vector<NexusAlert>, VerifyError> verified;
  if (auto selected = select_plugin_set(plugin_entries); !selected) {
    verified = std::unexpected(std::move(selected.error()));
  } else {
    verified = verify::verify_program(*module, *ctx, registry, plugin_set_for(*selected),
                                      ui::ondrel_post_passes(), options, &checker.val_types);
  }

  std::vector<Diagnostic> diagnostics;
  if (!verified) {
    diagnostics.push_back(render_verify_error(uri, analysed_text, std::move(verified.error()), encoding));
  } else {
    diagnostics.reserve(verified->size());
    for (const NexusAlert& alert : *verified) {
      diagnostics.push_back(
          render_alert(uri, analysed_text, alert, project_file_path, plugin_entries, encoding));
    }
  }
  ctx.reset();
  return diagnostics;
}

}  // namespace vesk::lsp
