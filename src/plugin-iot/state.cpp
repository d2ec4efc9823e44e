#include "plugin-iot/state.h"

namespace vesk::iot {

namespace {

// Stores an empty IotState, replacing any.
void insert_iot_state(nexus::NexusRegistry& registry) { registry.insert(IotState{}); }

}  // namespace

IotState& iot_state(nexus::NexusRegistry& registry) {
  return registry.get_or_insert<IotState>(insert_iot_state);
}

}  // namespace vesk::iot
