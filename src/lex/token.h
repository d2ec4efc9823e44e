#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "lex/span.h"

namespace vesk::lex {

// The 47 token kinds, in their fixed order; the printable name of each is its
// enumerator name, which the parser quotes after "expected ".
enum class TokenKind : std::uint8_t {
  KwImport, KwVal, KwCell, KwExtern, KwType, KwYield, KwMut, KwIf, KwElse, KwWhile,
  KwInvariant, KwLayout, KwRender,
  Arrow, TildeArrow, ColonColon, Colon, Eq, EqEq, Neq, Lt, Gt, Le, Ge, Plus, Minus, Star,
  Slash, AndAnd, OrOr, Bang, Dot, DotDot, Comma, LParen, RParen, LBrace, RBrace, LBracket,
  RBracket,
  Newline, Indent, Dedent, Eof,
  Ident, Int, String,
};

inline constexpr int kTokenKindCount = 47;

std::string_view token_kind_name(TokenKind kind);

// One lexed token. Only Ident and String carry `text` (the identifier, or the
// string's value after escapes); only Int carries `value`.
struct Token {
  TokenKind kind = TokenKind::Eof;
  Span span;
  std::string text;
  std::uint64_t value = 0;

  friend bool operator==(const Token&, const Token&) = default;
};

std::ostream& operator<<(std::ostream& os, TokenKind kind);
std::ostream& operator<<(std::ostream& os, const Token& token);

}  // namespace vesk::lex
