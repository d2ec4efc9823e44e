#pragma once

// The model-contract plugin "vesk-ai": `ai.load_model` reads the fixed shapes
// of a model's first input and output from its ONNX file and ties them to a
// fresh model constant; `ai.infer` proves the input tensor has the model's
// input dimensions and gives its result the model's output dimensions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/seeded_hash.h"
#include "nexus/nexus_host.h"
#include "nexus/plugin.h"
#include "nexus/term_key.h"

namespace vesk::ai {

// The fixed shape of one model; every dimension is at least 1.
struct ModelContract {
  std::vector<std::uint64_t> inputs;
  std::vector<std::uint64_t> outputs;
  friend bool operator==(const ModelContract&, const ModelContract&) = default;
};

// The plugin's state for one analysis run, kept in the run's registry.
struct AiState {
  // Keyed by the model constant `ai.load_model` made, in the body it was
  // made in.
  std::unordered_map<nexus::TermKey, ModelContract, nexus::TermKeyHash> contracts;
};

// The plugin's call check: takes "ai.load_model" and "ai.infer", declines
// every other name.
nexus::PluginOutcome ai_check_call(const nexus::PluginCall& call, nexus::NexusHost& host);

// "vesk-ai": the plugin named on its proof records and its own errors.
std::string ai_plugin_name();

// The most dims a loaded shape may have. Each dimension becomes a fact and
// each input dimension a proof of its own: a shape this long already costs
// the verifier about half a second, and a file with a hundred thousand dims
// took seconds and gigabytes of solver memory on every keystroke.
inline constexpr std::size_t kMaxContractDims = 256;

}  // namespace vesk::ai
