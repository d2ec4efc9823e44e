/*
 * Turns the lexer's token list into a Module by recursive descent, stopping at the first
 * ParseError. parse_source lexes the text and runs parse_module, which calls parse_stmt once per
 * top-level line. parse_stmt picks a statement by its leading keyword or, for an identifier, by
 * the two tokens after it. Indented and braced blocks feed their lines back into parse_stmt and
 * may end with a yield tail. Every statement and block is one level deeper through nested or
 * descend, sharing the Parser's depth counter, which ascend restores when a block closes;
 * expressions and types go to parse_expr and parse_type.
 */
#include "parse/parser.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "lex/lexer.h"
#include "base/panic.h"
#include "parse/parser_state.h"

namespace vesk::parse {

// ---- token operations ----

std::unexpected<ParseError> expected_kind(TokenKind kind, const Token& t) {
  // The message names the wanted kind through the lexer's name table, and the error points at the
  // token actually found.
  return fail("expected " + std::string(lex::token_kind_name(kind)), t.span);
}

// The token is consumed even when it is not an identifier. At Eof, advance stays put, so the error
// points at the Eof token.
Res<SpannedName> expect_ident(Parser& p) {
  const Token& t = advance(p);
  if (t.kind != TokenKind::Ident) return fail("expected identifier", t.span);
  return SpannedName{std::string(text_of(p, t)), t.span};
}

// Dedent is not in the accepted set, so a statement directly followed by Dedent fails here.
Res<void> expect_line_end(Parser& p) {
  switch (p.current().kind) {
    case TokenKind::Newline: advance(p); return {};
    case TokenKind::RBrace:
    case TokenKind::Eof: return {};
    default: return fail("expected end of line", p.current().span);
  }
}

void skip_newlines(Parser& p) {
  while (check_kind(p, TokenKind::Newline)) advance(p);
}

// Eof is outside the skipped set, so the loop stops there. This matters because advance never
// moves past Eof, and a loop that skipped Eof would never end.
void skip_layout(Parser& p) {
  for (;;) {
    TokenKind k = p.current().kind;
    if (k != TokenKind::Newline && k != TokenKind::Indent && k != TokenKind::Dedent) return;
    advance(p);
  }
}

// ---- nesting depth ----

ParseError too_deep(Span at) {
  // The message gives the bound itself, for example "more than 256 levels" with the bound in
  // parser.h.
  return ParseError{"nesting too deep: more than " + std::to_string(kMaxNestingDepth) + " levels",
                    at};
}

Res<void> descend(Parser& p, Span at) {
  // The check runs before the increment, so depth never exceeds kMaxNestingDepth. From depth 255
  // one descend succeeds to 256, and the next fails.
  if (p.depth >= kMaxNestingDepth) return std::unexpected(too_deep(at));
  ++p.depth;
  // deepest keeps the highest depth reached, as the Parser field describes.
  if (p.depth > p.deepest) p.deepest = p.depth;
  return {};
}

// ---- module ----

Res<Module> parse_module(Parser& p) {
  Module module;
  // The lexer's count of top-level lines is an upper bound on the number of top-level statements,
  // so stmts is not reallocated.
  module.stmts.reserve(p.tokens.top_level_lines());
  for (;;) {
    // Blank lines between statements are dropped here, because a statement starting at Newline
    // would fail with "expected a statement".
    skip_newlines(p);
    if (check_kind(p, TokenKind::Eof)) return module;
    // parse_stmt wraps the statement in nested, so top-level statements sit at depth 1.
    VESK_PARSE_CHECK(parse_stmt(p, module.stmts));
  }
}

// ---- statements ----

namespace {

// Appends the statement made of `fields`, built in place: statements are
// large, and moving one costs about as much as building it.
template <class Node, class... Fields>
void add(std::vector<Stmt>& into, Fields&&... fields) {
  // A default Stmt is appended first, and then its variant is switched to Node, built from
  // `fields` in the order Node takes them.
  into.emplace_back().node.template emplace<Node>(std::forward<Fields>(fields)...);
}

// The same helper both tests whether a token is a flow arrow and converts it, returning nullopt
// for any other kind.
std::optional<FlowOp> flow_op(TokenKind kind) {
  if (kind == TokenKind::Arrow) return FlowOp::Plain;
  if (kind == TokenKind::TildeArrow) return FlowOp::Tilde;
  return std::nullopt;
}

// Parses `import a::b::c` after the keyword: one identifier, then any number of `::`-separated
// identifiers, then the end of the line.
Res<void> parse_import(Parser& p, Span kw, std::vector<Stmt>& into) {
  Import s;
  VESK_PARSE_TRY(first, expect_ident(p));
  s.path.push_back(std::move(first));
  while (check_kind(p, TokenKind::ColonColon)) {
    advance(p);
    VESK_PARSE_TRY(next, expect_ident(p));
    s.path.push_back(std::move(next));
  }
  VESK_PARSE_CHECK(expect_line_end(p));
  // path has at least one element here, so back() is valid. The span runs from the keyword to the
  // last path segment.
  s.span = join(kw, s.path.back().span);
  add<Import>(into, std::move(s.path), s.span);
  return {};
}

// Parses `type Name = Type`. The node's span ends where the type ends, not at the line end.
Res<void> parse_type_alias(Parser& p, Span kw, std::vector<Stmt>& into) {
  VESK_PARSE_TRY(name, expect_ident(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Eq));
  TypeExpr ty;
  VESK_PARSE_CHECK(parse_type(p, ty));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span span = join(kw, ty.span);
  add<TypeAlias>(into, std::move(name.name), name.span, std::move(ty), span);
  return {};
}

// Parses `val [mut] name [: Type] = expr`. ty stays null when there is no annotation.
Res<void> parse_val(Parser& p, Span kw, std::vector<Stmt>& into) {
  bool is_mut = false;
  if (check_kind(p, TokenKind::KwMut)) {
    advance(p);
    is_mut = true;
  }
  VESK_PARSE_TRY(name, expect_ident(p));
  std::unique_ptr<TypeExpr> ty;
  if (check_kind(p, TokenKind::Colon)) {
    advance(p);
    ty = std::make_unique<TypeExpr>();
    VESK_PARSE_CHECK(parse_type(p, *ty));
  }
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Eq));
  VESK_PARSE_TRY(value, parse_expr(p));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span span = join(kw, value.span());
  add<Val>(into, std::move(name.name), name.span, std::move(ty), std::move(value), is_mut, span);
  return {};
}

