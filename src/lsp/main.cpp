#include <cstdlib>
#include <string_view>

#include "lsp/console.h"

int main() {
  // The tests' differential runs check every solver answer against a fresh
  // solver, in the server too.
  vesk::verify::VerifyOptions options;
  const char* differential = std::getenv("VESK_VERIFY_DIFFERENTIAL");
  options.differential = differential != nullptr && std::string_view(differential) == "1";
  return vesk::lsp::run_main(options);
}
