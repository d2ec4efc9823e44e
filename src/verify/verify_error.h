#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/span.h"
#include "nexus/alert.h"

namespace vesk::verify {

// A (name, value) pair read from a model's text, in model order.
using ModelAssignment = std::pair<std::string, std::string>;

// What a refuted obligation leaves for the reader.
struct Counterexample {
  std::optional<std::string> model_text{};
  std::vector<ModelAssignment> assignments{};  // all pairs, not only those in the message
  std::vector<nexus::RelatedNote> notes{};     // where the named variables were declared or set
};

// The verifier's failure record.
struct VerifyError {
  std::string message{};
  std::optional<std::string> model_text{};
  std::optional<Counterexample> counterexample{};
  Span span{};
};

// An error with a message and a span only.
inline VerifyError plain_error(std::string message, Span span) {
  return VerifyError{std::move(message), std::nullopt, std::nullopt, span};
}

}  // namespace vesk::verify
