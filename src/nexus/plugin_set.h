#pragma once

#include <functional>
#include <string>
#include <vector>

#include "nexus/nexus_host.h"
#include "nexus/plugin.h"

namespace vesk::nexus {

// A plugin's check of one call: NotHandled for every name it does not know.
using CallCheck = std::function<PluginOutcome(const PluginCall&, NexusHost&)>;

struct PluginEntry {
  std::string name;
  CallCheck check;
};

// The enabled call plugins, in the order they are asked. The plugins live in
// libraries above the verifier, so the set holds their checks, not the plugins.
class PluginSet {
 public:
  // {"vesk-iot"}
  static PluginSet hardware(CallCheck iot_check);
  // {"vesk-ai"}
  static PluginSet model(CallCheck ai_check);
  // {"vesk-iot", "vesk-ai"}: the hardware check first.
  static PluginSet hardware_and_model(CallCheck iot_check, CallCheck ai_check);

  const std::vector<PluginEntry>& plugins() const { return plugins_; }

  // Asks the plugins in order; the first answer other than NotHandled is final,
  // and the last plugin's answer is final whatever it is.
  PluginOutcome dispatch(const PluginCall& call, NexusHost& host) const;

 private:
  explicit PluginSet(std::vector<PluginEntry> plugins) : plugins_(std::move(plugins)) {}

  std::vector<PluginEntry> plugins_;
};

}  // namespace vesk::nexus
