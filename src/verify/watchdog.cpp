#include "verify/watchdog.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk::verify {

namespace {

using Clock = SolverClock;

// Z3 drops an interrupt that arrives just before a check begins, so an
// overdue check is interrupted again at this pace until it returns.
constexpr auto kRepeat = std::chrono::milliseconds(10);

std::atomic<std::int64_t> g_disarm_delay_us{0};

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

z3::check_result check_until(z3::solver& solver, SolverClock::time_point deadline) {
  Watchdog& watchdog = Watchdog::instance();
  z3::context& ctx = solver.ctx();
  std::uint64_t ticket = watchdog.arm(ctx, deadline);
  z3::check_result result;
  try {
    result = solver.check();
    if (auto delay = g_disarm_delay_us.load(); delay > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
    }
  } catch (...) {
    if (watchdog.disarm(ticket)) clear_pending_interrupt(ctx);
    throw;
  }
  if (watchdog.disarm(ticket)) clear_pending_interrupt(ctx);
  return result;
}

void set_disarm_delay(std::chrono::microseconds delay) { g_disarm_delay_us = delay.count(); }

}  // namespace vesk::verify
