#pragma once

#include "nexus/plugin_set.h"

namespace vesk::testing {

// A call check that takes no call: a plugin set of these leaves every call
// to the verifier's own encoding.
inline nexus::PluginOutcome decline_call(const nexus::PluginCall&, nexus::NexusHost&) {
  return nexus::NotHandled{};
}

}  // namespace vesk::testing
