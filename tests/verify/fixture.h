#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nexus/alert.h"
#include "nexus/plugin_set.h"
#include "support/verify_options.h"
#include "verify/verify.h"
#include "verify/verify_error.h"

namespace vesk::verify::testing {

// The default plugin set until the plugins exist: both decline every call.
nexus::PluginSet declining_plugins();

using Outcome = std::expected<std::vector<nexus::NexusAlert>, VerifyError>;

// Parses, optionally checks, and verifies `text` with a context and a
// registry of its own, running `post_passes` after the bodies, under
// `options`. None (with a test failure) when it does not parse or the
// checker rejects it.
std::optional<Outcome> verify_source(std::string_view text, const nexus::PluginSet& plugins,
                                     bool run_checker = true, std::span<const PostPass> post_passes = {},
                                     const VerifyOptions& options = vesk::testing::verify_options());

// A program and the verdict expected on it.
struct NoteCase {
  std::string pattern;  // a regex over the note's message
  std::size_t span;     // index of the marker
};
struct ProgramCase {
  std::string name;
  std::string source;        // [[...]] marks the spans the expectations name
  std::string message = "";  // empty: verifies clean
  bool pattern = false;      // message is a regex (where Z3 picks the values)
  std::size_t span = 0;      // marker of the error's span
  std::optional<std::vector<NoteCase>> notes = std::vector<NoteCase>{};  // none: not checked
  bool past_checker = false;  // the checker rejects it; verified without it
};
// The out-of-bounds error, whatever its counterexample, as a pattern.
inline constexpr const char* kOutOfBounds = R"(tensor access may be out of bounds \(failed when .*\))";

// A program that fails with kOutOfBounds at its first marker.
ProgramCase out_of_bounds(std::string name, std::string source);

void expect_verdict(const ProgramCase& c, const nexus::PluginSet& plugins,
                    const VerifyOptions& options = vesk::testing::verify_options());

// expect_verdict for each case, the case named on a failure.
void expect_verdicts(std::span<const ProgramCase> cases, const nexus::PluginSet& plugins,
                     const VerifyOptions& options = vesk::testing::verify_options());

}  // namespace vesk::verify::testing
