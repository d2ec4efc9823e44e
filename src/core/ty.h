#pragma once

// The checker's type model. Types are plain values: copying one copies all of
// it, so a table never hands out a reference into itself.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/name_map.h"
#include "core/semantic_error.h"
#include "parse/ast.h"

namespace vesk::core {

// A single-owner pointer that deep-copies what it holds; it keeps the
// recursive alternatives of Ty copyable like the rest.
template <class T>
class Box {
 public:
  explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

struct Ty {
  struct Unknown {};
  struct Unit {};
  struct Bool {};
  struct U32 {};
  struct String {};
  struct Style {};
  struct Model {};
  struct Tensor {
    std::optional<std::vector<std::uint64_t>> shape;
    Box<Ty> elem;
  };
  struct Named {
    std::string name;
  };
  // base[lo..hi], both bounds inclusive.
  struct Ranged {
    Box<Ty> base;
    std::uint64_t lo;
    std::uint64_t hi;
  };

  using Node = std::variant<Unknown, Unit, Bool, U32, String, Style, Model, Tensor, Named, Ranged>;
  Node node;

  static Ty unknown() { return {Unknown{}}; }
  static Ty unit() { return {Unit{}}; }
  static Ty boolean() { return {Bool{}}; }
  static Ty u32() { return {U32{}}; }
  static Ty string() { return {String{}}; }
  static Ty style() { return {Style{}}; }
  static Ty model() { return {Model{}}; }
  static Ty tensor(std::optional<std::vector<std::uint64_t>> shape, Ty elem) {
    return {Tensor{std::move(shape), Box<Ty>(std::move(elem))}};
  }
  static Ty named(std::string name) { return {Named{std::move(name)}}; }
  static Ty ranged(Ty base, std::uint64_t lo, std::uint64_t hi) {
    return {Ranged{Box<Ty>(std::move(base)), lo, hi}};
  }

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(node);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&node);
  }
};

// Structural: same alternative and equal payloads, down to the leaves.
bool operator==(const Ty& a, const Ty& b);

// The type's text form, as every checker message shows it ("u32[0..10]",
// "Tensor<u32, [2, 3]>", "<unknown>", ...).
std::string ty_display(const Ty& t);

// The first type below every Ranged layer (the type itself when unrefined).
Ty strip_ranges(const Ty& t);

struct Param {
  std::string name;
  Ty ty;
};

// The module's declaration a signature comes from; none for a built-in.
using Declaration = std::variant<std::monostate, const parse::Cell*, const parse::Extern*>;

struct Signature {
  std::vector<Param> params;
  Ty ret;
  Declaration declared_by = {};
};

using AliasTable = NameMap<Ty>;

// How many Tensor and Ranged layers a resolved type may stack. Written types
// are shallow, but an alias refined again and again (type A = A[0..1]) would
// otherwise grow without end and make every copy of it dearer.
inline constexpr std::size_t kMaxTypeDepth = 256;

// Turns a written type into a Ty, reading the module's aliases.
std::expected<Ty, SemanticError> resolve_type(const parse::TypeExpr& te, const AliasTable& aliases);

// The refined u32 result of `lhs op rhs` for Add, Sub, Mul or Div; operands
// it cannot use make the result plain u32. Never fails.
Ty range_arith(parse::BinOp op, const Ty& lhs, const Ty& rhs);

}  // namespace vesk::core
