#include "parse/parser.h"

#include <string>
#include <utility>

#include "lex/lexer.h"
#include "lex/panic.h"
#include "parse/parser_state.h"

namespace vesk::parse {

// ---- token operations ----

Res<Span> expect_kind(Parser& p, TokenKind kind) {
  const Token& t = advance(p);
  if (t.kind != kind) return fail("expected " + std::string(lex::token_kind_name(kind)), t.span);
  return t.span;
}

Res<SpannedName> expect_ident(Parser& p) {
  Token& t = advance(p);
  if (t.kind != TokenKind::Ident) return fail("expected identifier", t.span);
  return SpannedName{std::move(t.text), t.span};
}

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

void skip_layout(Parser& p) {
  for (;;) {
    TokenKind k = p.current().kind;
    if (k != TokenKind::Newline && k != TokenKind::Indent && k != TokenKind::Dedent) return;
    advance(p);
  }
}

// ---- nesting depth ----

ParseError too_deep(Span at) {
  return ParseError{"nesting too deep: more than " + std::to_string(kMaxNestingDepth) + " levels",
                    at};
}

Res<void> descend(Parser& p, Span at) {
  if (p.depth >= kMaxNestingDepth) return std::unexpected(too_deep(at));
  ++p.depth;
  if (p.depth > p.deepest) p.deepest = p.depth;
  return {};
}

// ---- module ----

namespace {

// How many lines start at the outermost indentation: a close upper bound of
// the number of top-level statements, so the module's list is sized once
// instead of moving every statement each time it grows.
std::size_t count_top_level_lines(const std::vector<Token>& tokens) {
  std::size_t lines = 0;
  std::size_t level = 0;
  bool line_start = true;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Indent: ++level; break;
      case TokenKind::Dedent: level = level ? level - 1 : 0; break;
      case TokenKind::Newline: line_start = true; break;
      default:
        if (line_start && level == 0) ++lines;
        line_start = false;
    }
  }
  return lines;
}

}  // namespace

Res<Module> parse_module(Parser& p) {
  Module module;
  module.stmts.reserve(count_top_level_lines(p.tokens));
  for (;;) {
    skip_newlines(p);
    if (check_kind(p, TokenKind::Eof)) return module;
    VESK_PARSE_TRY(stmt, parse_stmt(p));
    module.stmts.push_back(std::move(stmt));
  }
}

// ---- statements ----

namespace {

std::optional<FlowOp> flow_op(TokenKind kind) {
  if (kind == TokenKind::Arrow) return FlowOp::Plain;
  if (kind == TokenKind::TildeArrow) return FlowOp::Tilde;
  return std::nullopt;
}

Res<Stmt> parse_import(Parser& p, Span kw) {
  Import s;
  VESK_PARSE_TRY(first, expect_ident(p));
  s.path.push_back(std::move(first));
  while (check_kind(p, TokenKind::ColonColon)) {
    advance(p);
    VESK_PARSE_TRY(next, expect_ident(p));
    s.path.push_back(std::move(next));
  }
  VESK_PARSE_CHECK(expect_line_end(p));
  s.span = join(kw, s.path.back().span);
  return Res<Stmt>(std::in_place, std::move(s));
}

Res<Stmt> parse_type_alias(Parser& p, Span kw) {
  VESK_PARSE_TRY(name, expect_ident(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Eq));
  VESK_PARSE_TRY(ty, parse_type(p));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span span = join(kw, ty.span);
  return Res<Stmt>(std::in_place, TypeAlias{std::move(name.name), name.span, std::move(ty), span});
}

Res<Stmt> parse_val(Parser& p, Span kw) {
  bool is_mut = false;
  if (check_kind(p, TokenKind::KwMut)) {
    advance(p);
    is_mut = true;
  }
  VESK_PARSE_TRY(name, expect_ident(p));
  std::optional<TypeExpr> ty;
  if (check_kind(p, TokenKind::Colon)) {
    advance(p);
    VESK_PARSE_TRY(written, parse_type(p));
    ty = std::move(written);
  }
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Eq));
  VESK_PARSE_TRY(value, parse_expr(p));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span span = join(kw, value.span());
  return Res<Stmt>(std::in_place, Val{std::move(name.name), name.span, std::move(ty),
                                      std::move(value), is_mut, span});
}

