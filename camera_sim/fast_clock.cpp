/*
 * A virtual clock that also serves timers: SleepFor advances its time at once and then runs every
 * due timer on the caller's thread, and Start schedules relative to the virtual now. mutex_ guards
 * now_ and slept_ and is released before RunDue, so a timer callback can call Now() without
 * deadlocking.
 */
#include "camera_sim/fast_clock.h"

namespace ostrel {

std::chrono::steady_clock::time_point FastClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void FastClock::SleepFor(std::chrono::milliseconds duration) {
  {
    std::lock_guard lock(mutex_);
    // A zero or negative sleep moves nothing but still runs timers that are already due.
    if (duration.count() > 0) {
      now_ += duration;
      slept_ += duration;
    }
  }
  RunDue();
}

platform::LocalTime FastClock::LocalNow() const { return platform::SystemClock().LocalNow(); }

TimerService::TimerId FastClock::Start(std::chrono::milliseconds delay,
                                       std::function<void()> on_expiry) {
  return timers_.Start(Now() + delay, std::move(on_expiry));
}

void FastClock::Cancel(TimerId id) { timers_.Cancel(id); }

std::chrono::milliseconds FastClock::slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

void FastClock::RunDue() {
  timers_.RunDue([this] { return Now(); });
}

}  // namespace ostrel
