#include "verify/solver.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/panic.h"
#include "verify/model_text.h"
#include "verify/stand_in.h"
#include "verify/watchdog.h"

namespace vesk::verify {

namespace {

VerifyError out_of_solver_time(const QueryBudget& budget, Span span) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(budget.options.max_solver_time);
  return plain_error("verification stopped: solver queries took more than " +
                         std::to_string(ms.count()) + " ms",
                     span);
}

VerifyError past_the_wall(const QueryBudget& budget, Span span) {
  return plain_error("verification stopped: the analysis took more than " +
                         std::to_string(budget.options.wall.count()) + " ms",
                     span);
}

bool wall_reached(const QueryBudget& budget, SolverClock::time_point now) {
  return budget.options.deadline && now >= *budget.options.deadline;
}

// Counts a question; the error that stops the run when it may not be asked.
std::optional<VerifyError> admit(QueryBudget& budget, Span span) {
  if (budget.stop) return budget.stop;
  if (++budget.queries > budget.options.max_queries) {
    budget.stop = plain_error("verification stopped: more than " +
                                  std::to_string(budget.options.max_queries) + " solver queries",
                              span);
  } else if (budget.solver_time >= budget.options.max_solver_time) {
    budget.stop = out_of_solver_time(budget, span);
  } else if (wall_reached(budget, SolverClock::now())) {
    budget.stop = past_the_wall(budget, span);
  }
  return budget.stop;
}

// Counts the facts a question asserted (each fact once, where a solver is
// kept); this bounds the work of building the solvers' state.
std::optional<VerifyError> count_facts(QueryBudget& budget, std::size_t asserted, Span span) {
  budget.facts += asserted;
  if (budget.facts > budget.options.max_facts) {
    budget.stop = plain_error("verification stopped: solver queries asserted more than " +
                                  std::to_string(budget.options.max_facts) + " facts",
                              span);
  }
  return budget.stop;
}

// A question may take `own`, and no more than what is left of the run's
// solver time, nor run past the wall.
SolverClock::time_point capped_deadline(const QueryBudget& budget, SolverClock::time_point start,
                                        std::chrono::milliseconds own) {
  auto left = std::chrono::duration_cast<SolverClock::duration>(budget.options.max_solver_time -
                                                                budget.solver_time);
  const SolverClock::time_point due = start + std::min<SolverClock::duration>(own, left);
  return budget.options.deadline ? std::min(due, *budget.options.deadline) : due;
}

SolverClock::time_point deadline_for(const QueryBudget& budget, SolverClock::time_point start) {
  return capped_deadline(budget, start, budget.options.query_time);
}

std::expected<SolverAnswer, VerifyError> account(QueryBudget& budget, SolverAnswer answer,
                                                 SolverClock::duration took, Span span) {
  budget.solver_time += took;
  // Cut short by the wall or the budget, not by its own limit: the run stops
  // here.
  if (answer.result == z3::unknown && wall_reached(budget, SolverClock::now())) {
    budget.stop = past_the_wall(budget, span);
    return std::unexpected(*budget.stop);
  }
  if (budget.solver_time >= budget.options.max_solver_time) {
    budget.stop = out_of_solver_time(budget, span);
    if (answer.result == z3::unknown) return std::unexpected(*budget.stop);
  }
  return answer;
}

const char* answer_name(z3::check_result r) {
  switch (r) {
    case z3::sat:
      return "sat";
    case z3::unsat:
      return "unsat";
    case z3::unknown:
      break;
  }
  return "unknown";
}

// Asks a fresh solver the same question, under the caller's watchdog; two
// different decided answers mean the kept solver does not hold exactly the
// path's facts.
void compare_with_fresh_solver(z3::context& ctx, const FactList& facts, const z3::expr& last,
                               z3::check_result kept) {
  z3::solver fresh = make_solver(ctx);
  for (const z3::expr& fact : facts.to_vector()) fresh.add(fact);
  fresh.add(last);
  z3::check_result alone = fresh.check();
  if (kept != z3::unknown && alone != z3::unknown && kept != alone) {
    vesk::panic(std::string("differential check: the kept solver answered ") + answer_name(kept) +
                ", a fresh solver " + answer_name(alone) + ", for " + last.to_string() +
                " after " + std::to_string(facts.size()) + " facts");
  }
}

// Calls `visit` once for each distinct application in `roots` (constants
// included), without recursion: terms may nest as deep as a body is long.
// With `stand_ins`, also in what each stand-in met stands for.
template <class Visit>
void for_each_app(std::vector<z3::expr> roots, const Visit& visit, const StandIns* stand_ins = nullptr) {
  // By AST id: every root is a term its caller holds (a question, the
  // path's facts), and it (or the stand-ins' record) holds every part for
  // the whole walk, so no id is reused while remembered.
  std::unordered_set<unsigned> seen;
  std::vector<z3::expr>& stack = roots;
  while (!stack.empty()) {
    z3::expr a = stack.back();
    stack.pop_back();
    if (!a.is_app() || !seen.insert(Z3_get_ast_id(a.ctx(), a)).second) continue;
    visit(a);
    for (unsigned i = 0; i < a.num_args(); ++i) stack.push_back(a.arg(i));
    if (stand_ins == nullptr) continue;
    if (const z3::expr* definition = stand_in_definition(*stand_ins, a)) stack.push_back(*definition);
  }
}

// What holds of each tensor element that `terms` (a question, and what is
// asserted beside it) read that no store in view wrote (a u32, unless
// forgotten stores may have left less; see contents.h): it holds wherever
// such an element is read, and stated only where it is asked about, it costs
// nothing on the paths that never look at the value. A stored value read
// back is the value itself and gets nothing. A stand-in reads what the term
// it stands for reads.
std::vector<ElementBound> element_bounds(std::vector<z3::expr> terms, const QueryBudget& budget) {
  std::vector<ElementBound> bounds;
  for_each_app(
      std::move(terms),
      [&](const z3::expr& e) {
        std::optional<UnwrittenElement> element = unwritten_element(e, budget);
        if (!element) return;
        z3::context& ctx = e.ctx();
        if (element->halves.lower) bounds.push_back({e >= numeral(ctx, kU32Range.lo), element->version, true});
        if (element->halves.upper) bounds.push_back({e <= numeral(ctx, kU32Range.hi), element->version, false});
      },
      &budget.stand_ins);
  return bounds;
}

// Those of `more` that `bounds` lacks.
std::vector<ElementBound> missing_bounds(const std::vector<ElementBound>& bounds,
                                         const std::vector<ElementBound>& more) {
  std::vector<ElementBound> missing;
  for (const ElementBound& b : more) {
    if (std::none_of(bounds.begin(), bounds.end(), [&](const ElementBound& had) { return z3::eq(had.fact, b.fact); })) {
      missing.push_back(b);
    }
  }
  return missing;
}

// `question` together with `bounds`.
z3::expr with_bounds(const z3::expr& question, const std::vector<ElementBound>& bounds) {
  z3::expr_vector all(question.ctx());
  for (const ElementBound& b : bounds) all.push_back(b.fact);
  if (all.empty()) return question;
  all.push_back(question);
  return z3::mk_and(all);
}

// A proved question rests on the element bounds it was given; where they
// are of the version a pass starts from, the pass keeps the question to ask
// it again should it drop a half (see verify_pass).
void keep_bounded(QueryBudget& budget, const FactList& facts, const FactList& definitions,
                  const z3::expr& last, const std::vector<ElementBound>& bounds) {
  for (PassWatch* watch : budget.watches) {
    if (watch->version == 0) continue;
    bool mine = std::any_of(bounds.begin(), bounds.end(),
                            [&](const ElementBound& b) { return b.version == watch->version; });
    if (mine) {
      watch->bounded.push_back(
          {FactList::held(facts), FactList::held(definitions), last, bounds});
    }
  }
}

// Records in each watch the constants of it that `e` speaks of, unless `e` is
// one of the facts that bound them.
void note_mentions(const std::vector<PassWatch*>& watches, const z3::expr& e) {
  const unsigned id = Z3_get_ast_id(e.ctx(), e);
  for_each_app({e}, [&](const z3::expr& a) {
    if (a.num_args() != 0) return;
    const unsigned c = Z3_get_ast_id(a.ctx(), a);
    for (PassWatch* watch : watches) {
      if (!watch->own_facts.contains(id) && watch->constants.contains(c)) watch->mentioned.insert(c);
    }
  });
}

// The same question over the facts and the definitions of the path's reads
// of stored values (see read_element), on a fresh solver, under the caller's
// watchdog. The kept solver holds the facts alone: a read there is a
// constant bounded by what it may be, and most questions are decided by
// that. Unsatisfiable over fewer facts is unsatisfiable over more, so only
// its other answers are asked again, and only for obligations: a side
// question left open just drops its half. The unwritten elements the
// definitions name (those no store in view wrote, which a read may turn out
// to be) get their bounds as the question's own do, since they hold wherever
// such an element is read; `bounds` gains them, as what a proof then rests
// on.
SolverAnswer ask_with_definitions(const VerifyEnv& env, const FactList& facts, const FactList& definitions,
                                  const z3::expr& last, std::vector<ElementBound>& bounds,
                                  const ModelRequest& wanted, const std::vector<PassWatch*>& watches) {
  const std::vector<z3::expr> defined = definitions.to_vector();
  for (ElementBound& b : missing_bounds(bounds, element_bounds(defined, *env.budget))) bounds.push_back(std::move(b));
  z3::solver solver = make_solver(*env.ctx);
  for (const z3::expr& fact : facts.to_vector()) solver.add(fact);
  for (const z3::expr& definition : defined) {
    if (!watches.empty()) note_mentions(watches, definition);
    solver.add(definition);
  }
  solver.add(with_bounds(last, bounds));
  return take_answer(solver, solver.check(), wanted);
}

// `last` with `bounds` on the environment's solver (synced to `facts`),
// then, for an obligation the facts alone leave open, over the definitions
// too; `defined` tells whether they answered.
SolverAnswer decide(const VerifyEnv& env, const FactList& facts, const FactList& definitions,
                    const z3::expr& last, std::vector<ElementBound>& bounds, const ModelRequest& wanted,
                    bool obligation, bool& defined) {
  const QueryBudget& budget = *env.budget;
  const z3::expr question = with_bounds(last, bounds);
  if (!budget.watches.empty()) note_mentions(budget.watches, question);
  SolverAnswer answer = env.solver->check(question, wanted);
  if (budget.options.differential) compare_with_fresh_solver(*env.ctx, facts, question, answer.result);
  defined = obligation && answer.result != z3::unsat && !definitions.empty();
  if (defined) answer = ask_with_definitions(env, facts, definitions, last, bounds, wanted, budget.watches);
  return answer;
}

// After a refuting model has broken the bounds of this many rounds of
// elements, the rest get theirs all at once.
constexpr int kElementRounds = 4;

// A model of an obligation's negation that puts an element no store in view
// wrote outside the halves its version keeps is no run of the program: such
// an element keeps them wherever it is read (see element_bounds), and that
// holds of the elements the path's facts name as well as those the question
// does. Stated only where a model breaks them, they cost nothing on the
// questions that are proved: each such model's broken bounds join the
// question's, and it is asked again, until it is proved (resting on them,
// as on its own bounds) or a model keeps them all.
void refute_with_elements_kept(const VerifyEnv& env, const FactList& facts, const FactList& definitions,
                               const z3::expr& last, std::vector<ElementBound>& bounds,
                               const ModelRequest& wanted, bool defined, SolverAnswer& answer) {
  if (answer.result != z3::sat || !answer.model) return;
  std::vector<z3::expr> named = facts.to_vector();
  if (defined) {
    for (const z3::expr& d : definitions.to_vector()) named.push_back(d);
  }
  std::vector<ElementBound> open = missing_bounds(bounds, element_bounds(std::move(named), *env.budget));
  for (int round = 1; answer.result == z3::sat && answer.model && !open.empty(); ++round) {
    std::vector<ElementBound> broken;
    std::vector<ElementBound> kept;
    for (const ElementBound& b : open) {
      const bool holds = answer.model->eval(b.fact, /*model_completion=*/true).is_true();
      (holds ? kept : broken).push_back(b);
    }
    if (broken.empty()) return;
    if (round >= kElementRounds) {
      broken.insert(broken.end(), kept.begin(), kept.end());
      kept.clear();
    }
    bounds.insert(bounds.end(), broken.begin(), broken.end());
    open = std::move(kept);
    // An undecided check leaves the kept solver to start afresh.
    env.solver->sync(facts);
    answer = decide(env, facts, definitions, last, bounds, wanted, /*obligation=*/true, defined);
  }
}

enum class Question { Obligation, Side };

// A side question may take its own short limit, within the same caps as an
// obligation.
SolverClock::time_point side_deadline_for(const QueryBudget& budget, SolverClock::time_point start) {
  return capped_deadline(budget, start, budget.options.side_query_time);
}

// `last` over `facts` (and `definitions`, where the facts alone do not
// decide), on the environment's solver, with the bounds of the elements it
// reads. One watchdog covers all the solver does for it: asserting the
// path's new facts, every check, and the models.
std::expected<SolverAnswer, VerifyError> ask(const VerifyEnv& env, const FactList& facts,
                                             const FactList& definitions, const z3::expr& last, Span span,
                                             const ModelRequest& wanted, Question kind) {
  QueryBudget& budget = *env.budget;
  const bool side = kind == Question::Side;
  // A side question is counted against the run's solver time only, and never
  // stops the run: what it asserts a later obligation on the same path finds
  // asserted, and past the solver time or the wall the next obligation stops
  // the run.
  if (side) {
    if (budget.stop) return std::unexpected(*budget.stop);
    if (budget.solver_time >= budget.options.max_solver_time || wall_reached(budget, SolverClock::now())) {
      return SolverAnswer{z3::unknown, std::nullopt};
    }
  } else if (auto stop = admit(budget, span)) {
    return std::unexpected(std::move(*stop));
  }
  std::vector<ElementBound> bounds = element_bounds({last}, budget);
  if (budget.options.log != nullptr) {
    std::vector<z3::expr> asked = facts.to_vector();
    asked.push_back(with_bounds(last, bounds));
    budget.options.log->push_back(std::move(asked));
  }
  if (!env.solver) vesk::panic("solver");
  auto start = SolverClock::now();
  const SolverClock::time_point deadline = side ? side_deadline_for(budget, start) : deadline_for(budget, start);
  // An obligation's model is looked at for the elements it gives values.
  ModelRequest asked = wanted;
  asked.keep = !side;
  SolverAnswer answer{z3::unknown, std::nullopt};
  std::optional<VerifyError> stopped;
  WatchdogGuard watchdog(*env.ctx, deadline);
  try {
    std::size_t asserted = 0;
    if (budget.watches.empty()) {
      asserted = env.solver->sync(facts);
    } else {
      asserted = env.solver->sync(facts, [&](const z3::expr& fact) { note_mentions(budget.watches, fact); });
    }
    if (!side) stopped = count_facts(budget, asserted + 1, span);
    if (!stopped) {
      bool defined = false;
      answer = decide(env, facts, definitions, last, bounds, asked, !side, defined);
      if (!side) refute_with_elements_kept(env, facts, definitions, last, bounds, asked, defined, answer);
    }
  } catch (const z3::exception&) {
    // Interrupted while asserting: as undecided as a late check. Any other
    // Z3 failure is a broken invariant.
    if (!watchdog.disarm()) throw;
    answer = SolverAnswer{z3::unknown, std::nullopt};
  }
  if (watchdog.armed()) watchdog.disarm();
  answer.model.reset();
  auto took = SolverClock::now() - start;
  if (stopped) return std::unexpected(std::move(*stopped));
  if (answer.result == z3::unsat && !bounds.empty()) keep_bounded(budget, facts, definitions, last, bounds);
  if (side) {
    budget.solver_time += took;
    return answer;
  }
  return account(budget, std::move(answer), took, span);
}

constexpr std::size_t kPairsInMessage = 4;
constexpr std::string_view kDefineFun = "(define-fun";

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

std::vector<std::string_view> model_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(trim(line));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// The defined name of a definition line, or none when it has too few pieces.
std::optional<std::string_view> defined_name(std::string_view line) {
  line.remove_prefix(std::min(line.find_first_not_of('('), line.size()));
  std::vector<std::string_view> pieces;
  while (!line.empty() && pieces.size() < 3) {
    std::size_t b = line.find_first_not_of(kSpace);
    if (b == std::string_view::npos) break;
    line.remove_prefix(b);
    std::size_t e = std::min(line.find_first_of(kSpace), line.size());
    pieces.push_back(line.substr(0, e));
    line.remove_prefix(e);
  }
  if (pieces.size() <= 2) return std::nullopt;
  return pieces[1];
}

}  // namespace

