// A count that other threads raise and a test waits for: the wait ends as soon as the count is
// reached, never after a fixed sleep, and has a bound so that a fault fails the test instead of
// hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testing_support {

class EventCounter {
 public:
  void Increment() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // True once the count is at least `want`; false when the bound passed first.
  bool WaitFor(int want, std::chrono::milliseconds bound = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return count_ >= want; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace testing_support
