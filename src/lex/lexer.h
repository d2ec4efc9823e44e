#pragma once

#include <expected>
#include <string_view>

#include "lex/lex_error.h"
#include "lex/token.h"

namespace vesk::lex {

// Turns the analysed text into tokens: the complete list, ending with exactly
// one Eof, or the first LexError (never a partial list). The list refers to
// `text` for its payload texts.
std::expected<TokenList, LexError> tokenize(std::string_view text);

}  // namespace vesk::lex
