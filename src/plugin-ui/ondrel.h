#pragma once

// The Ondrel UI checks as the verifier runs them after every body.

#include <array>

#include "verify/verify.h"

namespace vesk::ui {

// The geometry pass, then the style pass.
std::array<verify::PostPass, 2> ondrel_post_passes();

}  // namespace vesk::ui
