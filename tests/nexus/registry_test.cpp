// The run's typed store: one value per type, and the alert list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nexus/registry.h"

namespace vesk::nexus {
namespace {

// A type of the test's own, showing that any type can serve as a registry key.
struct CounterState {
  int calls = 0;
};

NexusAlert alert(std::string message) {
  return {.plugin = "vesk-iot", .message = std::move(message), .span = {1, 2}};
}

std::vector<std::string> messages(const std::vector<NexusAlert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.message);
  return out;
}

// get returns nullptr for a type never inserted. A second insert of the same type replaces the
// first, so doc_path ends empty and config_path is "/vesk.toml".
TEST(Registry, HoldsOneValuePerType) {
  NexusRegistry registry;
  EXPECT_EQ(registry.get<HostContext>(), nullptr);

  registry.insert(HostContext{.doc_path = "/a.vesk", .config_path = std::nullopt});
  registry.insert(CounterState{.calls = 3});
  registry.insert(HostContext{.doc_path = std::nullopt, .config_path = "/vesk.toml"});

  ASSERT_NE(registry.get<HostContext>(), nullptr);
  EXPECT_FALSE(registry.get<HostContext>()->doc_path.has_value());
  EXPECT_EQ(registry.get<HostContext>()->config_path, "/vesk.toml");
  ASSERT_NE(registry.get<CounterState>(), nullptr);
  EXPECT_EQ(registry.get<CounterState>()->calls, 3);

  // Values are changed in place through the reference.
  ++registry.get<CounterState>()->calls;
  // get returns a pointer into the stored value, so the increment persists from 3 to 4.
  EXPECT_EQ(registry.get<CounterState>()->calls, 4);
}

// take_alerts hands back the pushed alerts in order and empties the list, so a second call finds
// nothing.
TEST(Registry, AlertsComeOutInPushOrderOnce) {
  NexusRegistry registry;
  EXPECT_TRUE(registry.take_alerts().empty());

  registry.push_alert(alert("first"));
  registry.push_alert(alert("second"));
  EXPECT_EQ(messages(registry.take_alerts()), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(registry.take_alerts().empty());

  registry.push_alert(alert("third"));
  std::vector<NexusAlert> taken = registry.take_alerts();
  ASSERT_EQ(taken.size(), 1u);
  // alert() never sets kind, so "verified" is the value an alert has when kind is left out.
  EXPECT_EQ(taken[0].kind, "verified");
  EXPECT_EQ(taken[0].span, (Span{1, 2}));
}

// insert stores the vector as an ordinary typed value, kept apart from the list that push_alert
// fills and take_alerts drains.
TEST(Registry, AStoredAlertVectorIsNotTheAlertList) {
  // A plugin's own vector of alerts is plugin state, not the run's records.
  NexusRegistry registry;
  registry.insert(std::vector<NexusAlert>{alert("plugin state")});
  EXPECT_TRUE(registry.take_alerts().empty());
  registry.push_alert(alert("record"));
  EXPECT_EQ(messages(registry.take_alerts()), std::vector<std::string>{"record"});
  EXPECT_EQ(registry.get<std::vector<NexusAlert>>()->size(), 1u);
}

}  // namespace
}  // namespace vesk::nexus
