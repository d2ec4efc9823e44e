#pragma once

// The analysis run: one document text in, the diagnostics the editor sees out.

#include <memory>
#include <string_view>
#include <vector>

#include "lsp/protocol.h"
#include "lsp/uri.h"
#include "verify/budget.h"

namespace vesk::lsp {

// Runs the front end and the later stages on `text` and renders the outcome:
// one error diagnostic for the first error of any stage, else one information
// diagnostic per proof record (possibly none). Positions count characters in
// `encoding`; the verifier works under `options`. Never waits; may panic.
std::vector<Diagnostic> analyze_document(const Uri& uri, std::string_view text,
                                         PositionEncoding encoding = PositionEncoding::Utf16,
                                         const verify::VerifyOptions& options = {});

// One analysis, whose values (the Z3 context, the registry, the plugin
// entries, the project file path, the checker, the syntax tree and the
// analysed text) outlive its answer until they are released, so that the
// answer can be sent first.
class AnalysisRun {
 public:
  AnalysisRun();
  // Releases what is left.
  ~AnalysisRun();
  AnalysisRun(const AnalysisRun&) = delete;
  AnalysisRun& operator=(const AnalysisRun&) = delete;

  // As analyze_document; verifies on `ctx` when one is given (a context made
  // ahead of the run). Call once.
  std::vector<Diagnostic> analyze(const Uri& uri, std::string_view text, PositionEncoding encoding,
                                  const verify::VerifyOptions& options,
                                  std::unique_ptr<z3::context> ctx = nullptr);

  // Releases the run's values in the order above, the Z3 context first.
  void release();

 private:
  struct Values;
  std::unique_ptr<Values> values_;
};

}  // namespace vesk::lsp
