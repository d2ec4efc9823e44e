#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <z3++.h>

#include "base/span.h"
#include "nexus/alert.h"
#include "parse/ast.h"

namespace vesk::nexus {

// One call handed to a plugin. It borrows from the syntax tree and from the
// encoder and lives for that one plugin call.
struct PluginCall {
  std::string_view name;                 // resolved callee name, e.g. "hw.write_u32"
  std::vector<const parse::Expr*> args;  // for `a -> f(b)` the source `a` comes first
  Span span;
};

// A rejected call. `source` names who raised it: a plugin's name, or
// "vesk-core" when the verifier failed on the plugin's behalf.
struct PluginError {
  std::string message;
  std::vector<RelatedNote> notes;
  std::optional<std::string> model;
  std::string source;
  Span span;
};

// An error a plugin raises itself: its own name as the source, no notes and
// no model.
inline PluginError plugin_error(std::string plugin, std::string message, Span span) {
  return PluginError{.message = std::move(message),
                     .notes = {},
                     .model = std::nullopt,
                     .source = std::move(plugin),
                     .span = span};
}

// The plugin does not take the call; the next plugin or the encoder decides.
struct NotHandled {};

// A plugin's answer: not handled, the call's value (an integer term on the
// run's context), or an error that ends the verification.
using PluginOutcome = std::variant<NotHandled, z3::expr, PluginError>;

enum class PluginCapability : std::uint8_t { AstExtension, Z3Theories, LlvmIntrinsics, UiRuntime };

// One entry of the project file's `plugins` array.
struct PluginManifest {
  std::string name;
  std::vector<PluginCapability> capabilities;
  bool trusted = false;
};

inline constexpr std::string_view kIotPluginName = "vesk-iot";
inline constexpr std::string_view kAiPluginName = "vesk-ai";

}  // namespace vesk::nexus
