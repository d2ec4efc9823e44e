#pragma once

// The hardware plugin's state for one analysis run, kept in the run's registry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "nexus/registry.h"
#include "plugin-iot/manifest.h"

namespace vesk::iot {

// A string hash keyed from the operating system's random source, like every
// hash map of the server.
class SeededStringHash {
 public:
  SeededStringHash();
  std::size_t operator()(std::string_view text) const;

 private:
  std::uint64_t seed_;
};

struct IotState {
  RegisterManifest manifest;
  // The Z3 text of each capability constant hw.open made -> the register it
  // opened. Only looked up and written, never iterated.
  std::unordered_map<std::string, Register, SeededStringHash> capability_map;
};

// The run's IotState, an empty one stored first when there is none.
IotState& iot_state(nexus::NexusRegistry& registry);

// Stores an empty IotState, replacing any.
void insert_iot_state(nexus::NexusRegistry& registry);

}  // namespace vesk::iot
