// Expressions, written types and style literals.

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "parse/parser.h"
#include "parse/parser_state.h"

namespace vesk::parse {

namespace {

std::unique_ptr<Expr> box(Expr&& e) { return std::make_unique<Expr>(std::move(e)); }

// Turns `lhs` into the node `lhs op rhs`, built in place.
void wrap_binary(BinOp op, Expr& lhs, Expr&& rhs) {
  Span span = join(lhs.span(), rhs.span());
  auto left = box(std::move(lhs));
  lhs.node.emplace<Binary>(op, std::move(left), box(std::move(rhs)), span);
}

void wrap_binary(FlowOp op, Expr& source, Expr&& target) {
  Span span = join(source.span(), target.span());
  auto left = box(std::move(source));
  source.node.emplace<FlowExpr>(op, std::move(left), box(std::move(target)), span);
}

// Keeps the deepest level of a left-associative chain honest. The operand
// parsed first sits at the chain's own depth; each operator wraps it in a new
// node, which moves the whole operand one level down.
class Chain {
 public:
  explicit Chain(Parser& p) : p_(p), outer_deepest_(p.deepest) { p.deepest = p.depth; }
  ~Chain() { p_.deepest = std::max(p_.deepest, outer_deepest_); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // Called once the operand is complete and an operator at `at` wraps it.
  Res<void> wrap(Span at) {
    if (p_.deepest >= kMaxNestingDepth) return std::unexpected(too_deep(at));
    wrapped_deepest_ = p_.deepest + 1;
    return {};
  }
  // Called once the new node's other children are parsed.
  void wrapped() { p_.deepest = std::max(p_.deepest, wrapped_deepest_); }

 private:
  Parser& p_;
  std::size_t outer_deepest_;
  std::size_t wrapped_deepest_ = 0;
};

std::optional<FlowOp> flow_op_of(TokenKind k) {
  if (k == TokenKind::Arrow) return FlowOp::Plain;
  if (k == TokenKind::TildeArrow) return FlowOp::Tilde;
  return std::nullopt;
}

// The binary levels, loosest first; all of them associate to the left.
enum Level : int { kFlow, kOr, kAnd, kComparison, kAdditive, kMultiplicative, kNone };

struct BinaryOperator {
  Level level = kNone;
  BinOp op = BinOp::Add;        // for every level but kFlow
  FlowOp flow = FlowOp::Plain;  // for kFlow
};

BinaryOperator binary_operator(TokenKind k) {
  switch (k) {
    case TokenKind::Arrow: return {kFlow, BinOp::Add, FlowOp::Plain};
    case TokenKind::TildeArrow: return {kFlow, BinOp::Add, FlowOp::Tilde};
    case TokenKind::OrOr: return {kOr, BinOp::Or};
    case TokenKind::AndAnd: return {kAnd, BinOp::And};
    case TokenKind::EqEq: return {kComparison, BinOp::Eq};
    case TokenKind::Neq: return {kComparison, BinOp::Ne};
    case TokenKind::Lt: return {kComparison, BinOp::Lt};
    case TokenKind::Gt: return {kComparison, BinOp::Gt};
    case TokenKind::Le: return {kComparison, BinOp::Le};
    case TokenKind::Ge: return {kComparison, BinOp::Ge};
    case TokenKind::Plus: return {kAdditive, BinOp::Add};
    case TokenKind::Minus: return {kAdditive, BinOp::Sub};
    case TokenKind::Star: return {kMultiplicative, BinOp::Mul};
    case TokenKind::Slash: return {kMultiplicative, BinOp::Div};
    default: return {};
  }
}

Res<Expr> parse_binary(Parser& p, Level min_level);

// One binary operator after `lhs`: consumes it and the right operand (which
// binds only tighter operators), and makes `lhs` the new node.
Res<void> binary_step(Parser& p, Chain& chain, Expr& lhs, BinaryOperator op) {
  Span at = advance(p).span;
  VESK_PARSE_CHECK(chain.wrap(at));
  auto next = static_cast<Level>(op.level + 1);
  VESK_PARSE_TRY(rhs, nested(p, [&] { return parse_binary(p, next); }));
  chain.wrapped();
  if (op.level == kFlow) wrap_binary(op.flow, lhs, std::move(rhs));
  else wrap_binary(op.op, lhs, std::move(rhs));
  return {};
}

// The binary levels from `min_level` up, by precedence climbing: one loop
// stands for the whole ladder of left-associative levels (flow, or, and,
// comparison, additive, multiplicative), each operand being a unary
// expression. Most operands stand alone, so the result is returned without a
// move then.
Res<Expr> parse_binary(Parser& p, Level min_level) {
  Chain chain(p);
  Res<Expr> result = parse_unary(p);
  while (result) {
    BinaryOperator op = binary_operator(p.current().kind);
    if (op.level == kNone || op.level < min_level) break;
    if (auto step = binary_step(p, chain, *result, op); !step) {
      result = std::unexpected(std::move(step.error()));
    }
  }
  return result;
}

bool is_line_break(TokenKind k) {
  return k == TokenKind::Newline || k == TokenKind::Indent || k == TokenKind::Dedent ||
         k == TokenKind::Eof;
}

// With the current token `<`: whether a generic argument list follows, that
// is, whether the first `>` on this line is directly followed by `(`.
bool generic_list_follows(Parser& p) {
  std::size_t i = p.pos;
  if (i >= p.scan_stop) {
    while (i < p.tokens.size() && p.tokens[i].kind != TokenKind::Gt &&
           !is_line_break(p.tokens[i].kind)) {
      ++i;
    }
    p.scan_stop = i;
  }
  i = p.scan_stop;
  return i + 1 < p.tokens.size() && p.tokens[i].kind == TokenKind::Gt &&
         p.tokens[i + 1].kind == TokenKind::LParen;
}

// The generic list before a call's `(`: parsed as types, then dropped.
Res<void> skip_generic_list(Parser& p) {
  advance(p);  // `<`
  if (check_kind(p, TokenKind::Gt)) {
    advance(p);
    return {};
  }
  // The dropped types leave nothing in the tree, so they do not count
  // towards its depth.
  std::size_t deepest = p.deepest;
  for (;;) {
    TypeExpr dropped;
    VESK_PARSE_CHECK(parse_type(p, dropped));
    if (!check_kind(p, TokenKind::Comma)) break;
    advance(p);
  }
  p.deepest = deepest;
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::Gt));
  return {};
}

// With the current token `(`: the arguments, the `)` and an optional trailing
// brace block; `e` becomes the call with itself as the callee.
Res<void> parse_call(Parser& p, Expr& e) {
  advance(p);  // `(`
  std::vector<CallArg> args;
  if (!check_kind(p, TokenKind::RParen)) {
    for (;;) {
      const Token* next = p.peek(1);
      if (check_kind(p, TokenKind::Ident) && next && next->kind == TokenKind::Colon) {
        VESK_PARSE_TRY(name, expect_ident(p));
        VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
        VESK_PARSE_TRY(value, parse_expr(p));
        args.emplace_back(std::in_place_type<NamedArg>, std::move(name.name), name.span,
                          std::move(value));
      } else {
        VESK_PARSE_TRY(value, parse_expr(p));
        args.emplace_back(std::in_place_type<PositionalArg>, std::move(value));
      }
      if (!check_kind(p, TokenKind::Comma)) break;
      advance(p);
      if (check_kind(p, TokenKind::RParen)) break;
    }
  }
  VESK_PARSE_TRY(rparen, expect_kind(p, TokenKind::RParen));
  Span span = join(e.span(), rparen);
  auto callee = box(std::move(e));
  Call& call = e.node.emplace<Call>(std::move(callee), std::move(args), nullptr, span);
  if (check_kind(p, TokenKind::LBrace)) {
    VESK_PARSE_TRY(block, parse_brace_block(p));
    call.span = join(call.span, block.span);
    call.trailing = std::make_unique<Block>(std::move(block));
  }
  return {};
}

Res<Expr> parse_primary(Parser& p) {
  const Token& t = advance(p);
  switch (t.kind) {
    case TokenKind::Arrow:
    case TokenKind::TildeArrow: {
      FlowOp op = *flow_op_of(t.kind);
      Span arrow = t.span;
      VESK_PARSE_TRY(block, parse_brace_block(p));
      Span span = join(arrow, block.span);
      return Res<Expr>(std::in_place,
                       BlockExpr{op, std::make_unique<Block>(std::move(block)), span});
    }
    case TokenKind::LParen: {
      // The parentheses leave no node; the inner expression keeps its own span.
      VESK_PARSE_TRY(inner, parse_expr(p));
      VESK_PARSE_CHECK(expect_kind(p, TokenKind::RParen));
      return std::move(inner);
    }
    case TokenKind::Ident: {
      std::string_view name = text_of(p, t);
      if (name == "Style" && check_kind(p, TokenKind::LBrace)) return parse_style_lit(p, t.span);
      return Res<Expr>(std::in_place, IdentExpr{std::string(name), t.span});
    }
    case TokenKind::Int: return Res<Expr>(std::in_place, IntLit{t.value, t.span});
    case TokenKind::String:
      return Res<Expr>(std::in_place, StrLit{std::string(text_of(p, t)), t.span});
    default: return fail("expected an expression", t.span);
  }
}

// `[` d0, d1, ... `]` in a type's argument list.
Res<TypeArgShape> parse_shape(Parser& p) {
  advance(p);  // `[`
  TypeArgShape shape;
  if (!check_kind(p, TokenKind::RBracket)) {
    for (;;) {
      const Token& t = advance(p);
      if (t.kind != TokenKind::Int) {
        return fail("shape dimensions must be integer literals", t.span);
      }
      shape.dims.push_back(t.value);
      if (!check_kind(p, TokenKind::Comma)) break;
      advance(p);
    }
  }
  VESK_PARSE_CHECK(expect_kind(p, TokenKind::RBracket));
  return shape;
}

Res<void> parse_type_here(Parser& p, TypeExpr& ty) {
  VESK_PARSE_TRY(name, expect_ident(p));
  ty.name = std::move(name.name);
  ty.name_span = name.span;
  Span last = name.span;
  if (check_kind(p, TokenKind::Lt)) {
    advance(p);
    for (;;) {
      if (check_kind(p, TokenKind::LBracket)) {
        VESK_PARSE_TRY(shape, parse_shape(p));
        ty.args.emplace_back(std::move(shape));
      } else {
        auto nested = std::make_unique<TypeExpr>();
        VESK_PARSE_CHECK(parse_type(p, *nested));
        ty.args.emplace_back(TypeArgNested{std::move(nested)});
      }
      if (!check_kind(p, TokenKind::Comma)) break;
      advance(p);
    }
    VESK_PARSE_TRY(gt, expect_kind(p, TokenKind::Gt));
    last = gt;
  }
  if (check_kind(p, TokenKind::LBracket)) {
    Span lbracket = advance(p).span;
    VESK_PARSE_TRY(lo, parse_expr(p));
    VESK_PARSE_CHECK(expect_kind(p, TokenKind::DotDot));
    VESK_PARSE_TRY(hi, parse_expr(p));
    VESK_PARSE_TRY(rbracket, expect_kind(p, TokenKind::RBracket));
    ty.range = std::make_unique<RangeSuffix>(std::move(lo), std::move(hi), join(lbracket, rbracket));
    last = rbracket;
  }
  ty.span = join(name.span, last);
  return {};
}

}  // namespace

