#pragma once

#include <ostream>
#include <string>

#include "base/span.h"

namespace vesk {

// The parser's error: a message and the span of the offending token(s).
struct ParseError {
  std::string message;
  Span span;

  std::string display() const { return "parse error: " + message; }
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const ParseError& e) {
  return os << "ParseError { message: \"" << e.message << "\", span: " << e.span << " }";
}

}  // namespace vesk