std::unique_ptr<z3::context> make_solver_context() {
  z3::config cfg;
  cfg.set("model", "true");
  return std::make_unique<z3::context>(cfg);
}

z3::solver make_solver(z3::context& ctx) { return z3::solver(ctx, z3::solver::simple()); }

z3::check_result check_solver(z3::solver& solver, std::chrono::milliseconds limit) {
  return check_until(solver, SolverClock::now() + limit);
}

std::expected<SolverAnswer, VerifyError> ask_solver(const VerifyEnv& env, const z3::expr& last,
                                                    Span span, const ModelRequest& wanted) {
  return ask_solver(env, env.assumptions, last, span, wanted);
}

std::expected<SolverAnswer, VerifyError> ask_solver(const VerifyEnv& env, const FactList& facts,
                                                    const z3::expr& last, Span span,
                                                    const ModelRequest& wanted) {
  return ask(env, facts, env.contents.definitions, last, span, wanted, Question::Obligation);
}

std::expected<SolverAnswer, VerifyError> ask_side_question(const VerifyEnv& env, const z3::expr& last,
                                                           Span span, const ModelRequest& wanted) {
  return ask(env, env.assumptions, env.contents.definitions, last, span, wanted, Question::Side);
}

std::expected<SolverAnswer, VerifyError> ask_fresh_solver(z3::context& ctx, QueryBudget& budget,
                                                          std::span<const z3::expr> facts,
                                                          const z3::expr& last, Span span) {
  if (auto stop = admit(budget, span)) return std::unexpected(std::move(*stop));
  if (auto stop = count_facts(budget, facts.size() + 1, span)) return std::unexpected(std::move(*stop));
  auto start = SolverClock::now();
  z3::solver solver = make_solver(ctx);
  std::vector<z3::expr> all(facts.begin(), facts.end());
  all.push_back(last);
  SolverAnswer answer{assert_and_check(solver, all, deadline_for(budget, start)), std::nullopt};
  if (answer.result == z3::sat) answer.model_text = render_model(solver.get_model());
  return account(budget, std::move(answer), SolverClock::now() - start, span);
}