Res<Expr> parse_expr(Parser& p) {
  return nested(p, [&] { return parse_binary(p, kFlow); });
}

Res<Expr> parse_unary(Parser& p) {
  TokenKind k = p.current().kind;
  if (k != TokenKind::Minus && k != TokenKind::Bang) return parse_postfix(p);
  UnaryOp op = k == TokenKind::Minus ? UnaryOp::Neg : UnaryOp::Not;
  Span at = advance(p).span;
  VESK_PARSE_TRY(operand, nested(p, [&] { return parse_unary(p); }));
  Span span = join(at, operand.span());
  return Res<Expr>(std::in_place, Unary{op, box(std::move(operand)), span});
}

namespace {

// One postfix form after `e`, if the current token starts one; `more` turns
// false when none does.
Res<void> postfix_step(Parser& p, Chain& chain, Expr& e, bool& more) {
  switch (p.current().kind) {
    case TokenKind::Dot:
    case TokenKind::ColonColon: {
      Span at = advance(p).span;
      VESK_PARSE_CHECK(chain.wrap(at));
      VESK_PARSE_TRY(name, expect_ident(p));
      chain.wrapped();
      Span span = join(e.span(), name.span);
      auto object = box(std::move(e));
      e.node.emplace<Field>(std::move(object), std::move(name.name), name.span, span);
      return {};
    }
    case TokenKind::Lt:
      // Not a generic list: the comparison level reads the `<`.
      if (!generic_list_follows(p)) {
        more = false;
        return {};
      }
      return skip_generic_list(p);
    case TokenKind::LParen:
      VESK_PARSE_CHECK(chain.wrap(p.current().span));
      VESK_PARSE_CHECK(parse_call(p, e));
      chain.wrapped();
      return {};
    default: more = false; return {};
  }
}

}  // namespace

