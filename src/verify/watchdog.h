#pragma once

#include <chrono>

#include <z3++.h>

namespace vesk::verify {

using SolverClock = std::chrono::steady_clock;

// Checks the solver under a deadline without a timer of its own: one thread
// per process, idle while no check runs, interrupts the solver's context when
// the check is still running at `deadline`, and the answer is then
// z3::unknown. The interrupt reaches this check only: when the call returns,
// nothing is pending on the context.
z3::check_result check_until(z3::solver& solver, SolverClock::time_point deadline);

// For tests: a pause after each check before it is disarmed, which widens
// the moment in which an interrupt can land after the check has ended.
void set_disarm_delay(std::chrono::microseconds delay);

}  // namespace vesk::verify
