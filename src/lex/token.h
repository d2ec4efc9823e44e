#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/span.h"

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

// One lexed token, kept small: a long text has millions of them. The texts of
// Ident and String tokens are not stored here; TokenList::text gives them.
struct Token {
  Span span;
  // Int: the value. String: 0 when the value is the literal's own text between
  // its quotes, else one more than its index among the list's escaped values.
  // Indent: how many lines at the level it opens carry tokens, an upper bound
  // of the statements in that block which lets the parser size its lists.
  std::uint64_t value = 0;
  TokenKind kind = TokenKind::Eof;
};

namespace detail {
class Lexer;
struct FreeTokens {
  void operator()(Token* tokens) const noexcept;
};
}  // namespace detail

// The lexer's result: the tokens, ending with Eof, and the payload texts.
// Identifiers and string values without escapes are views into the analysed
// text, which must outlive the list.
class TokenList {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Token* data() const { return tokens_.get(); }
  const Token* begin() const { return tokens_.get(); }
  const Token* end() const { return tokens_.get() + size_; }
  const Token& operator[](std::size_t i) const { return tokens_.get()[i]; }
  const Token& back() const { return tokens_.get()[size_ - 1]; }

  // How many lines at the outermost level carry tokens: an upper bound of the
  // top-level statements.
  std::size_t top_level_lines() const { return top_level_lines_; }

  // The identifier of an Ident, the value (escapes resolved) of a String;
  // empty for every other kind.
  std::string_view text(const Token& t) const {
    if (t.kind == TokenKind::Ident) return source_.substr(t.span.offset, t.span.length);
    if (t.kind != TokenKind::String) return {};
    if (t.value != 0) return escaped_[t.value - 1];
    return source_.substr(t.span.offset + 1, t.span.length - 2);
  }

 private:
  friend class detail::Lexer;

  std::string_view source_;
  // Raw storage filled by the lexer without constructing every slot first.
  std::unique_ptr<Token, detail::FreeTokens> tokens_;
  std::size_t size_ = 0;
  std::vector<std::string> escaped_;
  std::size_t top_level_lines_ = 0;
};

std::ostream& operator<<(std::ostream& os, TokenKind kind);

}  // namespace vesk::lex
