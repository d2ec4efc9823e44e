#pragma once

// The verifier's and the plugins' result records, as far as the diagnostic
// rendering reads them. Stand-ins until the verifier and the plugin registry
// publish their own; each is then replaced by an alias of the real record.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lex/span.h"

namespace vesk::lsp {

struct RelatedNote {
  std::string message{};
  Span span{};
};

struct Counterexample {
  std::optional<std::string> model_text{};
  std::vector<RelatedNote> notes{};
};

struct VerifyError {
  std::string message{};
  std::optional<std::string> model_text{};
  std::optional<Counterexample> counterexample{};
  Span span{};
};

// A plugin's proof record for a call it proved safe.
struct NexusAlert {
  std::optional<std::uint64_t> mask{};
  // Low and high bound.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range{};
  std::string plugin{};
  std::string message{};
  std::vector<RelatedNote> notes{};
  std::optional<std::string> smt{};
  std::string kind{};
  Span span{};
};

// A `plugins` entry of the project file.
struct PluginManifest {
  std::string name;
};

}  // namespace vesk::lsp
