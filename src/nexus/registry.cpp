/*
 * Keeps the run's alerts in a private AlertList entry of the typed store, created on the first
 * push. Reading, counting and trimming treat a missing list as empty.
 */
#include "nexus/registry.h"

#include "base/panic.h"

namespace vesk::nexus {

void NexusRegistry::push_alert(NexusAlert alert) {
  get_or_insert<AlertList>().alerts.push_back(std::move(alert));
}

std::vector<NexusAlert> NexusRegistry::take_alerts() {
  // Checked before get so that taking alerts never creates the list; a present key that yields no
  // list is a broken invariant.
  if (!entries_.contains(std::type_index(typeid(AlertList)))) return {};
  AlertList* list = get<AlertList>();
  if (list == nullptr) vesk::panic("exists");
  return std::exchange(list->alerts, {});
}

std::size_t NexusRegistry::alert_count() {
  AlertList* list = get<AlertList>();
  return list ? list->alerts.size() : 0;
}

void NexusRegistry::drop_alerts_since(std::size_t count) {
  AlertList* list = get<AlertList>();
  // A count at or above the size drops nothing, e.g. count 5 with 3 alerts.
  if (list == nullptr || list->alerts.size() <= count) return;
  list->alerts.erase(list->alerts.begin() + static_cast<std::ptrdiff_t>(count), list->alerts.end());
}

}  // namespace vesk::nexus
