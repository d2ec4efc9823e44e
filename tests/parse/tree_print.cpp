/*
 * Renders parsed syntax trees as one-line s-expressions and measures how deeply they nest, both by
 * walking every node variant with std::visit. A Printer writes into a string stream, and its expr,
 * stmt, block, type and params methods call one another recursively. Each public print call builds
 * a fresh Printer, so the spans flag applies to that call alone. When spans are on, a node's
 * "@offset+length" comes after all of its text, so children's spans appear inside the parent's
 * parentheses and the parent's own span comes last. The depth overloads return the deepest level
 * reached below a given starting level, and tree_depth starts each top-level statement at 1.
 */
#include "tree_print.h"

#include <algorithm>
#include <sstream>

#include "base/overload.h"

namespace vesk::parse::testing {

namespace {

// Plain maps to "->", and every other FlowOp value prints as "~>".
std::string_view flow_text(FlowOp op) { return op == FlowOp::Plain ? "->" : "~>"; }

// Accumulates text across nested calls. spans_ is fixed at construction and out_ is never cleared,
// so one Printer serves one printed tree.
class Printer {
 public:
  explicit Printer(bool spans) : spans_(spans) {}

  // Returns a copy of everything written so far without clearing the stream, so calling it twice
  // gives the same text.
  std::string take() { return out_.str(); }

  // Writes nothing when spans are off, so the same call sites produce both the plain and the
  // annotated form. For example, offset 4 and length 3 print "@4+3".
  void span(Span s) {
    if (spans_) out_ << "@" << s.offset << "+" << s.length;
  }

  // Names are not expression nodes, but they carry their own span, printed right after the text,
  // e.g. "f@5+1".
  void name(const std::string& n, Span s) {
    out_ << n;
    span(s);
  }

  // Each variant prints its own parenthesized form and recurses into its children. The
  // expression's own span is appended once, after the visit. With spans on, "-x" over offset 0 and
  // length 2 prints "(Neg x@1+1)@0+2".
  void expr(const Expr& e) {
    std::visit(Overload{
                   [&](const IdentExpr& n) { out_ << n.name; },
                   [&](const IntLit& n) { out_ << n.value; },
                   [&](const StrLit& n) { out_ << '"' << n.value << '"'; },
                   [&](const StyleLit& n) {
                     // Each field becomes "(name value)". A literal with no fields prints just
                     // "(Style)".
                     out_ << "(Style";
                     for (const auto& f : n.fields) {
                       out_ << " (";
                       name(f.name, f.name_span);
                       out_ << " ";
                       expr(f.value);
                       out_ << ")";
                     }
                     out_ << ")";
                   },
                   [&](const Unary& n) {
                     // Only Neg is tested for, so every other unary operator prints as Not.
                     out_ << (n.op == UnaryOp::Neg ? "(Neg " : "(Not ");
                     expr(*n.operand);
                     out_ << ")";
                   },
                   [&](const Binary& n) {
                     // The operator name from binop_name opens the form, followed by both operands
                     // in source order.
                     out_ << "(" << binop_name(n.op) << " ";
                     expr(*n.lhs);
                     out_ << " ";
                     expr(*n.rhs);
                     out_ << ")";
                   },
                   [&](const Field& n) {
                     // A field access prints the object before the field name, e.g. "(. a b)" for
                     // a.b.
                     out_ << "(. ";
                     expr(*n.object);
                     out_ << " ";
                     name(n.name, n.name_span);
                     out_ << ")";
                   },
                   [&](const Call& n) {
                     // Each argument follows the callee after one space. A named argument prints
                     // as "name:value" with no space, a positional one as its value alone. A
                     // trailing block comes last, inside the same parentheses.
                     out_ << "(call ";
                     expr(*n.callee);
                     for (const auto& a : n.args) {
                       out_ << " ";
                       std::visit(Overload{
                                      [&](const NamedArg& x) {
                                        name(x.name, x.name_span);
                                        out_ << ":";
                                        expr(x.value);
                                      },
                                      [&](const PositionalArg& x) { expr(x.value); },
                                  },
                                  a);
                     }
                     if (n.trailing) {
                       out_ << " ";
                       block(*n.trailing);
                     }
                     out_ << ")";
                   },
                   [&](const BlockExpr& n) {
                     // A block expression is labelled by its flow arrow, e.g. "(-> {...})".
                     out_ << "(" << flow_text(n.op) << " ";
                     block(*n.block);
                     out_ << ")";
                   },
                   [&](const FlowExpr& n) {
                     // The arrow comes first and then source and target, the same prefix order as
                     // the binary forms.
                     out_ << "(" << flow_text(n.op) << " ";
                     expr(*n.source);
                     out_ << " ";
                     expr(*n.target);
                     out_ << ")";
                   },
               },
               e.node);
    // This is written after the closing parenthesis, so the outer span follows the spans of all
    // children.
    span(e.span());
  }

