#pragma once

// The hardware register plugin "vesk-iot": hw.open, hw.read_u32 and
// hw.write_u32 checked against the register manifest in vesk.toml.

#include <string>

#include "nexus/nexus_host.h"
#include "nexus/plugin.h"

namespace vesk::iot {

// "vesk-iot": the plugin of its alerts and the source of its own errors.
std::string iot_plugin_name();

// Takes the three hw. calls (compared exactly) and declines every other name
// without touching the host. Proofs, assumptions, fresh constants and state
// all go through the host; a proved masked write leaves an alert.
nexus::PluginOutcome iot_check_call(const nexus::PluginCall& call, nexus::NexusHost& host);

}  // namespace vesk::iot