std::expected<bool, VerifyError> proved_without(const VerifyEnv& env, PassWatch& watch, U32Halves kept,
                                               Span span) {
  // Each is asked as it was, with the version's elements bounded by `kept`.
  QueryBudget& budget = *env.budget;
  const std::size_t at = watch.version - 1;
  const U32Halves assumed = budget.element_versions[at];
  struct Restore {
    QueryBudget& budget;
    std::size_t at;
    U32Halves halves;
    ~Restore() { budget.element_versions[at] = halves; }
  } restore{budget, at, assumed};
  budget.element_versions[at] = kept;
  const U32Halves dropped{assumed.lower && !kept.lower, assumed.upper && !kept.upper};
  const std::vector<BoundedQuestion> questions = std::move(watch.bounded);
  watch.bounded.clear();
  for (const BoundedQuestion& q : questions) {
    auto gone = [&](const ElementBound& b) {
      return b.version == watch.version && (b.lower ? dropped.lower : dropped.upper);
    };
    if (std::none_of(q.bounds.begin(), q.bounds.end(), gone)) continue;
    auto answer = ask(env, q.facts, q.definitions, q.last, span, ModelRequest{.text = false},
                      Question::Obligation);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->result != z3::unsat) return false;
  }
  return true;
}

void note_undecided(QueryBudget& budget, const VerifyError& error) {
  ++budget.undecided;
  if (!budget.stop && budget.undecided >= budget.options.max_undecided) budget.stop = error;
}

