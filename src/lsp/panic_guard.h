#pragma once

// The guard around every analysis run: a panic becomes one diagnostic and the
// server goes on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/protocol.h"

namespace vesk::lsp {

// The diagnostic that replaces the result of a run that panicked, over the
// whole text given to the run, its end counted in the session's encoding.
Diagnostic internal_panic_diagnostic(std::string_view text, const std::optional<std::string>& panic_text,
                                     PositionEncoding encoding = PositionEncoding::Utf16);

// Calls `analysis`; a vesk::Panic or any other exception thrown out of it
// becomes the internal-panic diagnostic over `text`. An exception that did not
// report itself is written to standard error here.
std::vector<Diagnostic> run_guarded(std::string_view text, PositionEncoding encoding,
                                    const std::function<std::vector<Diagnostic>()>& analysis);

}  // namespace vesk::lsp
