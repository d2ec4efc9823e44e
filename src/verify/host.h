#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <z3++.h>

#include "nexus/nexus_host.h"
#include "nexus/plugin.h"
#include "nexus/registry.h"
#include "verify/env.h"
#include "verify/verify_error.h"

namespace vesk::verify {

// The verifier's side of the plugin interface, made for one plugin call. It
// works in the environment the call is being encoded in, so what a plugin
// assumes inside a branch or loop body stays there.
class VerifierHost final : public nexus::NexusHost {
 public:
  // `run_first`: the call's arguments in written order, where the plugin is
  // handed them in another (bound by name); the first of them it encodes
  // encodes them all, in that order, as they run.
  VerifierHost(const Verifier& verifier, VerifyEnv& env, nexus::NexusRegistry& registry,
               std::vector<const parse::Expr*> run_first = {})
      : verifier_(verifier), env_(env), registry_(registry), run_first_(std::move(run_first)) {}

  z3::context& context() override;
  nexus::NexusRegistry& state_map() override;
  z3::expr fresh_int(std::string_view prefix) override;
  void assume(z3::expr fact) override;
  std::optional<nexus::PluginError> prove(z3::expr negated_goal, Span span,
                                          std::string_view message) override;
  std::uint64_t body() override;
  std::expected<z3::expr, nexus::PluginError> encode_int(const parse::Expr& e) override;
  std::expected<z3::expr, nexus::PluginError> encode_bool(const parse::Expr& e) override;

 private:
  const Verifier& verifier_;
  VerifyEnv& env_;
  nexus::NexusRegistry& registry_;
  std::vector<const parse::Expr*> run_first_;
  std::optional<std::expected<std::vector<z3::expr>, nexus::PluginError>> ran_;  // once they have run
};

// A verifier failure on a plugin's behalf, labelled "vesk-core".
nexus::PluginError to_plugin_error(VerifyError error);

// A plugin's error as the verifier reports it:
// "Duredavi Alert: {source}: {message}".
VerifyError sentinel_error(nexus::PluginError error);

}  // namespace vesk::verify
