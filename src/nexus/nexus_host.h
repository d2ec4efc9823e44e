#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <z3++.h>

#include "base/span.h"
#include "nexus/plugin.h"
#include "nexus/registry.h"
#include "parse/ast.h"

namespace vesk::nexus {

// How a plugin reaches the verifier during one call. Terms given to
// `assume` and `prove` belong to the host afterwards; terms it hands out
// belong to the plugin.
class NexusHost {
 public:
  virtual ~NexusHost() = default;

  // The run's Z3 context; every plugin term is built on it.
  virtual z3::context& context() = 0;
  // The run's registry, for plugin state and alerts.
  virtual NexusRegistry& state_map() = 0;
  // A new integer constant named prefix + counter; no bound is assumed.
  virtual z3::expr fresh_int(std::string_view prefix) = 0;
  // Makes the fact hold for every later proof on the current path.
  virtual void assume(z3::expr fact) = 0;
  // Proves the goal whose negation is given; none means proved.
  virtual std::optional<PluginError> prove(z3::expr negated_goal, Span span,
                                           std::string_view message) = 0;
  // Which verified body the call stands in (numbered from 1 in a run): a
  // plugin's record of a term holds only in that body (see term_key.h).
  virtual std::uint64_t body() = 0;
  // The verifier's encodings of an argument in the current environment.
  virtual std::expected<z3::expr, PluginError> encode_int(const parse::Expr& e) = 0;
  virtual std::expected<z3::expr, PluginError> encode_bool(const parse::Expr& e) = 0;
};

// The call's arguments encoded as integers, in order, when it has exactly
// `count` of them (else `wrong_count`); the first failure ends it.
inline std::expected<std::vector<z3::expr>, PluginError> encode_int_args(NexusHost& host,
                                                                         const PluginCall& call,
                                                                         std::size_t count,
                                                                         PluginError wrong_count) {
  if (call.args.size() != count) return std::unexpected(std::move(wrong_count));
  std::vector<z3::expr> terms;
  terms.reserve(count);
  for (const parse::Expr* arg : call.args) {
    auto term = host.encode_int(*arg);
    if (!term) return std::unexpected(std::move(term.error()));
    terms.push_back(std::move(*term));
  }
  return terms;
}

}  // namespace vesk::nexus
