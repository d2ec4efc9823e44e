/*
 * Deep copies of the syntax tree, and small lookups over operators and spans. The four deep_copy
 * overloads call one another and copy_box down the tree. Boxed children are copied into new boxes,
 * and a null box stays null. Names, spans, operators and other plain values are copied as they
 * stand.
 */
#include "parse/ast.h"

#include <array>

#include "base/overload.h"

namespace vesk::parse {

namespace {

// deep_copy(*p) picks the overload for T, so T is one of Expr, Block, Stmt or TypeExpr. A null box
// gives null, so an absent child stays absent in the copy.
template <class T>
std::unique_ptr<T> copy_box(const std::unique_ptr<T>& p) {
  return p ? std::make_unique<T>(deep_copy(*p)) : nullptr;
}

// ParamDecl holds a TypeExpr whose range is a unique_ptr, so it cannot be copied whole. Each
// member is copied, and the type is deep-copied.
std::vector<ParamDecl> copy_params(const std::vector<ParamDecl>& ps) {
  std::vector<ParamDecl> out;
  out.reserve(ps.size());
  for (const auto& p : ps) out.push_back({p.name, p.name_span, deep_copy(p.ty), p.is_mut, p.span});
  return out;
}

}  // namespace

std::string_view binop_name(BinOp op) {
  // Indexed by the enumerator's value, so the order must follow BinOp's declaration: BinOp::Lt is
  // 6, which gives "Lt". A new operator needs an entry here and a larger count.
  static constexpr std::array<std::string_view, 12> kNames = {
      "Add", "Sub", "Mul", "Div", "Eq", "Ne", "Lt", "Gt", "Le", "Ge", "And", "Or"};
  return kNames[static_cast<std::size_t>(op)];
}

BinOpKind binop_kind(BinOp op) {
  switch (op) {
    case BinOp::Add:
    case BinOp::Sub:
    case BinOp::Mul:
    case BinOp::Div:
      return BinOpKind::Arithmetic;
    case BinOp::Eq:
    case BinOp::Ne:
    case BinOp::Lt:
    case BinOp::Gt:
    case BinOp::Le:
    case BinOp::Ge:
      return BinOpKind::Comparison;
    case BinOp::And:
    case BinOp::Or:
      return BinOpKind::Logical;
  }
  return BinOpKind::Logical;  // unreachable: every operator is listed above
}

Span Expr::span() const {
  // Every alternative of Expr::Node has its own span, so one generic lambda reads any of them.
  return std::visit([](const auto& n) { return n.span; }, node);
}

Span Stmt::span() const {
  // ExprStmt stores no span, so its expression's span stands for it; every other statement carries
  // its own.
  return std::visit(Overload{
                        [](const ExprStmt& s) { return s.expr.span(); },
                        [](const auto& s) { return s.span; },
                    },
                    node);
}

Expr deep_copy(const Expr& e) {
  return std::visit(
      Overload{
          [](const IdentExpr& n) { return Expr{n}; },
          [](const IntLit& n) { return Expr{n}; },
          [](const StrLit& n) { return Expr{n}; },
          [](const StyleLit& n) {
            // Fields hold full expressions that may own boxes, so each value is deep-copied.
            StyleLit out{{}, n.span};
            out.fields.reserve(n.fields.size());
            for (const auto& f : n.fields) out.fields.push_back({f.name, f.name_span, deep_copy(f.value)});
            return Expr{std::move(out)};
          },
          [](const Unary& n) { return Expr{Unary{n.op, copy_box(n.operand), n.span}}; },
          [](const Binary& n) {
            return Expr{Binary{n.op, copy_box(n.lhs), copy_box(n.rhs), n.span}};
          },
          [](const Field& n) {
            return Expr{Field{copy_box(n.object), n.name, n.name_span, n.span}};
          },
          [](const Call& n) {
            // Arguments are copied alternative by alternative, so a named argument stays named and
            // keeps its name span.
            Call out{copy_box(n.callee), {}, copy_box(n.trailing), n.span};
            out.args.reserve(n.args.size());
            for (const auto& a : n.args) {
              out.args.push_back(std::visit(
                  Overload{
                      [](const NamedArg& x) {
                        return CallArg{NamedArg{x.name, x.name_span, deep_copy(x.value)}};
                      },
                      [](const PositionalArg& x) {
                        return CallArg{PositionalArg{deep_copy(x.value)}};
                      },
                  },
                  a));
            }
            return Expr{std::move(out)};
          },
          [](const BlockExpr& n) { return Expr{BlockExpr{n.op, copy_box(n.block), n.span}}; },
          [](const FlowExpr& n) {
            return Expr{FlowExpr{n.op, copy_box(n.source), copy_box(n.target), n.span}};
          },
      },
      e.node);
}

Block deep_copy(const Block& b) {
  // The tail is null when the block yields nothing, and copy_box keeps it null.
  Block out{{}, copy_box(b.tail), b.span};
  out.stmts.reserve(b.stmts.size());
  for (const auto& s : b.stmts) out.stmts.push_back(deep_copy(s));
  return out;
}

const Expr& arg_value(const CallArg& arg) {
  // The reference points into `arg` and is valid only while `arg` lives.
  return std::visit([](const auto& a) -> const Expr& { return a.value; }, arg);
}

TypeExpr deep_copy(const TypeExpr& t) {
  // The range starts null and is filled below only when the source type has one.
  TypeExpr out{t.name, t.name_span, {}, nullptr, t.span};
  out.args.reserve(t.args.size());
  for (const auto& a : t.args) {
    out.args.push_back(std::visit(
        Overload{
            [](const TypeArgNested& x) { return TypeArg{TypeArgNested{copy_box(x.ty)}}; },
            [](const TypeArgShape& x) { return TypeArg{x}; },
        },
        a));
  }
  if (t.range) {
    // The bounds are full expressions, so both are deep-copied.
    out.range = std::make_unique<RangeSuffix>(deep_copy(t.range->lo), deep_copy(t.range->hi),
                                              t.range->span);
  }
  return out;
}

Stmt deep_copy(const Stmt& s) {
  return std::visit(
      Overload{
          [](const Import& n) { return Stmt{n}; },
          [](const TypeAlias& n) {
            return Stmt{TypeAlias{n.name, n.name_span, deep_copy(n.ty), n.span}};
          },
          [](const Val& n) {
            // The written type is optional and boxed, so copy_box keeps it absent when none was
            // written.
            return Stmt{Val{n.name, n.name_span, copy_box(n.ty), deep_copy(n.value), n.is_mut, n.span}};
          },
          [](const Cell& n) {
            return Stmt{Cell{n.name, n.name_span, copy_params(n.params), n.flow, deep_copy(n.body),
                             n.span}};
          },
          [](const Extern& n) {
            return Stmt{Extern{n.name, n.name_span, copy_params(n.params), deep_copy(n.ret), n.span}};
          },
          [](const Layout& n) { return Stmt{Layout{deep_copy(n.body), n.span}}; },
          [](const Render& n) { return Stmt{Render{deep_copy(n.body), n.span}}; },
          [](const Property& n) {
            return Stmt{Property{n.name, n.name_span, deep_copy(n.value), n.span}};
          },
          [](const Assign& n) {
            return Stmt{Assign{n.name, n.name_span, deep_copy(n.value), n.span}};
          },
          [](const If& n) {
            // The else block is null without `else`, so copy_box is used rather than deep_copy.
            return Stmt{If{deep_copy(n.cond), deep_copy(n.then_block), copy_box(n.else_block), n.span}};
          },
          [](const While& n) {
            // The invariant is optional and may be null; the condition and body are always
            // present.
            return Stmt{While{deep_copy(n.cond), copy_box(n.invariant), deep_copy(n.body), n.span}};
          },
          [](const Flow& n) {
            return Stmt{Flow{n.name, n.name_span, n.op, deep_copy(n.body), n.span}};
          },
          [](const ExprStmt& n) { return Stmt{ExprStmt{deep_copy(n.expr)}}; },
      },
      s.node);
}

}  // namespace vesk::parse
