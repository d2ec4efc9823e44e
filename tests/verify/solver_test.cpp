// The solver layer under the verifier: one kept solver that must hold
// exactly the asking path's facts however environments are copied and
// dropped, and the watchdog that ends late checks without ever touching a
// later one.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/panic.h"
#include "verify/facts.h"
#include "verify/path_solver.h"
#include "verify/solver.h"
#include "verify/watchdog.h"

namespace vesk::verify {
namespace {

using std::chrono::milliseconds;

SolverClock::time_point far_deadline() { return SolverClock::now() + std::chrono::seconds(60); }

class KeptSolver : public ::testing::Test {
 protected:
  z3::expr atom(int i) { return ctx_->bool_const(("p" + std::to_string(i)).c_str()); }
  // Whether the solver, synced to `facts`, holds the atom: its negation is
  // then unsatisfiable (atoms never contradict one another).
  bool holds(const FactList& facts, int i) {
    solver_.sync(facts);
    return solver_.check(!atom(i)).result == z3::unsat;
  }

  std::unique_ptr<z3::context> ctx_ = make_solver_context();
  PathSolver solver_{*ctx_};
};

TEST_F(KeptSolver, HoldsExactlyThePathOfWhoeverAsks) {
  // Random paths appended to, copied (also from copies), dropped in any
  // order and asked in any order, against a model of their facts.
  constexpr int kSlots = 8;
  std::vector<std::optional<FactList>> paths(kSlots);
  std::vector<std::set<int>> facts(kSlots);
  std::mt19937 rng(7);
  int atoms = 0;
  for (int step = 0; step < 4000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    const int a = static_cast<int>(rng() % kSlots);
    const int b = static_cast<int>(rng() % kSlots);
    if (op < 3) {
      if (!paths[a]) {
        paths[a].emplace();
        facts[a].clear();
      }
      paths[a]->push_back(atom(atoms));
      facts[a].insert(atoms++);
    } else if (op < 5) {
      if (paths[a]) {
        paths[b] = *paths[a];
        facts[b] = facts[a];
      }
    } else if (op < 6) {
      paths[a].reset();
    } else if (paths[a] && atoms > 0) {
      const int probe = static_cast<int>(rng() % static_cast<unsigned>(atoms));
      ASSERT_EQ(holds(*paths[a], probe), facts[a].contains(probe)) << "step " << step << ", p" << probe;
    }
  }
}

TEST_F(KeptSolver, AssertsWhatAPathLacksAndNothingTwice) {
  // An if: both branches copy the path of 100 facts, each adds its
  // condition; the enclosing path then goes on.
  FactList path;
  for (int i = 0; i < 100; ++i) path.push_back(atom(i));
  FactList then_branch = path;
  then_branch.push_back(atom(100));
  FactList else_branch = path;
  else_branch.push_back(atom(101));

  EXPECT_EQ(solver_.sync(then_branch), 101u);
  EXPECT_EQ(solver_.sync(then_branch), 0u);
  EXPECT_EQ(solver_.sync(else_branch), 1u);
  EXPECT_EQ(solver_.sync(then_branch), 1u);
  path.push_back(atom(102));
  EXPECT_EQ(solver_.sync(path), 1u);
  EXPECT_FALSE(holds(path, 100));
  EXPECT_FALSE(holds(path, 101));
  EXPECT_TRUE(holds(path, 99));
  EXPECT_TRUE(holds(then_branch, 100));
}

TEST_F(KeptSolver, ALongPathIsReleasedInBoundedStack) {
  FactList path;
  for (int i = 0; i < 200000; ++i) path.push_back(ctx_->bool_val(true));
  FactList copy = path;
  EXPECT_EQ(copy.size(), 200000u);
}

// x * y == 2^61 - 1 with both factors above 1: out of the solver's reach.
z3::expr hard(z3::context& ctx) {
  z3::expr x = ctx.int_const("x");
  z3::expr y = ctx.int_const("y");
  z3::expr limit = numeral(ctx, 4294967296);
  return x > 1 && y > 1 && x < limit && y < limit && x * y == numeral(ctx, 2305843009213693951);
}

TEST(Watchdog, ALateCheckIsUndecidedAtItsLimit) {
  auto ctx = make_solver_context();
  z3::solver solver = make_solver(*ctx);
  solver.add(hard(*ctx));
  auto start = SolverClock::now();
  EXPECT_EQ(check_solver(solver, milliseconds(200)), z3::unknown);
  EXPECT_LT(SolverClock::now() - start, milliseconds(1500));
}

TEST(Watchdog, AnInterruptNeverReachesALaterQuery) {
  // Each check ends at once, well before its deadline, and then lingers
  // until the watchdog has fired: the interrupt lands after the check. Left
  // pending, it would make Z3 drop the next assertion (x > 5 && x < 3 would
  // be satisfiable) or refuse the next scope.
  auto ctx = make_solver_context();
  z3::expr x = ctx->int_const("x");
  for (int i = 0; i < 10; ++i) {
    z3::solver late = make_solver(*ctx);
    late.add(x > i);
    {
      WatchdogGuard guard(*ctx, SolverClock::now() + milliseconds(1));
      // Sat at once, as a rule; on a loaded machine the check itself may
      // outlast its millisecond, and undecided is then right as well.
      EXPECT_NE(late.check(), z3::unsat);
      std::this_thread::sleep_for(milliseconds(20));
      guard.disarm();
    }
    z3::solver next = make_solver(*ctx);
    next.push();
    next.add(x > 5 && x < 3);
    EXPECT_EQ(next.check(), z3::unsat) << "round " << i;
  }
}

// x + 1 squared `n` times: asserting it, the solver flattens the product
// into 2^n factors before any check begins.
z3::expr squared(z3::context& ctx, int n) {
  z3::expr a = ctx.int_const("x") + 1;
  for (int k = 0; k < n; ++k) a = a * a;
  return a;
}

TEST(Watchdog, AnAssertionPastTheDeadlineIsUndecided) {
  auto ctx = make_solver_context();
  z3::solver solver = make_solver(*ctx);
  auto start = SolverClock::now();
  // Left alone, asserting this takes seconds, and the check after it far
  // longer.
  EXPECT_EQ(assert_and_check(solver, {squared(*ctx, 14) > 5}, start + milliseconds(100)), z3::unknown);
  EXPECT_LT(SolverClock::now() - start, std::chrono::seconds(3));
  // Nothing of the interrupt is left for the next question.
  z3::solver next = make_solver(*ctx);
  EXPECT_EQ(assert_and_check(next, {ctx->int_const("x") > 5, ctx->int_const("x") < 3}, far_deadline()), z3::unsat);
}

TEST(Watchdog, AWatchIsEndedOnce) {
  auto ctx = make_solver_context();
  WatchdogGuard guard(*ctx, SolverClock::now() + milliseconds(500));
  guard.disarm();
  EXPECT_THROW(guard.disarm(), vesk::Panic);
}

TEST_F(KeptSolver, TheKeptSolverAnswersAfterAnUndecidedQuestion) {
  FactList slow;
  slow.push_back(hard(*ctx_));
  solver_.sync(slow);
  WatchdogGuard watchdog(*ctx_, SolverClock::now() + milliseconds(100));
  EXPECT_EQ(solver_.check(ctx_->bool_val(true)).result, z3::unknown);
  watchdog.disarm();
  FactList path;
  path.push_back(atom(1));
  EXPECT_TRUE(holds(path, 1));
  EXPECT_FALSE(holds(path, 2));
  slow.push_back(atom(3));
  solver_.sync(slow);
  EXPECT_EQ(solver_.check(ctx_->bool_val(false)).result, z3::unsat);
}

}  // namespace
}  // namespace vesk::verify
