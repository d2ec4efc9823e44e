#include "plugin-iot/state.h"

#include "base/panic.h"

namespace vesk::iot {

void insert_iot_state(nexus::NexusRegistry& registry) { registry.insert(IotState{}); }

IotState& iot_state(nexus::NexusRegistry& registry) {
  if (IotState* state = registry.get<IotState>()) return *state;
  insert_iot_state(registry);
  IotState* state = registry.get<IotState>();
  if (state == nullptr) vesk::panic("inserted");
  return *state;
}

}  // namespace vesk::iot
