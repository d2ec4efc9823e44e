// libFuzzer target: parse_source on arbitrary bytes. Besides crashes, hangs
// and sanitizer reports it traps on a broken promise of the front end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lex/lex_error.h"
#include "parse/ast.h"
#include "parse/parse_error.h"
#include "parse/parser.h"
#include "parse/tree_print.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = parse::parse_source(text);
  if (!result) {
    // Exactly one error, recoverable by its type, pointing into the text.
    const auto* lex_error = result.error().get<LexError>();
    const auto* parse_error = result.error().get<ParseError>();
    require((lex_error != nullptr) != (parse_error != nullptr));
    Span span = lex_error ? lex_error->span : parse_error->span;
    require(span.offset <= size && span.length <= size - span.offset);
    return 0;
  }
  require(parse::testing::tree_depth(*result) <= parse::kMaxNestingDepth);
  // A deep copy prints exactly like its original, spans included.
  for (const auto& stmt : result->stmts) {
    require(parse::testing::print(parse::deep_copy(stmt), true) ==
            parse::testing::print(stmt, true));
  }
  return 0;
}
