#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <z3++.h>

#include "base/span.h"
#include "verify/facts.h"
#include "verify/known_intervals.h"
#include "verify/u32_halves.h"
#include "verify/verify_error.h"

namespace vesk::verify {

struct VerifyEnv;
struct QueryBudget;
struct Rebound;

// A list that environments copied from one another share until one of them
// appends: the first append after a copy copies the part in view.
template <class T>
class SharedLog {
 public:
  void push_back(T item) {
    if (!items_ || items_.use_count() != 1 || items_->size() != size_) {
      auto mine = std::make_shared<std::vector<T>>();
      if (items_) mine->assign(items_->begin(), items_->begin() + static_cast<std::ptrdiff_t>(size_));
      items_ = std::move(mine);
    }
    items_->push_back(std::move(item));
    ++size_;
  }
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  // Whether both are the same list with the same items in view.
  bool same_as(const SharedLog& other) const { return items_ == other.items_ && size_ == other.size_; }

 private:
  std::shared_ptr<std::vector<T>> items_;
  std::size_t size_ = 0;
};

// One `tensor.set` in view: the element (tensor, index) holds value, whose
// interval was judged when it was stored (it holds on the rest of the path).
struct TensorStore {
  z3::expr tensor;
  z3::expr index;
  z3::expr value;
  Interval bounds;
  IntervalUses bounds_use;  // what `bounds` rests on, noted where they are relied on
  Interval so_far;  // the hull of the bounds of this store and all before it in view
};

// A constant the path made, with what its facts bound it to there: a tensor
// that `tensor.new` made, a call's value, a read that may be one of several
// stored values, a variable's value after a merge or a loop. None existed
// before it was made. A stand-in's (stand_in.h) bounds are no facts but the
// interval of what it stands for, with what that rests on, noted as used
// where they are relied on.
struct MadeValue {
  z3::expr term;
  Interval bounds;
  bool new_tensor = false;
  IntervalUses uses{};
};

// The constants a path made, in order, found by term. Shared like a
// SharedLog.
class MadeLog {
 public:
  void push_back(MadeValue made);
  std::size_t size() const { return size_; }
  const MadeValue& operator[](std::size_t i) const { return data_->items[i]; }
  // The position of `term` in the log, if the path made it.
  std::optional<std::size_t> find(const z3::expr& term) const;

 private:
  struct Data {
    std::vector<MadeValue> items;
    std::unordered_map<unsigned, std::size_t> at;  // by Z3 AST id
  };
  std::shared_ptr<Data> data_;
  std::size_t size_ = 0;
};

// A read looks through this many stores that may have written its element;
// of older ones it knows only the bounds of their values. Bounds the terms
// and the solver's work that long bodies of stores make.
inline constexpr std::size_t kMaxStoresPerRead = 64;

// What a path knows of the elements of its tensors. The elements that no
// store in view wrote are those of one version: `tensor_get` at a body's
// start, a fresh function after contents were forgotten (a call, a merge of
// branches that stored, a loop whose body stores). A read is the value of the
// last store in view to the same element, else the version's element.
struct TensorContents {
  unsigned version = 0;            // 0: tensor_get
  U32Halves unwritten = kWholeU32;  // what holds of the version's elements
  SharedLog<TensorStore> stores;    // oldest first
  MadeLog made;
  // What each read of stored values is (read == its cases), apart from the
  // path's facts: asked only where the facts alone do not decide.
  FactList definitions;
};

// Whether `after` is what `before` was: no store and no forgetting between.
bool same_contents(const TensorContents& before, const TensorContents& after);

// The element of `tensor` at `index` as the path's stores leave it. Where
// it may be one of several values, it is a new constant bounded by what they
// may be, and its definition (which value it is) is asked only where the
// bounds do not decide; reads of reads then do not nest their cases.
z3::expr read_element(VerifyEnv& env, const z3::expr& tensor, const z3::expr& index);

// `tensor.set`: later reads of the element see `value`.
void record_store(VerifyEnv& env, const z3::expr& tensor, const z3::expr& index, const z3::expr& value);

// A tensor that `tensor.new` made just now, or the value of a call nobody
// models, both bounded to 0..4294967295 where made: neither is any tensor
// that the path had before.
void record_made(VerifyEnv& env, const z3::expr& term, bool new_tensor);
// A value the path made just now with narrower bounds (an extern's result).
void record_made(VerifyEnv& env, const z3::expr& term, Interval bounds);

// The constants a merge or a loop's exit rebinds its variables to, with the
// bounds their facts give them there.
void record_rebound(VerifyEnv& env, const std::vector<Rebound>& made);

// The record of a constant that this path made (see MadeValue); none for
// any other term.
const MadeValue* made_value(const TensorContents& contents, const z3::expr& term);

// The halves of the u32 bound that hold of every element as the contents
// stand: of the version's elements and of each stored value in view, under
// the path's facts (the lower half by side questions, where undecided drops
// it; the upper half by the stored values' bounds alone). Errors only when
// the run has stopped. What it took of the version's halves is noted
// as used only by the forgetting that relies on it (forget_contents).
std::expected<U32Halves, VerifyError> settled_halves(const VerifyEnv& env, Span span);

// Every element becomes unknown: a new version whose elements keep `halves`,
// and no store in view. `from`: the versions whose halves `halves` was
// settled from, which the new version's answers then rest on.
void forget_contents(VerifyEnv& env, U32Halves halves, std::initializer_list<unsigned> from);

// After a call that may store into any tensor it was given: the elements
// are forgotten, keeping what held of them before (a callee's stores are of
// u32s, as its result is).
std::optional<VerifyError> forget_at_call(VerifyEnv& env, Span span);

// The interval that the halves bound.
Interval interval_of_halves(U32Halves halves);

// Built-ins that store nothing. A call of any other name that no plugin
// takes may be a cell that stores into the tensors it was given.
bool stores_nothing(std::string_view name);

// Names that only plugins may take (whose calls store nothing).
bool is_plugin_namespace(std::string_view name);

// An element no store in view wrote (a version's function applied): its
// version, and the halves that hold of it.
struct UnwrittenElement {
  unsigned version;
  U32Halves halves;
};
std::optional<UnwrittenElement> unwritten_element(const z3::expr& e, const QueryBudget& budget);

}  // namespace vesk::verify
