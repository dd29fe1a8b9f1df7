/*
 * Runs timers on one worker thread that sleeps on a condition variable until the earliest
 * deadline. Start and Cancel edit the shared map under the mutex, and Start wakes the worker so it
 * re-scans.
 */
#include "flasher/usb/timer_service.h"

namespace ostrel {

// thread_ is the last member, so the mutex, map and flag are constructed before Run starts using
// them.
ThreadTimerService::ThreadTimerService() : thread_([this] { Run(); }) {}

ThreadTimerService::~ThreadTimerService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Clearing under the lock means the worker fires no pending timer; join then waits only for an
    // expiry that is already running.
    pending_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

TimerService::TimerId ThreadTimerService::Start(std::chrono::milliseconds delay,
                                                std::function<void()> on_expiry) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    pending_[id] = {std::chrono::steady_clock::now() + delay, std::move(on_expiry)};
  }
  wake_.notify_all();
  return id;
}

void ThreadTimerService::Cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  pending_.erase(id);
}

void ThreadTimerService::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->second.deadline < next->second.deadline) next = it;
    }
    if (std::chrono::steady_clock::now() < next->second.deadline) {
      wake_.wait_until(lock, next->second.deadline);
      continue;  // the set may have changed meanwhile
    }
    // The expiry is moved out and erased before unlocking, so a later Cancel of this id finds
    // nothing; running it unlocked lets it Start or Cancel timers itself.
    std::function<void()> on_expiry = std::move(next->second.on_expiry);
    pending_.erase(next);
    lock.unlock();
    on_expiry();
    lock.lock();
  }
}

}  // namespace ostrel