std::string render_model(const z3::model& model) { return model_text(model); }

std::optional<VerifyError> prove_obligation(z3::context&, const VerifyEnv& env,
                                            const z3::expr& negated_goal, Span span,
                                            std::string_view message) {
  auto answer = ask_solver(env, negated_goal, span);
  if (!answer) return answer.error();
  switch (answer->result) {
    case z3::unsat:
      return std::nullopt;
    case z3::unknown: {
      VerifyError error = plain_error(std::string(message) + " (Z3 returned unknown)", span);
      note_undecided(*env.budget, error);
      return error;
    }
    case z3::sat:
      break;
  }

  Counterexample cex;
  cex.model_text = answer->model_text;
  if (cex.model_text) cex.assignments = parse_model_assignments(*cex.model_text);
  for (const auto& [name, value] : cex.assignments) {
    std::string shown = "(counterexample: " + name + " = " + value + ")";
    if (auto it = env.defined_at.find(name); it != env.defined_at.end()) {
      cex.notes.push_back({name + " defined here " + shown, it->second});
    }
    if (auto it = env.assigned_at.find(name); it != env.assigned_at.end()) {
      cex.notes.push_back({name + " last assigned here " + shown, it->second});
    }
  }

  std::string full(message);
  // The constants that stand for what vals and assignments bound are no
  // names of the program; the model keeps them.
  std::vector<ModelAssignment> named;
  std::copy_if(cex.assignments.begin(), cex.assignments.end(), std::back_inserter(named),
               [](const ModelAssignment& pair) { return !is_stand_in_name(pair.first); });
  if (!named.empty()) {
    full += " (failed when ";
    std::vector<std::string> shown = format_failed_pairs(named, kPairsInMessage);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (i > 0) full += ", ";
      full += shown[i];
    }
    full += ")";
  }
  std::optional<std::string> model_text = cex.model_text;
  return VerifyError{std::move(full), std::move(model_text), std::move(cex), span};
}