Res<Stmt> parse_cell(Parser& p, Span kw) {
  VESK_PARSE_TRY(name, expect_ident(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::LParen));
  VESK_PARSE_TRY(params, parse_params(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::RParen));
  std::optional<FlowOp> flow = flow_op(p.current().kind);
  if (flow) advance(p);
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(body, parse_indented_block(p));
  Span span = join(kw, body.span);
  return Res<Stmt>(std::in_place, Cell{std::move(name.name), name.span, std::move(params), flow,
                                       std::move(body), span});
}

Res<Stmt> parse_extern(Parser& p, Span kw) {
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::KwCell));
  VESK_PARSE_TRY(name, expect_ident(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::LParen));
  VESK_PARSE_TRY(params, parse_params(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::RParen));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(ret, parse_type(p));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span span = join(kw, ret.span);
  return Res<Stmt>(std::in_place, Extern{std::move(name.name), name.span, std::move(params),
                                         std::move(ret), span});
}

Res<Stmt> parse_layout(Parser& p, Span kw) {
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(body, parse_indented_block(p));
  Span span = join(kw, body.span);
  return Res<Stmt>(std::in_place, Layout{std::move(body), span});
}

Res<Stmt> parse_render(Parser& p, Span kw) {
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  if (check_kind(p, TokenKind::Newline)) {
    VESK_PARSE_TRY(body, parse_indented_block(p));
    Span span = join(kw, body.span);
    return Res<Stmt>(std::in_place, Render{std::move(body), span});
  }
  // The one-line form still gets a block, so its tail sits a level below it.
  VESK_PARSE_TRY(value, nested(p, [&] { return parse_expr(p); }));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span value_span = value.span();
  Block body{{}, std::move(value), value_span};
  return Res<Stmt>(std::in_place, Render{std::move(body), join(kw, value_span)});
}

Res<Stmt> parse_if(Parser& p, Span kw) {
  VESK_PARSE_TRY(cond, parse_expr(p));
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(then_block, parse_indented_block(p));
  skip_newlines(p);
  std::optional<Block> else_block;
  if (check_kind(p, TokenKind::KwElse)) {
    advance(p);
    VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
    VESK_PARSE_TRY(block, parse_indented_block(p));
    else_block = std::move(block);
  }
  Span span = join(kw, else_block ? else_block->span : then_block.span);
  return Res<Stmt>(std::in_place,
                   If{std::move(cond), std::move(then_block), std::move(else_block), span});
}

Res<Stmt> parse_while(Parser& p, Span kw) {
  VESK_PARSE_TRY(cond, parse_expr(p));
  std::optional<Expr> invariant;
  if (check_kind(p, TokenKind::KwInvariant)) {
    advance(p);
    VESK_PARSE_TRY(inv, parse_expr(p));
    invariant = std::move(inv);
  }
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(body, parse_indented_block(p));
  Span span = join(kw, body.span);
  return Res<Stmt>(std::in_place,
                   While{std::move(cond), std::move(invariant), std::move(body), span});
}

Res<Stmt> parse_flow(Parser& p) {
  VESK_PARSE_TRY(name, expect_ident(p));
  FlowOp op = *flow_op(advance(p).kind);
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
  VESK_PARSE_TRY(body, parse_indented_block(p));
  Span span = join(name.span, body.span);
  return Res<Stmt>(std::in_place, Flow{std::move(name.name), name.span, op, std::move(body), span});
}

// `Assign` and `Property` differ only in the token after the name.
template <class Node>
Res<Stmt> parse_named_value(Parser& p, TokenKind separator) {
  VESK_PARSE_TRY(name, expect_ident(p));
  VESK_PARSE_CHECK(expect_kind(p, separator));
  VESK_PARSE_TRY(value, parse_expr(p));
  VESK_PARSE_CHECK(expect_line_end(p));
  Span span = join(name.span, value.span());
  return Res<Stmt>(std::in_place, Node{std::move(name.name), name.span, std::move(value), span});
}

Res<Stmt> parse_expr_stmt(Parser& p) {
  VESK_PARSE_TRY(expr, parse_expr(p));
  VESK_PARSE_CHECK(expect_line_end(p));
  return Res<Stmt>(std::in_place, ExprStmt{std::move(expr)});
}

// Flow, Assign, Property or ExprStmt, told apart by the two tokens after the
// identifier.
Res<Stmt> parse_ident_stmt(Parser& p) {
  const Token* t1 = p.peek(1);
  const Token* t2 = p.peek(2);
  if (t1 && flow_op(t1->kind) && t2 && t2->kind == TokenKind::Colon) return parse_flow(p);
  if (t1 && t1->kind == TokenKind::Eq) return parse_assign(p);
  if (t1 && t1->kind == TokenKind::Colon) return parse_property(p);
  return parse_expr_stmt(p);
}

