// A virtual clock that also runs timers: a sleep (or Advance) moves time and then runs every
// timer that has come due, on the sleeping thread, as a timer thread would have meanwhile. So a
// bulk read that hangs for 7 s on this clock meets its 5 s watchdog without real waiting.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "flasher/usb/timer_service.h"
#include "testing/fake_services.h"

namespace testing_support {

class VirtualTimerClock : public VirtualClock, public ostrel::TimerService {
 public:
  void SleepFor(std::chrono::milliseconds duration) override {
    VirtualClock::SleepFor(duration);
    RunDue();
  }
  void AdvanceAndRun(std::chrono::milliseconds duration) {
    Advance(duration);
    RunDue();
  }

  TimerId Start(std::chrono::milliseconds delay, std::function<void()> on_expiry) override {
    std::lock_guard lock(timer_mutex_);
    TimerId id = next_id_++;
    timers_[id] = {Now() + delay, std::move(on_expiry)};
    ++started_;
    return id;
  }
  void Cancel(TimerId id) override {
    std::lock_guard lock(timer_mutex_);
    timers_.erase(id);
  }

  size_t pending() const {
    std::lock_guard lock(timer_mutex_);
    return timers_.size();
  }
  int started() const {
    std::lock_guard lock(timer_mutex_);
    return started_;
  }

  // Runs due timers in deadline order.
  void RunDue() {
    for (;;) {
      std::function<void()> expiry;
      {
        std::lock_guard lock(timer_mutex_);
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
          if (it->second.deadline <= Now() &&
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

 private:
  struct Timer {
    std::chrono::steady_clock::time_point deadline;
    std::function<void()> on_expiry;
  };
  mutable std::mutex timer_mutex_;
  std::map<TimerId, Timer> timers_;
  TimerId next_id_ = 1;
  int started_ = 0;
};

}  // namespace testing_support