  // Statements are joined by "; ", and the tail, if any, comes last as "yield expr". The separator
  // is empty before the first item. So one statement plus a tail prints "{s; yield t}", a tail
  // alone prints "{yield t}" and an empty block prints "{}".
  void block(const Block& b) {
    out_ << "{";
    const char* sep = "";
    for (const auto& s : b.stmts) {
      out_ << sep;
      stmt(s);
      sep = "; ";
    }
    if (b.tail) {
      out_ << sep << "yield ";
      expr(*b.tail);
    }
    out_ << "}";
    span(b.span);
  }

  // Prints the name with its span, then the type arguments in angle brackets joined by commas
  // without spaces, then an optional range, and finally the type's own span. For example, a nested
  // u32 and a shape of 2 and 3 give "Tensor<u32,[2,3]>".
  void type(const TypeExpr& t) {
    name(t.name, t.name_span);
    if (!t.args.empty()) {
      out_ << "<";
      const char* sep = "";
      for (const auto& a : t.args) {
        out_ << sep;
        sep = ",";
        std::visit(Overload{
                       [&](const TypeArgNested& x) { type(*x.ty); },
                       [&](const TypeArgShape& x) {
                         out_ << "[";
                         // Shape dimensions are plain numbers, not nodes, so they carry no span.
                         for (std::size_t i = 0; i < x.dims.size(); ++i) {
                           out_ << (i ? "," : "") << x.dims[i];
                         }
                         out_ << "]";
                       },
                   },
                   a);
      }
      out_ << ">";
    }
    // A range prints as "[lo..hi]" followed by the range's own span. The whole type's span comes
    // after it.
    if (t.range) {
      out_ << "[";
      expr(t.range->lo);
      out_ << "..";
      expr(t.range->hi);
      out_ << "]";
      span(t.range->span);
    }
    span(t.span);
  }

  // Parameters are joined by single spaces inside square brackets, each written as "name:type".
  // "mut " comes before the type when the parameter is mutable, and the parameter's span comes
  // after it, e.g. "[a:u32 b:mut u32]".
  void params(const std::vector<ParamDecl>& ps) {
    out_ << "[";
    const char* sep = "";
    for (const auto& p : ps) {
      out_ << sep;
      sep = " ";
      name(p.name, p.name_span);
      out_ << ":" << (p.is_mut ? "mut " : "");
      type(p.ty);
      span(p.span);
    }
    out_ << "]";
  }

