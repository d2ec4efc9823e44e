/*
 * Gives each token kind its printable name by looking it up in a fixed table at the enumerator's
 * value, and frees a token list's raw storage with std::free, so the lexer must allocate that
 * storage from the malloc family.
 */
#include "lex/token.h"

#include <array>
#include <cstdlib>

namespace vesk::lex {

namespace {
// Entries must stay in TokenKind's order: a kind's name is the entry at its numeric value, e.g.
// KwImport at 0, String at 46.
constexpr std::array<std::string_view, kTokenKindCount> kNames = {
    "KwImport", "KwVal",   "KwCell",     "KwExtern", "KwType",     "KwYield",  "KwMut",
    "KwIf",     "KwElse",  "KwWhile",    "KwInvariant", "KwLayout", "KwRender", "Arrow",
    "TildeArrow", "ColonColon", "Colon", "Eq",       "EqEq",       "Neq",      "Lt",
    "Gt",       "Le",      "Ge",         "Plus",     "Minus",      "Star",     "Slash",
    "AndAnd",   "OrOr",    "Bang",       "Dot",      "DotDot",     "Comma",    "LParen",
    "RParen",   "LBrace",  "RBrace",     "LBracket", "RBracket",   "Newline",  "Indent",
    "Dedent",   "Eof",     "Ident",      "Int",      "String",
};
}  // namespace

std::string_view token_kind_name(TokenKind kind) {
  return kNames[static_cast<std::size_t>(kind)];
}

std::ostream& operator<<(std::ostream& os, TokenKind kind) { return os << token_kind_name(kind); }

namespace detail {
void FreeTokens::operator()(Token* tokens) const noexcept { std::free(tokens); }
}  // namespace detail

}  // namespace vesk::lex
