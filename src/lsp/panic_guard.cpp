/*
 * Runs an analysis and, if any exception escapes it, returns a single error diagnostic in place of
 * its result. The diagnostic spans the run's whole text, from (0,0) to the text's end counted in
 * the session's encoding. Exceptions other than vesk::Panic are written to standard error here,
 * and their text, when there is any, goes into the diagnostic's message.
 */
#include "lsp/panic_guard.h"

#include <cstdio>
#include <exception>

#include "base/panic.h"
#include "lsp/render.h"

namespace vesk::lsp {

Diagnostic internal_panic_diagnostic(std::string_view text, const std::optional<std::string>& panic_text,
                                     PositionEncoding encoding) {
  return Diagnostic{
      .range = {{0, 0}, text_end_position(text, encoding)},
      .severity = DiagnosticSeverity::Error,
      .code = "vesk::lsp",
      .source = "vesk",
      .message = panic_text ? "vesk-lsp internal panic: " + *panic_text : "vesk-lsp internal panic",
      .related_information = std::nullopt,
  };
}

std::vector<Diagnostic> run_guarded(std::string_view text, PositionEncoding encoding,
                                    const std::function<std::vector<Diagnostic>()>& analysis) {
  std::optional<std::string> panic_text;
  // Handlers are tried in order, so a Panic takes its own branch even if it also derives from
  // std::exception.
  try {
    return analysis();
  } catch (const Panic& p) {
    // vesk::panic reported itself on standard error when it was thrown.
    panic_text = p.text();
  } catch (const std::exception& e) {
    // A library's exception (out of memory, say) has not been reported yet.
    std::fprintf(stderr, "vesk-lsp panicked in an analysis run:\n%s\n", e.what());
    std::fflush(stderr);
    panic_text = e.what();
  } catch (...) {
    // An exception of unknown type carries no text, so the message ends without a suffix.
    std::fprintf(stderr, "vesk-lsp panicked in an analysis run:\n(no message)\n");
    std::fflush(stderr);
  }
  // Reached only after a catch. A panic text "x" gives the message "vesk-lsp internal panic: x".
  return {internal_panic_diagnostic(text, panic_text, encoding)};
}

}  // namespace vesk::lsp
