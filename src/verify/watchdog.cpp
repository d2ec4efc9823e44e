#include "verify/watchdog.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/panic.h"

namespace vesk::verify {

namespace {

using Clock = SolverClock;

// Z3 drops an interrupt that arrives just before a check begins, so an
// overdue check is interrupted again at this pace until it returns.
constexpr auto kRepeat = std::chrono::milliseconds(10);

class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog watchdog;
    return watchdog;
  }

  std::uint64_t arm(z3::context& ctx, Clock::time_point deadline) {
    bool wake;
    std::uint64_t ticket;
    {
      std::lock_guard lock(mutex_);
      ticket = ++last_ticket_;
      armed_.push_back({ticket, &ctx, deadline, false});
      wake = deadline < wake_at_;
    }
    if (wake) changed_.notify_one();
    return ticket;
  }

  // Whether an interrupt was delivered under the ticket. None is delivered
  // after this returns.
  bool disarm(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(armed_.begin(), armed_.end(), [&](const Armed& a) { return a.ticket == ticket; });
    if (it == armed_.end()) vesk::panic("watchdog ticket");
    bool fired = it->fired;
    armed_.erase(it);
    return fired;
  }

  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  struct Armed {
    std::uint64_t ticket;
    z3::context* ctx;
    Clock::time_point due;
    bool fired;
  };

  Watchdog() : thread_([this] { run(); }) {}

  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_at_ = Clock::time_point::max();
      for (const Armed& a : armed_) wake_at_ = std::min(wake_at_, a.due);
      if (wake_at_ == Clock::time_point::max()) {
        changed_.wait(lock);
        continue;
      }
      Clock::time_point now = Clock::now();
      if (now < wake_at_) {
        changed_.wait_until(lock, wake_at_);
        continue;
      }
      for (Armed& a : armed_) {
        if (a.due > now) continue;
        // Under the lock: disarm waits for it, so no interrupt outlives the
        // check it was meant for.
        a.ctx->interrupt();
        a.fired = true;
        a.due = now + kRepeat;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Armed> armed_;
  std::uint64_t last_ticket_ = 0;
  Clock::time_point wake_at_ = Clock::time_point::max();
  bool stopping_ = false;
  std::thread thread_;  // last, so that it starts when everything it uses exists
};

// An interrupt that lands between the end of a check and the disarm stays
// pending on the context, and Z3 would then silently drop the next assertion
// (or refuse the next scope). Starting a check consumes it.
void clear_pending_interrupt(z3::context& ctx) { z3::solver(ctx, z3::solver::simple()).check(); }

}  // namespace

WatchdogGuard::WatchdogGuard(z3::context& ctx, SolverClock::time_point deadline)
    : ctx_(ctx), ticket_(Watchdog::instance().arm(ctx, deadline)) {}

WatchdogGuard::~WatchdogGuard() {
  if (!armed_) return;
  try {
    disarm();
  } catch (...) {
    // Unwinding already; the run that threw ends with its own error.
  }
}

bool WatchdogGuard::disarm() {
  armed_ = false;
  const bool fired = Watchdog::instance().disarm(ticket_);
  if (fired) clear_pending_interrupt(ctx_);
  return fired;
}

z3::check_result check_until(z3::solver& solver, SolverClock::time_point deadline) {
  return assert_and_check(solver, {}, deadline);
}

z3::check_result assert_and_check(z3::solver& solver, const std::vector<z3::expr>& facts,
                                  SolverClock::time_point deadline) {
  WatchdogGuard guard(solver.ctx(), deadline);
  z3::check_result result = z3::unknown;
  try {
    for (const z3::expr& fact : facts) solver.add(fact);
    result = solver.check();
  } catch (const z3::exception&) {
    // Cut short by the deadline; any other Z3 failure is passed on.
    if (!guard.disarm()) throw;
    return z3::unknown;
  }
  guard.disarm();
  return result;
}

}  // namespace vesk::verify
