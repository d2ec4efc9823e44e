#include "verify/contents.h"

#include <charconv>
#include <string>
#include <string_view>

#include "verify/env.h"
#include "verify/interval.h"
#include "verify/u32_bound.h"

namespace vesk::verify {

namespace {

constexpr std::string_view kFirstVersion = "tensor_get";
constexpr std::string_view kLaterVersion = "tensor_get_v";

z3::func_decl version_fn(z3::context& ctx, unsigned version) {
  if (version == 0) return tensor_get_fn(ctx);
  std::string name(kLaterVersion);
  name += std::to_string(version);
  return z3::function(name.c_str(), ctx.int_sort(), ctx.int_sort(), ctx.int_sort());
}

bool is_param(const VerifyEnv& env, const z3::expr& t) { return param_of(env, t) != nullptr; }

std::optional<std::size_t> made_at(const TensorContents& c, const z3::expr& t) {
  if (!t.is_const()) return std::nullopt;
  return c.made.find(t);
}

// Whether `a` and `b` are different tensors on every run, without a solver.
// A tensor that `tensor.new` made is new: no value the path held before it
// (a parameter, anything the path made earlier: a call's value, another new
// tensor) can be it. Nothing else is judged: two parameters, or a value a
// call returned after the tensor was made (the callee may return it), may be
// the same tensor, and the read asks the solver whether they are.
bool distinct_tensors(const VerifyEnv& env, const z3::expr& a, const z3::expr& b) {
  if (z3::eq(a, b)) return false;
  const TensorContents& c = env.contents;
  const std::optional<std::size_t> at_a = made_at(c, a);
  const std::optional<std::size_t> at_b = made_at(c, b);
  auto newer = [&](std::optional<std::size_t> mine, const z3::expr& other, std::optional<std::size_t> theirs) {
    if (!mine || !c.made[*mine].new_tensor) return false;
    return is_param(env, other) || (theirs && *theirs < *mine);
  };
  return newer(at_a, b, at_b) || newer(at_b, a, at_a);
}

// A read relies on both ends of a store's bounds.
void note_bounds_use(QueryBudget& budget, const TensorStore& s) {
  note_uses(budget, s.bounds_use.lo);
  note_uses(budget, s.bounds_use.hi);
}

bool distinct_numerals(const z3::expr& a, const z3::expr& b) {
  return a.is_numeral() && b.is_numeral() && !z3::eq(a, b);
}

}  // namespace

const MadeValue* made_value(const TensorContents& contents, const z3::expr& term) {
  std::optional<std::size_t> at = made_at(contents, term);
  if (!at) return nullptr;
  return &contents.made[*at];
}

void MadeLog::push_back(MadeValue made) {
  if (!data_ || data_.use_count() != 1 || data_->items.size() != size_) {
    auto mine = std::make_shared<Data>();
    for (std::size_t i = 0; i < size_; ++i) {
      mine->items.push_back(data_->items[i]);
      mine->at[Z3_get_ast_id(made.term.ctx(), mine->items.back().term)] = i;
    }
    data_ = std::move(mine);
  }
  data_->at[Z3_get_ast_id(made.term.ctx(), made.term)] = size_;
  data_->items.push_back(std::move(made));
  ++size_;
}

std::optional<std::size_t> MadeLog::find(const z3::expr& term) const {
  if (!data_) return std::nullopt;
  auto it = data_->at.find(Z3_get_ast_id(term.ctx(), term));
  if (it == data_->at.end() || it->second >= size_) return std::nullopt;
  return it->second;
}

bool same_contents(const TensorContents& before, const TensorContents& after) {
  return before.version == after.version && before.stores.same_as(after.stores);
}

// Sound because a store can change only its own element: a store to a
// tensor or an index that differs on every run (see distinct_tensors; two
// different numerals) is passed over, one to the very same terms hides all
// older ones, and every other store is a case of its own, newest outermost.
// Past kMaxStoresPerRead cases, what the older stores left is a new constant
// known only by its bounds (below).
// A read with cases is a new constant equal to them (its definition), and
// bounded by the union of the intervals of the values it may be: each
// store's, judged where it was stored (its facts hold on the rest of the
// path, and a loop pass's start bounds it read hold throughout the pass and
// were noted as used), and an unwritten element's, its version's halves. The
// bounds are facts of the path; the definition is asked only where they do
// not decide (see ask_solver), so that most questions about a read of a read
// go through the cases of neither.
z3::expr read_element(VerifyEnv& env, const z3::expr& tensor, const z3::expr& index) {
  const TensorContents& c = env.contents;
  std::vector<const TensorStore*> cases;  // newest first
  std::optional<z3::expr> older;
  Interval older_bounds;
  const TensorStore* last_same = nullptr;  // a store to the very same element
  for (std::size_t i = c.stores.size(); i-- > 0;) {
    const TensorStore& s = c.stores[i];
    if (distinct_numerals(s.index, index) || distinct_tensors(env, s.tensor, tensor)) continue;
    if (z3::eq(s.tensor, tensor) && z3::eq(s.index, index)) {
      older = s.value;
      older_bounds = s.bounds;
      last_same = &s;
      break;
    }
    cases.push_back(&s);
    if (cases.size() == kMaxStoresPerRead && i > 0) {
      // The element as the older stores leave it: one of their values or
      // an unwritten element.
      older_bounds = hull(interval_of_halves(c.unwritten), c.stores[i - 1].so_far);
      for (std::size_t j = 0; j < i; ++j) note_bounds_use(*env.budget, c.stores[j]);
      note_version_use(*env.budget, c.version, c.unwritten);
      older = fresh_int_const(env, "older");
      break;
    }
  }
  z3::context& ctx = *env.ctx;
  z3::expr out = older ? *older : version_fn(ctx, c.version)(tensor, index);
  if (cases.empty()) return out;
  Interval bounds = older ? older_bounds : interval_of_halves(c.unwritten);
  if (!older) note_version_use(*env.budget, c.version, c.unwritten);
  if (last_same != nullptr) note_bounds_use(*env.budget, *last_same);
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
    const TensorStore& s = **it;
    note_bounds_use(*env.budget, s);
    z3::expr same = z3::eq(s.tensor, tensor) ? index == s.index : (tensor == s.tensor && index == s.index);
    out = z3::ite(same, s.value, out);
    bounds = hull(bounds, s.bounds);
  }
  z3::expr read = fresh_int_const(env, "elem");
  env.contents.definitions.push_back(read == out);
  if (bounds.lo) env.assumptions.push_back(read >= ctx.int_val(*bounds.lo));
  if (bounds.hi) env.assumptions.push_back(read <= ctx.int_val(*bounds.hi));
  env.contents.made.push_back(MadeValue{read, bounds, false});
  return read;
}

