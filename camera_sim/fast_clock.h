// The clock of a demonstration run on the simulated camera: a sleep moves the clock's own time
// forward at once and runs every timer that has come due, on the sleeping thread. A burn's
// pauses and done-flag polls (minutes on a real camera) then take no real time, while their
// order and count stay exactly those of a real run. Local time is the system's.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "common/platform/services.h"
#include "flasher/usb/timer_service.h"

namespace ostrel {

class FastClock : public platform::Clock, public TimerService {
 public:
  std::chrono::steady_clock::time_point Now() const override;
  void SleepFor(std::chrono::milliseconds duration) override;
  platform::LocalTime LocalNow() const override;

  TimerId Start(std::chrono::milliseconds delay, std::function<void()> on_expiry) override;
  void Cancel(TimerId id) override;

  // Time slept so far: what the run would have waited on a real camera.
  std::chrono::milliseconds slept() const;

 private:
  void RunDue();

  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{};
  std::chrono::milliseconds slept_{0};
  DueTimers timers_;
};

}  // namespace ostrel
