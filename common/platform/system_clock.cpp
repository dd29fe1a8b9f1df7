/*
 * Supplies the clock service: a monotonic time point for measuring intervals, a blocking sleep,
 * and the local wall-clock time split into calendar fields.
 */
#include <ctime>
#include <thread>

#include "common/platform/services.h"

namespace platform {

std::chrono::steady_clock::time_point SystemClock::Now() const {
  return std::chrono::steady_clock::now();
}

void SystemClock::SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

LocalTime SystemClock::LocalNow() const {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  // Both calls fill the caller's tm rather than a shared static one; their argument orders differ
  // between the two platforms.
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 0 comes out as month 1.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace platform
