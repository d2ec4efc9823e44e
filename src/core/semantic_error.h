#pragma once

#include <ostream>
#include <string>

#include "base/span.h"

namespace vesk {

// The checker's error: the first semantic fault found and where it is.
struct SemanticError {
  std::string message;
  Span span;

  std::string display() const { return "semantic error: " + message; }
  friend bool operator==(const SemanticError&, const SemanticError&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const SemanticError& e) {
  return os << "SemanticError { message: \"" << e.message << "\", span: " << e.span << " }";
}

}  // namespace vesk
