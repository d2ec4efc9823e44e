/*
 * Runs one UiCase through the whole verifier, with declining_plugins(), the checker on and the
 * Ondrel post passes, then checks the verdict. An empty message means the source must verify
 * clean. Otherwise the error must match the message and the span of the case's marker and carry no
 * model text. Its counterexample must have no assignments and exactly one note, whose text and
 * span the case gives or the defaults supply.
 */
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include "plugin-ui/ondrel.h"
#include "support/marked.h"

namespace vesk::ui::testing {

void expect_ui_verdict(const UiCase& c) {
  SCOPED_TRACE(c.name);
  const vesk::testing::Marked src = vesk::testing::mark(c.source, vesk::testing::Markers::kBrackets);
  auto outcome = verify::testing::verify_source(src.text, verify::testing::declining_plugins(),
                                               /*run_checker=*/true, ondrel_post_passes());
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
    // Default note: the message after its last ": ", or the whole message when it has none.
    const std::size_t colon = c.message.rfind(": ");
    expected_note = c.message.substr(colon == std::string::npos ? 0 : colon + 2);
  }
  EXPECT_EQ(note.message, expected_note);
  const std::size_t note_marker = c.note_span.value_or(c.span);
  ASSERT_LT(note_marker, src.spans.size());
  EXPECT_EQ(note.span, src.spans[note_marker]);
}

}  // namespace vesk::ui::testing
