// Which plugins a call is offered to, in which order, and whose answer counts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nexus/plugin_set.h"
#include "support/declining_plugins.h"

namespace vesk::nexus {
namespace {

using vesk::testing::decline_call;

// A host for the dispatch alone: the checks below only read the context.
class BareHost final : public NexusHost {
 public:
  // Returns the host's own context, so the values plugins build through host.context() belong to
  // the context this host owns.
  z3::context& context() override { return ctx_; }
  NexusRegistry& state_map() override { return registry_; }
  // The plugins from taking() call only context() on the host, so these fixed answers do not shape
  // the outcomes below.
  z3::expr fresh_int(std::string_view) override { return ctx_.int_val(0); }
  void assume(z3::expr) override {}
  std::optional<PluginError> prove(z3::expr, Span, std::string_view) override {
    return std::nullopt;
  }
  std::uint64_t body() override { return 1; }
  std::expected<z3::expr, PluginError> encode_int(const parse::Expr&) override {
    return ctx_.int_val(0);
  }
  std::expected<z3::expr, PluginError> encode_bool(const parse::Expr&) override {
    return ctx_.bool_val(true);
  }

 private:
  z3::context ctx_;
  NexusRegistry registry_;
};

// A plugin that takes the names with its prefix, answering with `value`,
// and records every call it is offered.
CallCheck taking(std::string who, std::string prefix, int value, std::vector<std::string>& asked) {
  // who, prefix and value are copied because the lambda outlives this call. asked is captured by
  // reference and must outlive the returned check, as the loop's local vector does.
  return [=, &asked](const PluginCall& call, NexusHost& host) -> PluginOutcome {
    asked.push_back(who);
    // Every offer is recorded before this check, so asked lists the plugins that were offered the
    // call, not the ones that took it.
    if (!call.name.starts_with(prefix)) return NotHandled{};
    if (call.name.ends_with(".bad")) {
      // The error's source is who, which lets the test tell which plugin rejected the call.
      return PluginError{"rejected", {}, std::nullopt, who, call.span};
    }
    return host.context().int_val(value);
  };
}

// From the table: iot is offered first. A value or an error from it ends dispatch, so hw.open asks
// only iot. NotHandled passes the call on. When every plugin declines, the outcome is NotHandled.
// For ai.infer in Both, iot declines and ai answers 2.
TEST(PluginSet, DispatchOrderAndFinalAnswer) {
  enum class Set { Hardware, Model, Both };
  struct Case {
    Set set;
    std::string name;
    std::vector<std::string> asked;
    std::string answer;  // "none", "error from {who}" or the value
  };
  const Case cases[] = {
      {.set = Set::Both, .name = "ai.infer", .asked = {"iot", "ai"}, .answer = "2"},
      {.set = Set::Both, .name = "hw.open", .asked = {"iot"}, .answer = "1"},
      {.set = Set::Both, .name = "hw.bad", .asked = {"iot"}, .answer = "error from iot"},
      {.set = Set::Both, .name = "ai.bad", .asked = {"iot", "ai"}, .answer = "error from ai"},
      {.set = Set::Both, .name = "foo", .asked = {"iot", "ai"}, .answer = "none"},
      {.set = Set::Model, .name = "hw.open", .asked = {"ai"}, .answer = "none"},
      {.set = Set::Hardware, .name = "ai.infer", .asked = {"iot"}, .answer = "none"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    CallCheck iot = taking("iot", "hw.", 1, asked);
    CallCheck ai = taking("ai", "ai.", 2, asked);
    PluginSet set = c.set == Set::Hardware ? PluginSet::hardware(iot)
                    : c.set == Set::Model  ? PluginSet::model(ai)
                                           : PluginSet::hardware_and_model(iot, ai);
    BareHost host;
    PluginOutcome outcome = set.dispatch({c.name, {}, {0, 4}}, host);
    // Each outcome alternative becomes one string. Any alternative other than NotHandled and
    // PluginError is the answer value, printed with to_string, so int_val(2) reads "2".
    std::string answer =
        std::visit([](const auto& o) -> std::string {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, NotHandled>) return "none";
          else if constexpr (std::is_same_v<T, PluginError>) return "error from " + o.source;
          else return o.to_string();
        }, outcome);
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
  }
}

// Names come from the factory chosen, in dispatch order, whatever checks are passed in; both
// checks here are decline_call.
TEST(PluginSet, NamesItsPluginsInDispatchOrder) {
  auto names = [](const PluginSet& set) {
    std::vector<std::string> out;
    for (const auto& p : set.plugins()) out.push_back(p.name);
    return out;
  };
  EXPECT_EQ(names(PluginSet::hardware_and_model(decline_call, decline_call)),
            (std::vector<std::string>{"vesk-iot", "vesk-ai"}));
  EXPECT_EQ(names(PluginSet::hardware(decline_call)), std::vector<std::string>{"vesk-iot"});
  EXPECT_EQ(names(PluginSet::model(decline_call)), std::vector<std::string>{"vesk-ai"});
}

}  // namespace
}  // namespace vesk::nexus
