#pragma once

// The syntax tree: plain data that owns its children. Only the parser builds
// it; every later stage reads it and none changes it. Optional children are
// boxed (null when absent): held inline they made every statement several
// hundred bytes, and building and storing the tree cost accordingly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/span.h"

namespace vesk::parse {

using vesk::Span;

enum class UnaryOp { Neg, Not };
enum class BinOp { Add, Sub, Mul, Div, Eq, Ne, Lt, Gt, Le, Ge, And, Or };
enum class FlowOp { Plain, Tilde };

// "Add", "Sub", ... exactly as the enumerators are named.
std::string_view binop_name(BinOp op);

// What an operator takes and gives: integers to an integer, integers to a
// Boolean, Booleans to a Boolean.
enum class BinOpKind { Arithmetic, Comparison, Logical };
BinOpKind binop_kind(BinOp op);

struct Expr;
struct Block;
struct Stmt;
struct TypeExpr;
struct StyleField;
struct NamedArg;
struct PositionalArg;

struct SpannedName {
  std::string name;
  Span span;
};

// ---- expressions ----

struct IdentExpr {
  std::string name;
  Span span;
};

struct IntLit {
  std::uint64_t value = 0;
  Span span;
};

struct StrLit {
  std::string value;
  Span span;
};

struct StyleLit {
  std::vector<StyleField> fields;
  Span span;
};

struct Unary {
  UnaryOp op;
  std::unique_ptr<Expr> operand;
  Span span;
};

struct Binary {
  BinOp op;
  std::unique_ptr<Expr> lhs;
  std::unique_ptr<Expr> rhs;
  Span span;
};

// Both `object.name` and `object::name`.
struct Field {
  std::unique_ptr<Expr> object;
  std::string name;
  Span name_span;
  Span span;
};

using CallArg = std::variant<NamedArg, PositionalArg>;

struct Call {
  std::unique_ptr<Expr> callee;
  std::vector<CallArg> args;
  std::unique_ptr<Block> trailing;  // null when no brace block follows
  Span span;
};

// `->` or `~>` followed by a brace block.
struct BlockExpr {
  FlowOp op;
  std::unique_ptr<Block> block;
  Span span;
};

struct FlowExpr {
  FlowOp op;
  std::unique_ptr<Expr> source;
  std::unique_ptr<Expr> target;
  Span span;
};

struct Expr {
  using Node = std::variant<IdentExpr, IntLit, StrLit, StyleLit, Unary, Binary, Field, Call,
                            BlockExpr, FlowExpr>;
  Node node;

  Span span() const;
};

struct StyleField {
  std::string name;
  Span name_span;
  Expr value;
};

struct NamedArg {
  std::string name;
  Span name_span;
  Expr value;
};

struct PositionalArg {
  Expr value;
};

// ---- types ----

// `[lo .. hi]` after a type; the bounds are full expressions.
struct RangeSuffix {
  Expr lo;
  Expr hi;
  Span span;
};

struct TypeArgNested {
  std::unique_ptr<TypeExpr> ty;
};

struct TypeArgShape {
  std::vector<std::uint64_t> dims;
};

using TypeArg = std::variant<TypeArgNested, TypeArgShape>;

struct TypeExpr {
  std::string name;
  Span name_span;
  std::vector<TypeArg> args;
  std::unique_ptr<RangeSuffix> range;
  Span span;
};

struct ParamDecl {
  std::string name;
  Span name_span;
  TypeExpr ty;
  bool is_mut = false;
  Span span;
};

// ---- blocks and statements ----

struct Block {
  std::vector<Stmt> stmts;
  std::unique_ptr<Expr> tail;  // the value given by `yield`
  Span span;
};

struct Import {
  std::vector<SpannedName> path;
  Span span;
};

struct TypeAlias {
  std::string name;
  Span name_span;
  TypeExpr ty;
  Span span;
};

struct Val {
  std::string name;
  Span name_span;
  std::unique_ptr<TypeExpr> ty;
  Expr value;
  bool is_mut = false;
  Span span;
};

struct Cell {
  std::string name;
  Span name_span;
  std::vector<ParamDecl> params;
  std::optional<FlowOp> flow;
  Block body;
  Span span;
};

struct Extern {
  std::string name;
  Span name_span;
  std::vector<ParamDecl> params;
  TypeExpr ret;
  Span span;
};

struct Layout {
  Block body;
  Span span;
};

struct Render {
  Block body;
  Span span;
};

struct Property {
  std::string name;
  Span name_span;
  Expr value;
  Span span;
};

struct Assign {
  std::string name;
  Span name_span;
  Expr value;
  Span span;
};

struct If {
  Expr cond;
  Block then_block;
  std::unique_ptr<Block> else_block;
  Span span;
};

struct While {
  Expr cond;
  std::unique_ptr<Expr> invariant;
  Block body;
  Span span;
};

struct Flow {
  std::string name;
  Span name_span;
  FlowOp op;
  Block body;
  Span span;
};

// An expression on a line of its own; its span is the expression's.
struct ExprStmt {
  Expr expr;
};

struct Stmt {
  using Node = std::variant<Import, TypeAlias, Val, Cell, Extern, Layout, Render, Property,
                            Assign, If, While, Flow, ExprStmt>;
  Node node;

  Span span() const;
};

struct Module {
  std::vector<Stmt> stmts;
};

// The value of an argument, named or positional.
const Expr& arg_value(const CallArg& arg);

// Deep copies, down to the leaves.
Expr deep_copy(const Expr& e);
Block deep_copy(const Block& b);
Stmt deep_copy(const Stmt& s);
TypeExpr deep_copy(const TypeExpr& t);

}  // namespace vesk::parse