std::optional<VerifyError> prove_in_range(z3::context& ctx, const VerifyEnv& env,
                                          const z3::expr& value, std::uint64_t lo,
                                          std::uint64_t hi, Span span, std::string_view message) {
  z3::expr within = value >= numeral(ctx, lo) && value <= numeral(ctx, hi);
  return prove_obligation(ctx, env, !within, span, message);
}

std::vector<ModelAssignment> parse_model_assignments(std::string_view model_text) {
  std::vector<ModelAssignment> pairs;
  std::vector<std::string_view> lines = model_lines(model_text);
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!lines[i].starts_with(kDefineFun)) {
      ++i;
      continue;
    }
    std::optional<std::string_view> name = defined_name(lines[i]);
    if (!name) {
      ++i;
      continue;
    }
    // The value is on a following line; a definition without one gives no pair.
    std::size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      std::string_view line = lines[j];
      if (line.starts_with(kDefineFun)) break;
      if (line.empty()) continue;
      std::size_t keep = line.find_last_not_of(')');
      std::string_view value = trim(keep == std::string_view::npos ? std::string_view{}
                                                                   : line.substr(0, keep + 1));
      if (value.empty()) continue;
      // An abbreviated integer's length closes a parenthesis of its own.
      if (ends_in_abbreviated_length(value)) value = std::string_view(value.data(), value.size() + 1);
      pairs.emplace_back(std::string(*name), std::string(value));
      ++j;
      break;
    }
    i = j;
  }
  return pairs;
}

std::vector<std::string> format_failed_pairs(const std::vector<ModelAssignment>& pairs,
                                             std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pairs.size() && i < n; ++i) {
    out.push_back(pairs[i].first + " = " + pairs[i].second);
  }
  return out;
}

}  // namespace vesk::verify
