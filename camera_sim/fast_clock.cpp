#include "camera_sim/fast_clock.h"

namespace ostrel {

std::chrono::steady_clock::time_point FastClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void FastClock::SleepFor(std::chrono::milliseconds duration) {
  {
    std::lock_guard lock(mutex_);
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
  std::lock_guard lock(mutex_);
  const TimerId id = next_id_++;
  timers_[id] = {now_ + delay, std::move(on_expiry)};
  return id;
}

void FastClock::Cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

std::chrono::milliseconds FastClock::slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

// Due timers run in deadline order, outside the lock: an expiry may start or cancel timers.
void FastClock::RunDue() {
  for (;;) {
    std::function<void()> expiry;
    {
      std::lock_guard lock(mutex_);
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.deadline <= now_ &&
            (due == timers_.end() || it->second.deadline < due->second.deadline)) {
          due = it;
        }
      }
      if (due == timers_.end()) return;
      expiry = std::move(due->second.on_expiry);
      timers_.erase(due);
    }
    expiry();
  }
}

}  // namespace ostrel
