/*
 * Builds the three fixed plugin sets and routes a call through them. Each factory pairs a check
 * with its plugin's name, in the order the plugins are asked. Dispatch asks each in turn and
 * returns the first answer that is not NotHandled, so an error from an earlier plugin also keeps
 * later plugins from seeing the call.
 */
#include "nexus/plugin_set.h"

#include <utility>

namespace vesk::nexus {

PluginSet PluginSet::hardware(CallCheck iot_check) {
  std::vector<PluginEntry> plugins;
  plugins.push_back({std::string(kIotPluginName), std::move(iot_check)});
  return PluginSet(std::move(plugins));
}

PluginSet PluginSet::model(CallCheck ai_check) {
  std::vector<PluginEntry> plugins;
  plugins.push_back({std::string(kAiPluginName), std::move(ai_check)});
  return PluginSet(std::move(plugins));
}

// The hardware check goes first, so a name both checks know is decided by the hardware plugin.
PluginSet PluginSet::hardware_and_model(CallCheck iot_check, CallCheck ai_check) {
  std::vector<PluginEntry> plugins;
  plugins.push_back({std::string(kIotPluginName), std::move(iot_check)});
  plugins.push_back({std::string(kAiPluginName), std::move(ai_check)});
  return PluginSet(std::move(plugins));
}

PluginOutcome PluginSet::dispatch(const PluginCall& call, NexusHost& host) const {
  for (const PluginEntry& plugin : plugins_) {
    PluginOutcome outcome = plugin.check(call, host);
    if (!std::holds_alternative<NotHandled>(outcome)) return outcome;
  }
  return NotHandled{};
}

}  // namespace vesk::nexus
