#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <z3++.h>

namespace vesk::verify {

using SolverClock = std::chrono::steady_clock;

// Arms the process's watchdog for one check on `ctx`: one thread per
// process, idle while nothing is armed, interrupts the context when the check
// is still running at `deadline` (and again every 10 ms until disarmed).
// Disarming waits for an interrupt in flight and clears one that landed
// after the check ended, so nothing stays pending on the context; the guard
// disarms when it goes out of scope if `disarm` was not called.
class WatchdogGuard {
 public:
  WatchdogGuard(z3::context& ctx, SolverClock::time_point deadline);
  ~WatchdogGuard();
  WatchdogGuard(const WatchdogGuard&) = delete;
  WatchdogGuard& operator=(const WatchdogGuard&) = delete;

  // Ends the watch; whether an interrupt was delivered under it. May throw
  // what Z3 throws while clearing an interrupt.
  bool disarm();
  bool armed() const { return armed_; }

 private:
  z3::context& ctx_;
  std::uint64_t ticket_;
  bool armed_ = true;
};

// Checks the solver under a deadline without a timer of its own; a check
// still running at `deadline` is interrupted and the answer is z3::unknown.
z3::check_result check_until(z3::solver& solver, SolverClock::time_point deadline);

// Asserts `facts` into the solver, then checks it, all under `deadline`.
// Z3 does work of its own while a fact is asserted (it simplifies it first),
// and an interrupted assertion throws: a late assertion, like a late check,
// gives z3::unknown, and the solver is then of no further use.
z3::check_result assert_and_check(z3::solver& solver, const std::vector<z3::expr>& facts,
                                  SolverClock::time_point deadline);

}  // namespace vesk::verify
