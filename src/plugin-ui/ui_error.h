#pragma once

#include <string>

#include "base/span.h"
#include "verify/verify_error.h"

namespace vesk::ui {

// The Ondrel passes' error: a counterexample with exactly one note and
// neither assignments nor model text.
inline verify::VerifyError ui_error(std::string message, std::string note, Span note_span,
                                    Span span) {
  verify::Counterexample cex;
  cex.notes.push_back({std::move(note), note_span});
  return verify::VerifyError{std::move(message), std::nullopt, std::move(cex), span};
}

}  // namespace vesk::ui
