#include "lex/token.h"

#include <array>

namespace vesk::lex {

namespace {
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

std::ostream& operator<<(std::ostream& os, const Token& t) {
  os << t.kind;
  if (t.kind == TokenKind::Ident || t.kind == TokenKind::String) os << " \"" << t.text << "\"";
  if (t.kind == TokenKind::Int) os << " " << t.value;
  return os << " " << t.span;
}

}  // namespace vesk::lex