  void stmt(const Stmt& s) {
    std::visit(Overload{
                   [&](const Import& n) {
                     // Path segments are joined with "::", and each is followed by its own span.
                     out_ << "(import ";
                     for (std::size_t i = 0; i < n.path.size(); ++i) {
                       if (i) out_ << "::";
                       name(n.path[i].name, n.path[i].span);
                     }
                     out_ << ")";
                   },
                   [&](const TypeAlias& n) {
                     out_ << "(type ";
                     name(n.name, n.name_span);
                     out_ << " ";
                     type(n.ty);
                     out_ << ")";
                   },
                   [&](const Val& n) {
                     // An optional annotation appears as " : type" between the name and the value,
                     // e.g. "(val mut x : u32 1)".
                     out_ << "(val " << (n.is_mut ? "mut " : "");
                     name(n.name, n.name_span);
                     if (n.ty) {
                       out_ << " : ";
                       type(*n.ty);
                     }
                     out_ << " ";
                     expr(n.value);
                     out_ << ")";
                   },
                   [&](const Cell& n) {
                     out_ << "(cell ";
                     name(n.name, n.name_span);
                     out_ << " ";
                     params(n.params);
                     // An optional flow arrow sits between the parameter list and the body.
                     if (n.flow) out_ << " " << flow_text(*n.flow);
                     out_ << " ";
                     block(n.body);
                     out_ << ")";
                   },
                   [&](const Extern& n) {
                     out_ << "(extern ";
                     name(n.name, n.name_span);
                     out_ << " ";
                     params(n.params);
                     out_ << " ";
                     type(n.ret);
                     out_ << ")";
                   },
                   [&](const Layout& n) {
                     out_ << "(layout ";
                     block(n.body);
                     out_ << ")";
                   },
                   [&](const Render& n) {
                     out_ << "(render ";
                     block(n.body);
                     out_ << ")";
                   },
                   [&](const Property& n) {
                     out_ << "(prop ";
                     name(n.name, n.name_span);
                     out_ << " ";
                     expr(n.value);
                     out_ << ")";
                   },
                   [&](const Assign& n) {
                     out_ << "(= ";
                     name(n.name, n.name_span);
                     out_ << " ";
                     expr(n.value);
                     out_ << ")";
                   },
                   [&](const If& n) {
                     out_ << "(if ";
                     expr(n.cond);
                     out_ << " ";
                     block(n.then_block);
                     // The else block is written only when present, after the word "else".
                     if (n.else_block) {
                       out_ << " else ";
                       block(*n.else_block);
                     }
                     out_ << ")";
                   },
                   [&](const While& n) {
                     out_ << "(while ";
                     expr(n.cond);
                     // An optional loop invariant is printed between the condition and the body.
                     if (n.invariant) {
                       out_ << " invariant ";
                       expr(*n.invariant);
                     }
                     out_ << " ";
                     block(n.body);
                     out_ << ")";
                   },
                   [&](const Flow& n) {
                     out_ << "(flow ";
                     name(n.name, n.name_span);
                     out_ << " " << flow_text(n.op) << " ";
                     block(n.body);
                     out_ << ")";
                   },
                   [&](const ExprStmt& n) {
                     out_ << "(expr ";
                     expr(n.expr);
                     out_ << ")";
                   },
               },
               s.node);
    // Expression statements are the one variant that gets no trailing span. The only span they
    // show is the wrapped expression's, inside "(expr ...)".
    if (!std::holds_alternative<ExprStmt>(s.node)) span(s.span());
  }

