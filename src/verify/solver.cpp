#include "verify/solver.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace vesk::verify {

namespace {

std::atomic<std::int64_t> g_max_solver_time_ms{kMaxSolverTime.count()};

VerifyError out_of_solver_time(const QueryBudget& budget, Span span) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(budget.max_solver_time);
  return plain_error("verification stopped: solver queries took more than " +
                         std::to_string(ms.count()) + " ms",
                     span);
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

std::chrono::milliseconds max_solver_time() {
  return std::chrono::milliseconds(g_max_solver_time_ms.load());
}

void set_max_solver_time(std::chrono::milliseconds limit) { g_max_solver_time_ms = limit.count(); }

std::unique_ptr<z3::context> make_solver_context() {
  z3::config cfg;
  cfg.set("model", "true");
  return std::make_unique<z3::context>(cfg);
}

z3::solver make_solver(z3::context& ctx) {
  z3::solver solver(ctx, z3::solver::simple());
  z3::params params(ctx);
  params.set("timeout", kSolverTimeoutMs);
  solver.set(params);
  return solver;
}

z3::check_result check_solver(z3::solver& solver) { return solver.check(); }

std::expected<SolverAnswer, VerifyError> ask_solver(z3::context& ctx, QueryBudget& budget,
                                                    std::span<const z3::expr> facts,
                                                    const z3::expr& last, Span span) {
  if (budget.stop) return std::unexpected(*budget.stop);
  budget.facts += facts.size() + 1;
  if (++budget.queries > kMaxSolverQueries) {
    budget.stop = plain_error("verification stopped: more than " +
                                  std::to_string(kMaxSolverQueries) + " solver queries",
                              span);
  } else if (budget.facts > kMaxAssertedFacts) {
    budget.stop = plain_error("verification stopped: solver queries asserted more than " +
                                  std::to_string(kMaxAssertedFacts) + " facts",
                              span);
  }
  if (budget.stop) return std::unexpected(*budget.stop);
  if (budget.solver_time >= budget.max_solver_time) {
    budget.stop = out_of_solver_time(budget, span);
    return std::unexpected(*budget.stop);
  }
  if (budget.log != nullptr) {
    std::vector<z3::expr> asked(facts.begin(), facts.end());
    asked.push_back(last);
    budget.log->push_back(std::move(asked));
  }
  // The question may take no more than what is left of the run's budget.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(budget.max_solver_time - budget.solver_time);
  unsigned limit = static_cast<unsigned>(std::min<std::int64_t>(kSolverTimeoutMs, left.count()));
  auto start = std::chrono::steady_clock::now();
  z3::solver solver = make_solver(ctx);
  z3::params params(ctx);
  params.set("timeout", limit);
  solver.set(params);
  for (const z3::expr& fact : facts) solver.add(fact);
  solver.add(last);
  SolverAnswer answer{solver.check(), std::nullopt};
  if (answer.result == z3::sat) answer.model_text = render_model(solver.get_model());
  budget.solver_time += std::chrono::steady_clock::now() - start;
  if (budget.solver_time >= budget.max_solver_time) {
    budget.stop = out_of_solver_time(budget, span);
    // Cut short by the budget, not by its own limit: the run stops here.
    if (answer.result == z3::unknown) return std::unexpected(*budget.stop);
  }
  if (answer.result == z3::unknown) ++budget.undecided;
  return answer;
}

void note_undecided(QueryBudget& budget, const VerifyError& error) {
  if (!budget.stop && budget.undecided >= kMaxUndecidedQueries) budget.stop = error;
}

std::string render_model(const z3::model& model) { return model.to_string(); }

std::optional<VerifyError> prove_obligation(z3::context& ctx, const VerifyEnv& env,
                                            const z3::expr& negated_goal, Span span,
                                            std::string_view message) {
  auto answer = ask_solver(ctx, *env.budget, env.assumptions, negated_goal, span);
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
  if (!cex.assignments.empty()) {
    full += " (failed when ";
    std::vector<std::string> shown = format_failed_pairs(cex.assignments, kPairsInMessage);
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