// Parses `cell name(params) [-> or ~>]: block`. The flow arrow is optional and is consumed only
// when present.
Res<void> parse_cell(Parser& p, Span kw, std::vector<Stmt>& into) {
  VESK_PARSE_TRY(name, expect_ident(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::LParen));
  VESK_PARSE_TRY(params, parse_params(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::RParen));
  std::optional<FlowOp> flow = flow_op(p.current().kind);
  if (flow) advance(p);
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(body, parse_indented_block(p));
  Span span = join(kw, body.span);
  add<Cell>(into, std::move(name.name), name.span, std::move(params), flow, std::move(body), span);
  return {};
}

// Parses `extern cell name(params): Type` with no body. The type after the colon is the return
// type, and the span ends there.
Res<void> parse_extern(Parser& p, Span kw, std::vector<Stmt>& into) {
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::KwCell));
  VESK_PARSE_TRY(name, expect_ident(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::LParen));
  VESK_PARSE_TRY(params, parse_params(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::RParen));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  TypeExpr ret;
  VESK_PARSE_CHECK(parse_type(p, ret));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span span = join(kw, ret.span);
  add<Extern>(into, std::move(name.name), name.span, std::move(params), std::move(ret), span);
  return {};
}

// Parses `layout:` followed by an indented block.
Res<void> parse_layout(Parser& p, Span kw, std::vector<Stmt>& into) {
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(body, parse_indented_block(p));
  Span span = join(kw, body.span);
  add<Layout>(into, std::move(body), span);
  return {};
}