 private:
  bool spans_;
  std::ostringstream out_;
};

// These forward declarations let the expression, block and statement overloads recurse into one
// another. Each returns the deepest level in its subtree, given the level of its own root.
std::size_t depth(const Expr& e, std::size_t level);
std::size_t depth(const Block& b, std::size_t level);
std::size_t depth(const Stmt& s, std::size_t level);

// A type sits at level. Nested type arguments and both range bounds go one level deeper, while
// shape arguments add nothing because they are not nodes. A plain type with no arguments returns
// level.
std::size_t depth(const TypeExpr& t, std::size_t level) {
  std::size_t d = level;
  for (const auto& a : t.args) {
    if (const auto* n = std::get_if<TypeArgNested>(&a)) d = std::max(d, depth(*n->ty, level + 1));
  }
  if (t.range) {
    d = std::max({d, depth(t.range->lo, level + 1), depth(t.range->hi, level + 1)});
  }
  return d;
}

// Identifiers and literals return their own level. Every other form returns the maximum over its
// children at level + 1, so a + b at level 2 gives 3.
std::size_t depth(const Expr& e, std::size_t level) {
  const std::size_t below = level + 1;
  return std::visit(
      Overload{
          [&](const IdentExpr&) { return level; },
          [&](const IntLit&) { return level; },
          [&](const StrLit&) { return level; },
          [&](const StyleLit& n) {
            // A style literal with no fields is itself the deepest node, at level.
            std::size_t d = level;
            for (const auto& f : n.fields) d = std::max(d, depth(f.value, below));
            return d;
          },
          [&](const Unary& n) { return depth(*n.operand, below); },
          [&](const Binary& n) { return std::max(depth(*n.lhs, below), depth(*n.rhs, below)); },
          [&](const Field& n) { return depth(*n.object, below); },
          [&](const Call& n) {
            std::size_t d = depth(*n.callee, below);
            for (const auto& a : n.args) {
              // Named and positional arguments both expose value, so one generic lambda covers
              // both. Argument names add no depth.
              std::visit([&](const auto& x) { d = std::max(d, depth(x.value, below)); }, a);
            }
            if (n.trailing) d = std::max(d, depth(*n.trailing, below));
            return d;
          },
          [&](const BlockExpr& n) { return depth(*n.block, below); },
          [&](const FlowExpr& n) {
            return std::max(depth(*n.source, below), depth(*n.target, below));
          },
      },
      e.node);
}

// The block counts as a node at level, so an empty block returns level. Its statements and tail
// sit one level below.
std::size_t depth(const Block& b, std::size_t level) {
  std::size_t d = level;
  for (const auto& s : b.stmts) d = std::max(d, depth(s, level + 1));
  if (b.tail) d = std::max(d, depth(*b.tail, level + 1));
  return d;
}

std::size_t depth(const Stmt& s, std::size_t level) {
  const std::size_t below = level + 1;
  // Parameter types count one level below the statement, with no level for the parameter itself.
  // With no parameters, the lambda returns the statement's own level.
  auto params = [&](const std::vector<ParamDecl>& ps) {
    std::size_t d = level;
    for (const auto& p : ps) d = std::max(d, depth(p.ty, below));
    return d;
  };
  return std::visit(
      Overload{
          [&](const Import&) { return level; },
          [&](const TypeAlias& n) { return depth(n.ty, below); },
          [&](const Val& n) {
            // The bound name adds no depth; only the value and the optional annotation do.
            std::size_t d = depth(n.value, below);
            return n.ty ? std::max(d, depth(*n.ty, below)) : d;
          },
          [&](const Cell& n) { return std::max(params(n.params), depth(n.body, below)); },
          [&](const Extern& n) { return std::max(params(n.params), depth(n.ret, below)); },
          [&](const Layout& n) { return depth(n.body, below); },
          [&](const Render& n) { return depth(n.body, below); },
          [&](const Property& n) { return depth(n.value, below); },
          [&](const Assign& n) { return depth(n.value, below); },
          [&](const If& n) {
            std::size_t d = std::max(depth(n.cond, below), depth(n.then_block, below));
            return n.else_block ? std::max(d, depth(*n.else_block, below)) : d;
          },
          [&](const While& n) {
            std::size_t d = std::max(depth(n.cond, below), depth(n.body, below));
            return n.invariant ? std::max(d, depth(*n.invariant, below)) : d;
          },
          [&](const Flow& n) { return depth(n.body, below); },
          [&](const ExprStmt& n) { return depth(n.expr, below); },
      },
      s.node);
}

}  // namespace

// Statements are joined by newlines with none after the last, so an empty module prints as an
// empty string.
std::string print(const Module& m, bool spans) {
  const char* sep = "";
  std::string out;
  for (const auto& s : m.stmts) {
    out += sep;
    out += print(s, spans);
    sep = "\n";
  }
  return out;
}

std::string print(const Stmt& s, bool spans) {
  Printer p(spans);
  p.stmt(s);
  return p.take();
}

std::string print(const Expr& e, bool spans) {
  Printer p(spans);
  p.expr(e);
  return p.take();
}

std::string print(const TypeExpr& t, bool spans) {
  Printer p(spans);
  p.type(t);
  return p.take();
}

// Top-level statements start at 1. A module holding only the expression statement "x" has depth 2,
// and an empty module has depth 0.
std::size_t tree_depth(const Module& m) {
  std::size_t d = 0;
  for (const auto& s : m.stmts) d = std::max(d, depth(s, 1));
  return d;
}

}  // namespace vesk::parse::testing