Res<Expr> parse_postfix(Parser& p) {
  Chain chain(p);
  Res<Expr> e = parse_primary(p);
  bool more = true;
  while (e && more) {
    if (auto step = postfix_step(p, chain, *e, more); !step) {
      e = std::unexpected(std::move(step.error()));
    }
  }
  return e;
}

Res<Expr> parse_style_lit(Parser& p, Span style_span) {
  VESK_PARSE_TRY(lbrace, expect_kind(p, TokenKind::LBrace));
  StyleLit lit;
  skip_layout(p);
  if (check_kind(p, TokenKind::RBrace)) {
    lit.span = join(style_span, advance(p).span);
    return Expr{std::move(lit)};
  }
  for (;;) {
    skip_layout(p);
    if (check_kind(p, TokenKind::Eof)) {
      return fail("unterminated style literal; expected '}'", join(style_span, lbrace));
    }
    if (check_kind(p, TokenKind::RBrace)) {
      lit.span = join(style_span, advance(p).span);
      return Expr{std::move(lit)};
    }
    VESK_PARSE_TRY(name, expect_ident(p));
    VESK_PARSE_CHECK(expect_kind(p, TokenKind::Colon));
    VESK_PARSE_TRY(value, parse_expr(p));
    lit.fields.push_back(StyleField{std::move(name.name), name.span, std::move(value)});
    skip_layout(p);
    if (check_kind(p, TokenKind::RBrace)) continue;
    if (!check_kind(p, TokenKind::Comma)) {
      return fail("expected ',' or '}' in style literal", p.current().span);
    }
    advance(p);
    skip_layout(p);
  }
}

Res<void> parse_type(Parser& p, TypeExpr& out) {
  return nested(p, [&] { return parse_type_here(p, out); });
}

}  // namespace vesk::parse