// A Newline right after the colon selects the indented form. Anything else is read as a single
// expression on the same line.
Res<void> parse_render(Parser& p, Span kw, std::vector<Stmt>& into) {
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  if (check_kind(p, TokenKind::Newline)) {
    VESK_PARSE_TRY(body, parse_indented_block(p));
    Span span = join(kw, body.span);
    add<Render>(into, std::move(body), span);
    return {};
  }
  // The one-line form still gets a block, so its tail sits a level below it.
  VESK_PARSE_TRY(value, nested(p, [&] { return parse_expr(p); }));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span value_span = value.span();
  // The synthetic block has no statements and uses the expression as its tail. The block's span is
  // the expression's span, while the Render span starts at the keyword.
  Block body{{}, std::make_unique<Expr>(std::move(value)), value_span};
  add<Render>(into, std::move(body), join(kw, value_span));
  return {};
}

Res<void> parse_if(Parser& p, Span kw, std::vector<Stmt>& into) {
  VESK_PARSE_TRY(cond, parse_expr(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(then_block, parse_indented_block(p));
  // Blank lines are skipped so that `else` may follow the then-block on a later line. Without
  // `else`, those newlines are simply consumed early, which the enclosing loop would have done
  // anyway.
  skip_newlines(p);
  std::unique_ptr<Block> else_block;
  if (check_kind(p, TokenKind::KwElse)) {
    advance(p);
    VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
    VESK_PARSE_TRY(block, parse_indented_block(p));
    else_block = std::make_unique<Block>(std::move(block));
  }
  // The span ends at the else-block when there is one, otherwise at the then-block.
  Span span = join(kw, else_block ? else_block->span : then_block.span);
  add<If>(into, std::move(cond), std::move(then_block), std::move(else_block), span);
  return {};
}

Res<void> parse_while(Parser& p, Span kw, std::vector<Stmt>& into) {
  VESK_PARSE_TRY(cond, parse_expr(p));
  std::unique_ptr<Expr> invariant;
  // The optional `invariant expr` sits between the condition and the colon.
  if (check_kind(p, TokenKind::KwInvariant)) {
    advance(p);
    VESK_PARSE_TRY(inv, parse_expr(p));
    invariant = std::make_unique<Expr>(std::move(inv));
  }
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(body, parse_indented_block(p));
  Span span = join(kw, body.span);
  add<While>(into, std::move(cond), std::move(invariant), std::move(body), span);
  return {};
}

// Reached only from parse_ident_stmt after it has seen a flow arrow at peek(1), which is what
// makes dereferencing flow_op's result valid.
Res<void> parse_flow(Parser& p, std::vector<Stmt>& into) {
  VESK_PARSE_TRY(name, expect_ident(p));
  FlowOp op = *flow_op(advance(p).kind);
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(body, parse_indented_block(p));
  Span span = join(name.span, body.span);
  add<Flow>(into, std::move(name.name), name.span, op, std::move(body), span);
  return {};
}

// `Assign` and `Property` differ only in the token after the name.
template <class Node>
Res<void> parse_named_value(Parser& p, TokenKind separator, std::vector<Stmt>& into) {
  VESK_PARSE_TRY(name, expect_ident(p));
  VESK_PARSE_CHECK(expect_kind(p, separator));
  VESK_PARSE_TRY(value, parse_expr(p));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span span = join(name.span, value.span());
  // The span runs from the name to the end of the value.
  add<Node>(into, std::move(name.name), name.span, std::move(value), span);
  return {};
}

Res<void> parse_expr_stmt(Parser& p, std::vector<Stmt>& into) {
  VESK_PARSE_TRY(expr, parse_expr(p));
  VESK_PARSE_CHECK(expect_line_end(p));
  // An ExprStmt takes no separate span; its span comes from the expression.
  add<ExprStmt>(into, std::move(expr));
  return {};
}

// Flow, Assign, Property or ExprStmt, told apart by the two tokens after the
// identifier.
Res<void> parse_ident_stmt(Parser& p, std::vector<Stmt>& into) {
  // peek returns null past the end of the list, so each test checks the pointer first. For
  // example, `x -> :` is a Flow, `x = 1` an Assign, `x: 1` a Property, and `x -> y` (arrow without
  // a colon) an expression statement.
  const Token* t1 = p.peek(1);
  const Token* t2 = p.peek(2);
  if (t1 && flow_op(t1->kind) && t2 && t2->kind == TokenKind::Colon) return parse_flow(p, into);
  if (t1 && t1->kind == TokenKind::Eq) return parse_assign(p, into);
  if (t1 && t1->kind == TokenKind::Colon) return parse_property(p, into);
  return parse_expr_stmt(p, into);
}

Res<void> parse_stmt_here(Parser& p, std::vector<Stmt>& into) {
  const Token& t = p.current();
  // The keyword's span is copied before advance so that each node's span can start at its keyword.
  Span kw = t.span;
  switch (t.kind) {
    case TokenKind::KwImport: advance(p); return parse_import(p, kw, into);
    case TokenKind::KwType: advance(p); return parse_type_alias(p, kw, into);
    case TokenKind::KwVal: advance(p); return parse_val(p, kw, into);
    case TokenKind::KwCell: advance(p); return parse_cell(p, kw, into);
    case TokenKind::KwExtern: advance(p); return parse_extern(p, kw, into);
    case TokenKind::KwLayout: advance(p); return parse_layout(p, kw, into);
    case TokenKind::KwRender: advance(p); return parse_render(p, kw, into);
    case TokenKind::KwIf: advance(p); return parse_if(p, kw, into);
    case TokenKind::KwWhile: advance(p); return parse_while(p, kw, into);
    // The identifier is not consumed, because every branch of parse_ident_stmt reads it again,
    // through expect_ident or parse_expr.
    case TokenKind::Ident: return parse_ident_stmt(p, into);
    default: return fail("expected a statement", kw);
  }
}

}  // namespace

Res<void> parse_stmt(Parser& p, std::vector<Stmt>& into) {
  // Each statement runs one level below its container, so statements inside a block at depth d sit
  // at d+1.
  return nested(p, [&] { return parse_stmt_here(p, into); });
}

Res<void> parse_assign(Parser& p, std::vector<Stmt>& into) {
  return parse_named_value<Assign>(p, TokenKind::Eq, into);
}

Res<void> parse_property(Parser& p, std::vector<Stmt>& into) {
  return parse_named_value<Property>(p, TokenKind::Colon, into);
}

Res<std::vector<ParamDecl>> parse_params(Parser& p) {
  std::vector<ParamDecl> params;
  // An empty list is returned for `()`. The closing paren is left for the caller to consume.
  if (check_kind(p, TokenKind::RParen)) return params;
  for (;;) {
    VESK_PARSE_TRY(name, expect_ident(p));
    VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
    bool is_mut = false;
    if (check_kind(p, TokenKind::KwMut)) {
      advance(p);
      is_mut = true;
    }
    // The parameter is appended before its type is parsed, so parse_type fills param.ty in place.
    // On failure the whole vector is dropped with the error.
    ParamDecl& param = params.emplace_back();
    param.name = std::move(name.name);
    param.name_span = name.span;
    param.is_mut = is_mut;
    VESK_PARSE_CHECK(parse_type(p, param.ty));
    param.span = join(name.span, param.ty.span);
    if (!check_kind(p, TokenKind::Comma)) break;
    advance(p);
    // This allows a trailing comma, as in `(a: T, b: U,)`.
    if (check_kind(p, TokenKind::RParen)) break;
  }
  return params;
}

// ---- blocks ----

namespace {
constexpr std::size_t kReservedBlockStmts = 4096;
}  // namespace

// The expected shape is Newline, then Indent, then lines, then Dedent. opener refers to the Indent
// token, whose value holds the lexer's line count for the block.
Res<Block> parse_indented_block(Parser& p) {
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Newline));
  const Token& opener = p.current();
  VESK_PARSE_TRY(indent, expect_kind(p, TokenKind::Indent));
  VESK_PARSE_CHECK(descend(p, indent));
  Block block;
  // The lexer's count of the block's lines bounds its statements; a very
  // long block grows as usual past a few thousand.
  block.stmts.reserve(std::min<std::uint64_t>(opener.value, kReservedBlockStmts));
  for (;;) {
    const Token& t = p.current();
    switch (t.kind) {
      case TokenKind::Newline: advance(p); break;
      case TokenKind::KwYield: {
        Span yield = advance(p).span;
        VESK_PARSE_TRY(value, parse_expr(p));
        // After the yield value and its line end, only blank lines may precede the Dedent.
        // Otherwise the error points at the yield keyword.
        VESK_PARSE_CHECK(expect_line_end(p));
        block.tail = std::make_unique<Expr>(std::move(value));
        skip_newlines(p);
        if (!check_kind(p, TokenKind::Dedent)) {
          return fail("yield must be the last statement in a block", yield);
        }
        break;
      }
      // An Eof before the Dedent reports at the Indent that opened the block.
      case TokenKind::Eof: return fail("unterminated block; expected dedent", indent);
      case TokenKind::Dedent:
        block.span = join(indent, advance(p).span);
        // ascend undoes the descend above only on this successful path. The error paths abandon
        // the parse altogether.
        ascend(p);
        return block;
      default: {
        VESK_PARSE_CHECK(parse_stmt(p, block.stmts));
        break;
      }
    }
  }
}