Res<Stmt> parse_stmt_here(Parser& p) {
  const Token& t = p.current();
  Span kw = t.span;
  switch (t.kind) {
    case TokenKind::KwImport: advance(p); return parse_import(p, kw);
    case TokenKind::KwType: advance(p); return parse_type_alias(p, kw);
    case TokenKind::KwVal: advance(p); return parse_val(p, kw);
    case TokenKind::KwCell: advance(p); return parse_cell(p, kw);
    case TokenKind::KwExtern: advance(p); return parse_extern(p, kw);
    case TokenKind::KwLayout: advance(p); return parse_layout(p, kw);
    case TokenKind::KwRender: advance(p); return parse_render(p, kw);
    case TokenKind::KwIf: advance(p); return parse_if(p, kw);
    case TokenKind::KwWhile: advance(p); return parse_while(p, kw);
    case TokenKind::Ident: return parse_ident_stmt(p);
    default: return fail("expected a statement", kw);
  }
}

}  // namespace

Res<Stmt> parse_stmt(Parser& p) {
  return nested(p, [&] { return parse_stmt_here(p); });
}

Res<Stmt> parse_assign(Parser& p) { return parse_named_value<Assign>(p, TokenKind::Eq); }

Res<Stmt> parse_property(Parser& p) { return parse_named_value<Property>(p, TokenKind::Colon); }

Res<std::vector<ParamDecl>> parse_params(Parser& p) {
  std::vector<ParamDecl> params;
  if (check_kind(p, TokenKind::RParen)) return params;
  for (;;) {
    VESK_PARSE_TRY(name, expect_ident(p));
    VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
    bool is_mut = false;
    if (check_kind(p, TokenKind::KwMut)) {
      advance(p);
      is_mut = true;
    }
    VESK_PARSE_TRY(ty, parse_type(p));
    Span span = join(name.span, ty.span);
    params.push_back(ParamDecl{std::move(name.name), name.span, std::move(ty), is_mut, span});
    if (!check_kind(p, TokenKind::Comma)) break;
    advance(p);
    if (check_kind(p, TokenKind::RParen)) break;
  }
  return params;
}

// ---- blocks ----

Res<Block> parse_indented_block(Parser& p) {
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Newline));
  VESK_PARSE_TRY(indent, expect_kind(p, TokenKind::Indent));
  VESK_PARSE_CHECK(descend(p, indent));
  Block block;
  for (;;) {
    const Token& t = p.current();
    switch (t.kind) {
      case TokenKind::Newline: advance(p); break;
      case TokenKind::KwYield: {
        Span yield = advance(p).span;
        VESK_PARSE_TRY(value, parse_expr(p));
        VESK_PARSE_CHECK(expect_line_end(p));
        block.tail = std::move(value);
        skip_newlines(p);
        if (!check_kind(p, TokenKind::Dedent)) {
          return fail("yield must be the last statement in a block", yield);
        }
        break;
      }
      case TokenKind::Eof: return fail("unterminated block; expected dedent", indent);
      case TokenKind::Dedent:
        block.span = join(indent, advance(p).span);
        ascend(p);
        return block;
      default: {
        VESK_PARSE_TRY(stmt, parse_stmt(p));
        block.stmts.push_back(std::move(stmt));
        break;
      }
    }
  }
}

Res<Block> parse_brace_block(Parser& p) {
  VESK_PARSE_TRY(lbrace, expect_kind(p, TokenKind::LBrace));
  VESK_PARSE_CHECK(descend(p, lbrace));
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
        VESK_PARSE_TRY(value, parse_expr(p));
        block.tail = std::move(value);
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
        VESK_PARSE_TRY(stmt, parse_stmt(p));
        block.stmts.push_back(std::move(stmt));
        break;
      }
    }
  }
}

// ---- entry ----

std::expected<Module, Report> parse_source(std::string_view text) {
  auto tokens = lex::tokenize(text);
  if (!tokens) return std::unexpected(Report::from(std::move(tokens.error())));
  if (tokens->empty() || tokens->back().kind != TokenKind::Eof) {
    vesk::panic("token list without Eof");
  }
  Parser parser{*tokens};
  auto module = parse_module(parser);
  if (!module) return std::unexpected(Report::from(std::move(module.error())));
  return std::move(*module);
}

}  // namespace vesk::parse
