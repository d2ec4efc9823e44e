#pragma once

// The hardware plugin's state for one analysis run, kept in the run's registry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/seeded_hash.h"
#include "nexus/registry.h"
#include "nexus/term_key.h"
#include "plugin-iot/manifest.h"

namespace vesk::iot {

struct IotState {
  RegisterManifest manifest;
  // Each capability constant hw.open made (in the body it was made in) ->
  // the register it opened. Only looked up and written, never iterated.
  std::unordered_map<nexus::TermKey, Register, nexus::TermKeyHash> capability_map;
};

// The run's IotState, an empty one stored first when there is none.
IotState& iot_state(nexus::NexusRegistry& registry);

}  // namespace vesk::iot
