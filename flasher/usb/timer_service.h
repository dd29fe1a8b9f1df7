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
