#pragma once

#include <optional>
#include <string>

#include "verify/fixture.h"

namespace vesk::ui::testing {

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
