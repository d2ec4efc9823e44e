#pragma once

// The parser's state and token operations, shared by the statement half
// (parser.cpp) and the expression half (expr.cpp). Internal to vesk_parse.

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lex/token.h"
#include "parse/ast.h"
#include "parse/parse_error.h"
#include "parse/parser.h"

namespace vesk::parse {

using lex::Token;
using lex::TokenKind;

template <class T>
using Res = std::expected<T, ParseError>;

// Propagates the ParseError of `expr` out of the calling procedure, else binds
// its value to `name` (a reference into the result, free to be moved from).
#define VESK_PARSE_TRY(name, expr)                                          \
  auto name##_res_ = (expr);                                                \
  if (!name##_res_) return std::unexpected(std::move(name##_res_.error())); \
  auto& name = *name##_res_

#define VESK_PARSE_CHECK(expr)                                                \
  do {                                                                        \
    if (auto r_ = (expr); !r_) return std::unexpected(std::move(r_.error())); \
  } while (0)

struct Parser {
  // The lexer's list, ending with Eof; its payload texts are copied into the
  // tree as the tokens are consumed.
  const lex::TokenList& tokens;
  std::size_t pos = 0;

  // Depth of the node being parsed: top-level statements sit at 1, and each
  // child one below its parent (parentheses count as a level too).
  std::size_t depth = 0;
  // The deepest level reached by the subtree being parsed. A left-associative
  // loop moves its finished operand one level down with every operator, so it
  // needs this to keep the whole tree within the bound.
  std::size_t deepest = 0;

  // Where the last generic-argument scan stopped; a later scan that starts
  // before that point stops there too, which keeps the scans linear overall.
  std::size_t scan_stop = 0;

  const Token& current() const { return tokens[pos]; }
  // The token `ahead` places after the current one, if the list has it.
  const Token* peek(std::size_t ahead) const {
    return pos + ahead < tokens.size() ? &tokens[pos + ahead] : nullptr;
  }
};

inline std::unexpected<ParseError> fail(std::string message, Span span) {
  return std::unexpected(ParseError{std::move(message), span});
}

// Hands out the current token and moves on; Eof is never passed.
inline const Token& advance(Parser& p) {
  const Token& t = p.tokens[p.pos];
  if (t.kind != TokenKind::Eof) ++p.pos;
  return t;
}

// The identifier of an Ident token, the value of a String token.
inline std::string_view text_of(const Parser& p, const Token& t) { return p.tokens.text(t); }

inline bool check_kind(const Parser& p, TokenKind kind) { return p.current().kind == kind; }

// The error for a token `t` of another kind than the expected one.
std::unexpected<ParseError> expected_kind(TokenKind kind, const Token& t);

// Consumes the current token; fails with "expected {Kind}" when it is another.
// Inline: most tokens the parser reads go through here.
inline Res<Span> expect_kind(Parser& p, TokenKind kind) {
  const Token& t = advance(p);
  if (t.kind != kind) [[unlikely]] return expected_kind(kind, t);
  return t.span;
}

Res<SpannedName> expect_ident(Parser& p);
// Newline is consumed; `}` and Eof end the statement without being consumed.
Res<void> expect_line_end(Parser& p);
void skip_newlines(Parser& p);
// Newline, Indent and Dedent, which carry no meaning between braces.
void skip_layout(Parser& p);

// One level of nesting below the current node, failing at `at` past the bound.
Res<void> descend(Parser& p, Span at);
inline void ascend(Parser& p) { --p.depth; }
// The error for a level past the bound, at the token that crosses it.
ParseError too_deep(Span at);

// Runs `parse` for a child one level below the current node; past the bound
// it fails at the current token instead. The result has a single name and a
// single return, so the node is handed out without being moved.
template <class F>
auto nested(Parser& p, F&& parse) -> decltype(parse()) {
  using R = decltype(parse());
  R result = p.depth < kMaxNestingDepth
                 ? (++p.depth, p.deepest = std::max(p.deepest, p.depth), parse())
                 : R(std::unexpect, too_deep(p.current().span));
  if (result) --p.depth;
  return result;
}

Res<Module> parse_module(Parser& p);
// Each appends the statement it parses to `into`.
Res<void> parse_stmt(Parser& p, std::vector<Stmt>& into);
Res<Block> parse_indented_block(Parser& p);
Res<Block> parse_brace_block(Parser& p);
Res<std::vector<ParamDecl>> parse_params(Parser& p);
Res<void> parse_property(Parser& p, std::vector<Stmt>& into);
Res<void> parse_assign(Parser& p, std::vector<Stmt>& into);

// Each parses one child of the node being built, one level deeper.
Res<Expr> parse_expr(Parser& p);
// Fills `out`, which starts empty.
Res<void> parse_type(Parser& p, TypeExpr& out);

Res<Expr> parse_unary(Parser& p);
Res<Expr> parse_postfix(Parser& p);
Res<Expr> parse_style_lit(Parser& p, Span style_span);

}  // namespace vesk::parse
