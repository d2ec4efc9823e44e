#pragma once

#include <cstdint>
#include <unordered_map>

#include <z3++.h>

namespace vesk::verify {

// A constant that a val or an assignment bound in place of a term nesting
// too deep (see stand_in.h), and the term, of which the path holds
// `constant == definition` from there on. Its name is used nowhere else in
// the run.
struct StandIn {
  z3::expr constant;
  z3::expr definition;
};
// By the Z3 AST id of the constant.
using StandIns = std::unordered_map<unsigned, StandIn>;

// The definition `term` stands for, when it is a stand-in's constant.
const z3::expr* stand_in_definition(const StandIns& stand_ins, const z3::expr& term);

// What a run remembers of the shape of its terms, by Z3 AST id, each term
// held while remembered so that no id is reused. Each answer walks only the
// parts not yet remembered, with a stack of its own: terms nest as deep as
// a body is long.
class ShapeMemo {
 public:
  // Levels of nesting: 1 for a constant or a numeral, else one more than
  // the deepest argument's. A stand-in's constant is a constant here.
  std::uint32_t height(const z3::expr& term);

  // Whether the term multiplies two terms neither of which is a numeral,
  // anywhere in it or in what the stand-ins it holds stand for.
  bool nonlinear(const z3::expr& term, const StandIns& stand_ins);

 private:
  template <class T>
  struct Known {
    z3::expr term;
    T value;
  };
  std::unordered_map<unsigned, Known<std::uint32_t>> heights_;
  std::unordered_map<unsigned, Known<bool>> nonlinear_;
};

}  // namespace vesk::verify
