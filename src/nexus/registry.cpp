#include "nexus/registry.h"

#include "base/panic.h"

namespace vesk::nexus {

void NexusRegistry::push_alert(NexusAlert alert) {
  get_or_insert<AlertList>().alerts.push_back(std::move(alert));
}

std::vector<NexusAlert> NexusRegistry::take_alerts() {
  if (!entries_.contains(std::type_index(typeid(AlertList)))) return {};
  AlertList* list = get<AlertList>();
  if (list == nullptr) vesk::panic("exists");
  return std::exchange(list->alerts, {});
}

}  // namespace vesk::nexus