void record_store(VerifyEnv& env, const z3::expr& tensor, const z3::expr& index, const z3::expr& value) {
  IntervalUses uses;
  Interval bounds = interval_of(value, env, &uses);
  SharedLog<TensorStore>& stores = env.contents.stores;
  Interval so_far = stores.size() == 0 ? bounds : hull(bounds, stores[stores.size() - 1].so_far);
  stores.push_back(TensorStore{tensor, index, value, bounds, std::move(uses), so_far});
}

void record_rebound(VerifyEnv& env, const std::vector<Rebound>& made) {
  for (const Rebound& r : made) env.contents.made.push_back(MadeValue{r.constant, r.bounds, false});
}

void record_made(VerifyEnv& env, const z3::expr& term, bool new_tensor) {
  env.contents.made.push_back(MadeValue{term, interval_of_halves(kWholeU32), new_tensor});
}

void record_made(VerifyEnv& env, const z3::expr& term, Interval bounds) {
  env.contents.made.push_back(MadeValue{term, bounds, false});
}

std::expected<U32Halves, VerifyError> settled_halves(const VerifyEnv& env, Span span) {
  const TensorContents& c = env.contents;
  U32Halves halves = c.unwritten;
  if (c.stores.size() == 0 || halves == U32Halves{}) return halves;
  // The upper half is kept only where a stored value's bounds show it: it
  // is seldom what an index needs, and asking costs as much as the lower
  // half, which does matter (0 <= i) and goes to the solver where its
  // bounds do not show it.
  std::vector<NamedHalves> wanted;
  wanted.reserve(c.stores.size());
  for (std::size_t i = 0; i < c.stores.size(); ++i) {
    const TensorStore& s = c.stores[i];
    if (halves.upper) {
      if (s.bounds.hi && *s.bounds.hi <= static_cast<std::int64_t>(kU32Range.hi)) {
        note_uses(*env.budget, s.bounds_use.hi);
      } else {
        halves.upper = false;
      }
    }
    wanted.push_back({std::to_string(i), s.value, U32Halves{halves.lower, false}});
  }
  if (!halves.lower) return halves;
  auto kept = keep_proved_halves(env, wanted, std::nullopt, span);
  if (!kept) return std::unexpected(std::move(kept.error()));
  for (const NamedHalves& w : wanted) {
    auto it = kept->find(w.name);
    if (it == kept->end() || !it->second.lower) halves.lower = false;
  }
  return halves;
}

void forget_contents(VerifyEnv& env, U32Halves halves, std::initializer_list<unsigned> from) {
  for (unsigned version : from) note_version_use(*env.budget, version, halves);
  std::vector<U32Halves>& versions = env.budget->element_versions;
  versions.push_back(halves);
  env.contents.version = static_cast<unsigned>(versions.size());
  env.contents.unwritten = halves;
  env.contents.stores = {};
}

std::optional<VerifyError> forget_at_call(VerifyEnv& env, Span span) {
  auto halves = settled_halves(env, span);
  if (!halves) return std::move(halves.error());
  forget_contents(env, *halves, {env.contents.version});
  return std::nullopt;
}

Interval interval_of_halves(U32Halves halves) {
  Interval out;
  if (halves.lower) out.lo = static_cast<std::int64_t>(kU32Range.lo);
  if (halves.upper) out.hi = static_cast<std::int64_t>(kU32Range.hi);
  return out;
}

bool stores_nothing(std::string_view name) {
  return name == "tensor.new" || name == "tensor.len" || name == "tensor.get" || name == "io.println";
}

bool is_plugin_namespace(std::string_view name) {
  return name.size() >= 3 && (name.starts_with("hw.") || name.starts_with("ai."));
}

std::optional<UnwrittenElement> unwritten_element(const z3::expr& e, const QueryBudget& budget) {
  if (!e.is_app() || e.num_args() != 2 || e.decl().decl_kind() != Z3_OP_UNINTERPRETED) return std::nullopt;
  const std::string name = e.decl().name().str();
  if (name == kFirstVersion) return UnwrittenElement{0, kWholeU32};
  if (!name.starts_with(kLaterVersion)) return std::nullopt;
  std::string_view digits = std::string_view(name).substr(kLaterVersion.size());
  unsigned version = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  if (err != std::errc() || end != digits.data() + digits.size() || version == 0 ||
      version > budget.element_versions.size()) {
    return std::nullopt;
  }
  return UnwrittenElement{version, budget.element_versions[version - 1]};
}

}  // namespace vesk::verify
