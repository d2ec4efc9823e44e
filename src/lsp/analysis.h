#pragma once

// The analysis run: one document text in, the diagnostics the editor sees out.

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

}  // namespace vesk::lsp
