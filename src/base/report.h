#pragma once

#include <any>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/span.h"

namespace vesk {

struct Label {
  Span span;
  std::string text;
};

// A boxed error value: its display text, an optional code, labelled spans,
// and the concrete error itself, recoverable by its type.
class Report {
 public:
  // Boxes an error record; its display text becomes the report's message.
  template <class E>
  static Report from(E error) {
    Report r;
    r.message_ = error.display();
    r.error_ = std::move(error);
    return r;
  }

  const std::string& message() const { return message_; }
  const std::optional<std::string>& code() const { return code_; }
  const std::vector<Label>& labels() const { return labels_; }

  // The carried error when it is an E, else null.
  template <class E>
  const E* get() const {
    return std::any_cast<E>(&error_);
  }

 private:
  std::string message_;
  std::optional<std::string> code_;
  std::vector<Label> labels_;
  std::any error_;
};

}  // namespace vesk
