/*
 * Helpers shared by the verify tests. verify_source takes source text through the parser,
 * optionally the checker, and verify_program, using a context and registry of its own.
 * expect_verdict strips the [[...]] markers from a case's source and verifies the plain text. It
 * then checks the error's message, exactly or as a regex, along with its span and notes against
 * the marker spans. expect_verdicts runs it per case under a trace naming the case.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <utility>

#include "core/sema.h"
#include "parse/parser.h"
#include "support/declining_plugins.h"
#include "support/marked.h"
#include "verify/solver.h"

namespace vesk::verify::testing {

nexus::PluginSet declining_plugins() {
  return nexus::PluginSet::hardware_and_model(vesk::testing::decline_call, vesk::testing::decline_call);
}

std::optional<Outcome> verify_source(std::string_view text, const nexus::PluginSet& plugins,
                                     bool run_checker, std::span<const PostPass> post_passes,
                                     const VerifyOptions& options) {
  auto module = parse::parse_source(text);
  // A parse or checker failure is recorded with ADD_FAILURE and returned as none, so callers can
  // stop early with a plain ASSERT.
  if (!module) {
    ADD_FAILURE() << "does not parse: " << module.error().message() << "\n" << text;
    return std::nullopt;
  }
  // Cases the checker would reject turn this off, so the verifier sees them anyway.
  if (run_checker) {
    core::Checker checker = core::checker_new();
    if (auto checked = core::check_module(checker, *module); !checked) {
      ADD_FAILURE() << "the checker rejects it: " << checked.error().message << " at "
                    << checked.error().span << "\n"
                    << text;
      return std::nullopt;
    }
  }
  auto ctx = make_solver_context();
  nexus::NexusRegistry registry;
  return verify_program(*module, *ctx, registry, plugins, post_passes, options);
}

ProgramCase out_of_bounds(std::string name, std::string source) {
  return {.name = std::move(name),
          .source = std::move(source),
          .message = kOutOfBounds,
          .pattern = true,
          .notes = std::nullopt};
}

void expect_verdict(const ProgramCase& c, const nexus::PluginSet& plugins, const VerifyOptions& options) {
  const vesk::testing::Marked src = vesk::testing::mark(c.source, vesk::testing::Markers::kBrackets);
  // The verifier sees the unmarked text, so the marker spans line up with the spans it reports.
  auto outcome = verify_source(src.text, plugins, !c.past_checker, {}, options);
  ASSERT_TRUE(outcome.has_value());
  if (c.message.empty()) {
    EXPECT_TRUE(outcome->has_value()) << "unexpected error: " << outcome->error().message;
    return;
  }
  ASSERT_FALSE(outcome->has_value()) << "verified clean, expected: " << c.message;
  const VerifyError& e = outcome->error();
  if (c.pattern) {
    EXPECT_TRUE(std::regex_match(e.message, std::regex(c.message))) << e.message;
  } else {
    EXPECT_EQ(e.message, c.message);
  }
  // Guards the marker index before use, so a badly written case fails instead of reading past the
  // spans.
  ASSERT_LT(c.span, src.spans.size());
  EXPECT_EQ(e.span, src.spans[c.span]);
  if (!c.notes) return;
  std::vector<nexus::RelatedNote> notes;
  // A missing counterexample counts as no notes, so an expected non-empty list fails on its size.
  if (e.counterexample) notes = e.counterexample->notes;
  ASSERT_EQ(notes.size(), c.notes->size()) << e.message;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // regex_match must cover the whole note message.
    EXPECT_TRUE(std::regex_match(notes[i].message, std::regex((*c.notes)[i].pattern)))
        << notes[i].message;
    ASSERT_LT((*c.notes)[i].span, src.spans.size());
    EXPECT_EQ(notes[i].span, src.spans[(*c.notes)[i].span]) << notes[i].message;
  }
}

void expect_verdicts(std::span<const ProgramCase> cases, const nexus::PluginSet& plugins,
                     const VerifyOptions& options) {
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, plugins, options);
  }
}

}  // namespace vesk::verify::testing
