/*
 * Exercises the threaded timer service in real time, waiting on promises with a ten-second bound
 * for expiries that run on the worker thread.
 */
#include "flasher/usb/timer_service.h"

#include <gtest/gtest.h>

#include <future>

namespace ostrel {
namespace {

TEST(ThreadTimerServiceTest, DueTimersRunOnTheServiceThreadInDeadlineOrder) {
  ThreadTimerService timers;
  std::promise<std::vector<int>> done;
  std::vector<int> order;
  std::thread::id caller = std::this_thread::get_id(), runner;
  timers.Start(std::chrono::hours(1), [&] { order.push_back(-1); });  // never due here
  timers.Start(std::chrono::milliseconds(0), [&] {
    runner = std::this_thread::get_id();
    order.push_back(1);
  });
  // Both zero-delay timers are due at once; this one's deadline was computed later, so it runs
  // second and hands the recorded order back through the promise.
  timers.Start(std::chrono::milliseconds(0), [&] {
    order.push_back(2);
    done.set_value(order);
  });
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), (std::vector<int>{1, 2}));
  EXPECT_NE(runner, caller);
}

TEST(ThreadTimerServiceTest, ACancelledTimerNeverRuns) {
  std::atomic<int> runs{0};
  std::promise<void> later_ran;
  {
    ThreadTimerService timers;
    auto id = timers.Start(std::chrono::milliseconds(0), [&] { ++runs; });
    timers.Cancel(id);  // may come after it ran; then `runs` is 1, which the next line allows
    const int before = runs;
    auto late = timers.Start(std::chrono::hours(1), [&] { ++runs; });
    timers.Cancel(late);
    // This serves as a marker: the worker picks the earliest deadline first, so once this fires,
    // the cancelled zero-delay timer would already have run had it not been cancelled.
    timers.Start(std::chrono::milliseconds(0), [&] { later_ran.set_value(); });
    ASSERT_EQ(later_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(runs, before);
    timers.Start(std::chrono::hours(1), [&] { ++runs; });
  }  // destruction drops the pending hour-long timer at once
  // The bound of 1 admits only the zero-delay timer that may have run before its Cancel; no
  // hour-long timer may count.
  EXPECT_LE(runs, 1);
}

}  // namespace
}  // namespace ostrel
