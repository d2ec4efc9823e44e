#include "ui_fixture.h"

#include <gtest/gtest.h>

#include "core/sema.h"
#include "parse/parser.h"
#include "plugin-ui/ondrel.h"
#include "support/marked.h"
#include "verify/solver.h"

namespace vesk::ui::testing {

std::optional<Outcome> verify_with_ui(std::string_view text) {
  auto module = parse::parse_source(text);
  if (!module) {
    ADD_FAILURE() << "does not parse: " << module.error().message() << "\n" << text;
    return std::nullopt;
  }
  core::Checker checker = core::checker_new();
  if (auto checked = core::check_module(checker, *module); !checked) {
    ADD_FAILURE() << "the checker rejects it: " << checked.error().message << " at "
                  << checked.error().span << "\n"
                  << text;
    return std::nullopt;
  }
  auto ctx = verify::make_solver_context();
  nexus::NexusRegistry registry;
  const auto passes = ondrel_post_passes();
  return verify::verify_program(*module, *ctx, registry, verify::testing::declining_plugins(),
                                passes);
}

void expect_ui_verdict(const UiCase& c) {
  SCOPED_TRACE(c.name);
  const vesk::testing::Marked src = vesk::testing::mark(c.source, vesk::testing::Markers::kBrackets);
  auto outcome = verify_with_ui(src.text);
  ASSERT_TRUE(outcome.has_value());
  if (c.message.empty()) {
    EXPECT_TRUE(outcome->has_value()) << "unexpected error: " << outcome->error().message;
    return;
  }
  ASSERT_FALSE(outcome->has_value()) << "verified clean, expected: " << c.message;
  const verify::VerifyError& e = outcome->error();
  EXPECT_EQ(e.message, c.message);
  ASSERT_LT(c.span, src.spans.size());
  EXPECT_EQ(e.span, src.spans[c.span]);
  EXPECT_FALSE(e.model_text.has_value());
  ASSERT_TRUE(e.counterexample.has_value());
  EXPECT_FALSE(e.counterexample->model_text.has_value());
  EXPECT_TRUE(e.counterexample->assignments.empty());
  ASSERT_EQ(e.counterexample->notes.size(), 1u);
  const nexus::RelatedNote& note = e.counterexample->notes[0];
  std::string expected_note = c.note;
  if (expected_note.empty()) {
    const std::size_t colon = c.message.rfind(": ");
    expected_note = c.message.substr(colon == std::string::npos ? 0 : colon + 2);
  }
  EXPECT_EQ(note.message, expected_note);
  const std::size_t note_marker = c.note_span.value_or(c.span);
  ASSERT_LT(note_marker, src.spans.size());
  EXPECT_EQ(note.span, src.spans[note_marker]);
}

}  // namespace vesk::ui::testing
