#include "lsp/analysis.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/panic.h"
#include "core/sema.h"
#include "lex/stdlib.h"
#include "lsp/allocator.h"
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

// Declared in reverse release order: the Z3 context goes first, then the
// registry, the plugin entries, the project file path, the checker, the
// syntax tree, and last the analysed text, into which every span of the run
// points.
struct AnalysisRun::Values {
  std::string analysed_text;
  std::optional<parse::Module> module;
  std::optional<core::Checker> checker;
  std::optional<std::filesystem::path> project_file_path;
  std::vector<PluginManifest> plugin_entries;
  std::optional<nexus::NexusRegistry> registry;
  std::unique_ptr<z3::context> ctx;
};

AnalysisRun::AnalysisRun() : values_(std::make_unique<Values>()) {}

AnalysisRun::~AnalysisRun() = default;

void AnalysisRun::release() { values_.reset(); }

std::vector<Diagnostic> AnalysisRun::analyze(const Uri& uri, std::string_view text, PositionEncoding encoding,
                                             const verify::VerifyOptions& options,
                                             std::unique_ptr<z3::context> ctx) {
  if (!values_) vesk::panic("analysis run released");
  // A process that analyses in itself (a test, a benchmark, a server without
  // a worker) makes its Z3 contexts here.
  settle_allocator();
  Values& run = *values_;
  run.ctx = std::move(ctx);
  // A failed injection is not reported; the document is analysed as written.
  if (auto injected = lex::inject_stdlib(text)) {
    run.analysed_text = std::move(*injected);
  } else {
    run.analysed_text.assign(text);
  }
  const std::string_view analysed_text = run.analysed_text;

  std::optional<std::filesystem::path> document_path = uri.to_file_path();

  auto parsed = parse::parse_source(analysed_text);
  if (!parsed) return {report_to_diagnostic(analysed_text, std::move(parsed.error()), encoding)};
  // Checked where it stays: the checker keys what it resolved by the tree's nodes.
  const parse::Module& module = run.module.emplace(std::move(*parsed));

  core::Checker& checker = run.checker.emplace(core::checker_new());
  if (auto checked = core::check_module(checker, module); !checked) {
    return {report_to_diagnostic(analysed_text, Report::from(std::move(checked.error())), encoding)};
  }

  ProjectFile project = load_project_file(document_path);
  run.project_file_path = std::move(project.path);
  run.plugin_entries = std::move(project.plugins);

  nexus::NexusRegistry& registry = run.registry.emplace();
  registry.insert(nexus::HostContext{std::move(document_path), run.project_file_path});
  if (!run.ctx) run.ctx = verify::make_solver_context();

  std::expected<std::vector<NexusAlert>, VerifyError> verified;
  if (auto selected = select_plugin_set(run.plugin_entries); !selected) {
    verified = std::unexpected(std::move(selected.error()));
  } else {
    verified = verify::verify_program(module, *run.ctx, registry, plugin_set_for(*selected),
                                      ui::ondrel_post_passes(), options, &checker.val_types);
  }

  std::vector<Diagnostic> diagnostics;
  if (!verified) {
    diagnostics.push_back(render_verify_error(uri, analysed_text, std::move(verified.error()), encoding));
  } else {
    diagnostics.reserve(verified->size());
    for (const NexusAlert& alert : *verified) {
      diagnostics.push_back(
          render_alert(uri, analysed_text, alert, run.project_file_path, run.plugin_entries, encoding));
    }
  }
  return diagnostics;
}

std::vector<Diagnostic> analyze_document(const Uri& uri, std::string_view text, PositionEncoding encoding,
                                         const verify::VerifyOptions& options) {
  AnalysisRun run;
  return run.analyze(uri, text, encoding, options);
}

}  // namespace vesk::lsp
