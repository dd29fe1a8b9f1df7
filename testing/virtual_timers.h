// A virtual clock that also runs timers: a sleep (or Advance) moves time and then runs every
// timer that has come due, on the sleeping thread, as a timer thread would have meanwhile. So a
// bulk read that hangs for 7 s on this clock meets its 5 s watchdog without real waiting.
#pragma once

#include <chrono>
#include <functional>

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
    return timers_.Start(Now() + delay, std::move(on_expiry));
  }
  void Cancel(TimerId id) override { timers_.Cancel(id); }

  size_t pending() const { return timers_.pending(); }
  int started() const { return timers_.started(); }

  // Runs due timers in deadline order.
  void RunDue() {
    timers_.RunDue([this] { return Now(); });
  }

 private:
  ostrel::DueTimers timers_;
};

}  // namespace testing_support
