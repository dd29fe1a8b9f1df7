// Single-expiry timers whose expiry runs on a thread of the service, as the bulk-read watchdog
// needs. The real one has its own thread; tests use timers driven by the virtual clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace ostrel {

class TimerService {
 public:
  using TimerId = uint64_t;
  virtual ~TimerService() = default;
  // Runs `on_expiry` once, `delay` from now, on the service's thread.
  virtual TimerId Start(std::chrono::milliseconds delay, std::function<void()> on_expiry) = 0;
  // After this returns the expiry does not start any more; one already running may finish.
  virtual void Cancel(TimerId id) = 0;
};

// Timers of a clock whose time moves only when told (the virtual clocks of the demo and the
// tests): RunDue runs every timer whose deadline has passed, in deadline order, on the calling
// thread and outside the lock, so an expiry may start or cancel timers.
class DueTimers {
 public:
  using TimerId = TimerService::TimerId;
  using TimePoint = std::chrono::steady_clock::time_point;

  TimerId Start(TimePoint deadline, std::function<void()> on_expiry) {
    std::lock_guard lock(mutex_);
    const TimerId id = next_id_++;
    timers_[id] = {deadline, std::move(on_expiry)};
    ++started_;
    return id;
  }
  void Cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
  }
  void RunDue(const std::function<TimePoint()>& now) {
    for (;;) {
      std::function<void()> expiry;
      {
        std::lock_guard lock(mutex_);
        const TimePoint at = now();
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
          if (it->second.deadline <= at &&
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
  size_t pending() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
  }
  int started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  struct Timer {
    TimePoint deadline;
    std::function<void()> on_expiry;
  };
  mutable std::mutex mutex_;
  std::map<TimerId, Timer> timers_;
  TimerId next_id_ = 1;
  int started_ = 0;
};

// One worker thread sleeping until the next deadline on the steady clock.
class ThreadTimerService : public TimerService {
 public:
  ThreadTimerService();
  ~ThreadTimerService() override;  // waits for a running expiry, drops pending ones
  TimerId Start(std::chrono::milliseconds delay, std::function<void()> on_expiry) override;
  void Cancel(TimerId id) override;

 private:
  struct Pending {
    std::chrono::steady_clock::time_point deadline;
    std::function<void()> on_expiry;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<TimerId, Pending> pending_;
  TimerId next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ostrel
