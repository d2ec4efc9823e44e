/*
 * FactList is a persistent linked list running from the newest fact back to the oldest, each node
 * holding its depth so size needs no walk. Copies share the head and mark it parting for
 * PathSolver; held and moves share or take it unmarked. Dropped chains go through release_facts to
 * avoid deep recursive frees.
 */
#include "verify/facts.h"

#include <algorithm>
#include <utility>

namespace vesk::verify {

FactList::FactList(std::shared_ptr<FactNode> head) : head_(std::move(head)) {
  if (head_) head_->parting = true;
}

FactList FactList::held(const FactList& other) {
  FactList out;
  out.head_ = other.head_;
  return out;
}

FactList::FactList(const FactList& other) : head_(other.head_) {
  if (head_) head_->parting = true;
}

FactList& FactList::operator=(const FactList& other) {
  if (this != &other) {
    release_facts(std::move(head_));
    head_ = other.head_;
    if (head_) head_->parting = true;
  }
  return *this;
}

FactList& FactList::operator=(FactList&& other) noexcept {
  if (this != &other) {
    release_facts(std::move(head_));
    head_ = std::move(other.head_);
  }
  return *this;
}

FactList::~FactList() { release_facts(std::move(head_)); }

void FactList::push_back(z3::expr fact) {
  std::size_t depth = size() + 1;
  head_ = std::make_shared<FactNode>(FactNode{std::move(fact), std::move(head_), depth});
}

std::vector<z3::expr> FactList::to_vector() const {
  std::vector<z3::expr> facts;
  facts.reserve(size());
  for (const FactNode* n = head_.get(); n != nullptr; n = n->parent.get()) facts.push_back(n->fact);
  std::reverse(facts.begin(), facts.end());
  return facts;
}

void release_facts(std::shared_ptr<FactNode> node) {
  // Moving the parent out before the reset keeps freeing a node from recursing down the chain; the
  // loop stops at the first node still shared.
  while (node && node.use_count() == 1) {
    std::shared_ptr<FactNode> parent = std::move(node->parent);
    node.reset();
    node = std::move(parent);
  }
}

}  // namespace vesk::verify
