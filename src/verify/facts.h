#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <z3++.h>

namespace vesk::verify {

// One fact of a path, linked to the facts before it. Environments copied
// from one another share the facts they had in common when they parted.
struct FactNode {
  z3::expr fact;
  std::shared_ptr<FactNode> parent;
  std::size_t depth = 0;  // facts from the start of the path up to this one
  // An environment was copied while this was its last fact, so paths part
  // here: the solver opens a scope after it (see PathSolver).
  bool parting = false;
};

// The ordered facts of one path. Appending never changes a copy, and copying
// costs nothing whatever the length: the two lists share their common facts.
class FactList {
 public:
  FactList() = default;
  // The path that ends at `head`, as a copy of a list ending there would be.
  explicit FactList(std::shared_ptr<FactNode> head);
  // The same path, held to be read later (to_vector) rather than asked on:
  // unlike a copy, it does not part the solver's path where it ends.
  static FactList held(const FactList& other);
  FactList(const FactList& other);
  FactList& operator=(const FactList& other);
  FactList(FactList&& other) noexcept = default;
  FactList& operator=(FactList&& other) noexcept;
  ~FactList();

  void push_back(z3::expr fact);
  bool empty() const { return head_ == nullptr; }
  std::size_t size() const { return head_ ? head_->depth : 0; }

  // The facts in order.
  std::vector<z3::expr> to_vector() const;
  operator std::vector<z3::expr>() const { return to_vector(); }

  // The last fact's node, none for an empty list.
  const std::shared_ptr<FactNode>& head() const { return head_; }

 private:
  std::shared_ptr<FactNode> head_;
};

// Drops a reference to a node; nodes no longer shared are freed one by one,
// not recursively, so paths of any length are released in bounded stack.
void release_facts(std::shared_ptr<FactNode> node);

}  // namespace vesk::verify
