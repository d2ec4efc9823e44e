#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "verify/fixture.h"

namespace vesk::ui::testing {

using verify::testing::Outcome;

// Parses, checks and verifies `text` with the Ondrel passes after the
// bodies; none (with a test failure) when the front end rejects it.
std::optional<Outcome> verify_with_ui(std::string_view text);

// A program and the Ondrel verdict expected on it.
struct UiCase {
  std::string name;
  std::string source;        // [[...]] marks the spans the expectations name
  std::string message = "";  // empty: verifies clean
  std::size_t span = 0;      // marker of the error's span
  std::string note = "";     // the one note's message; empty: the message's detail after ": "
  std::optional<std::size_t> note_span = std::nullopt;  // none: the error's span
};
void expect_ui_verdict(const UiCase& c);

}  // namespace vesk::ui::testing
