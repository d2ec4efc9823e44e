#pragma once

#include <ostream>
#include <string>

#include "base/span.h"

namespace vesk {

// The lexer's error: one of its four messages and the offending text.
struct LexError {
  std::string message;
  Span span;

  std::string display() const { return "lex error: " + message; }
  friend bool operator==(const LexError&, const LexError&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const LexError& e) {
  return os << "LexError { message: \"" << e.message << "\", span: " << e.span << " }";
}

}  // namespace vesk