Res<Block> parse_brace_block(Parser& p) {
  VESK_PARSE_TRY(lbrace, expect_kind(p, TokenKind::LBrace));
  VESK_PARSE_CHECK(descend(p, lbrace));
  // One Newline right after `{` is dropped here; the loop skips any further layout tokens as well.
  if (check_kind(p, TokenKind::Newline)) advance(p);
  Block block;
  for (;;) {
    const Token& t = p.current();
    switch (t.kind) {
      case TokenKind::Newline:
      case TokenKind::Indent:
      case TokenKind::Dedent:
        // Indentation has no meaning between braces.
        advance(p);
        break;
      case TokenKind::KwYield: {
        Span yield = advance(p).span;
        // Unlike the indented form, no line end is required after the yield value, so `{ yield x
        // }` is accepted.
        VESK_PARSE_TRY(value, parse_expr(p));
        block.tail = std::make_unique<Expr>(std::move(value));
        skip_layout(p);
        if (!check_kind(p, TokenKind::RBrace)) {
          return fail("yield must be the last statement in a block", yield);
        }
        break;
      }
      case TokenKind::Eof: return fail("unterminated brace block; expected '}'", lbrace);
      case TokenKind::RBrace:
        block.span = join(lbrace, advance(p).span);
        ascend(p);
        return block;
      default: {
        VESK_PARSE_CHECK(parse_stmt(p, block.stmts));
        break;
      }
    }
  }
}

// ---- entry ----

std::expected<Module, Report> parse_source(std::string_view text) {
  // Lexing errors and parsing errors both come back as a Report, so callers see one error type.
  auto tokens = lex::tokenize(text);
  if (!tokens) return std::unexpected(Report::from(std::move(tokens.error())));
  // current() indexes tokens[pos] without a bounds check, and advance stops only at Eof. The
  // trailing Eof is what keeps pos inside the list.
  if (tokens->empty() || tokens->back().kind != TokenKind::Eof) {
    vesk::panic("token list without Eof");
  }
  Parser parser{*tokens};
  auto module = parse_module(parser);
  if (!module) return std::unexpected(Report::from(std::move(module.error())));
  return std::move(*module);
}

}  // namespace vesk::parse
