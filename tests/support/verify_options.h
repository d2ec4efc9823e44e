#pragma once

#include <cstdlib>
#include <string_view>

#include "verify/budget.h"

namespace vesk::testing {

// The server's verification options, with the differential check on when
// VESK_VERIFY_DIFFERENTIAL is "1": CTest runs the verifying tests once more
// so, and a test program reads the variable here, at its edge.
inline verify::VerifyOptions verify_options() {
  static const bool differential = [] {
    const char* value = std::getenv("VESK_VERIFY_DIFFERENTIAL");
    return value != nullptr && std::string_view(value) == "1";
  }();
  verify::VerifyOptions options;
  options.differential = differential;
  return options;
}

}  // namespace vesk::testing
