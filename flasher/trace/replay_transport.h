// A transport that plays a trace back as the camera: each request must be the next one the
// trace holds (request, value, index, length and the bytes sent; bulk data by its SHA-256) and
// gets the recorded answer. The first request that differs ends the conversation: from then on
// every transfer fails and the camera is not found, and difference() says what the trace held,
// what was sent and at which step. Arrival notices come when the flasher watches for them and
// the clock has reached their recorded time; Service() (or the service thread) delivers them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/platform/services.h"
#include "flasher/trace/trace_file.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel::trace {

class ReplayTransport : public UsbTransport {
 public:
  ReplayTransport(Trace trace, platform::Clock& clock);
  ~ReplayTransport() override;

  std::optional<std::string> FindCamera() override;
  std::unique_ptr<CameraPipe> OpenPipe(const std::string& device_path, PipeName pipe) override;
  std::unique_ptr<ArrivalSubscription> WatchArrivals(std::function<void()> on_arrival) override;

  // Delivers an arrival notice that has come due.
  void Service();
  void StartServiceThread(std::chrono::milliseconds period);

  // The first difference between the trace and what the flasher did, if any.
  std::optional<std::string> difference() const;
  // Why the replay is not complete: a difference, or the transfers of the trace the flasher
  // never asked for. nullopt when the flasher followed the trace to its last transfer.
  std::optional<std::string> Incomplete() const;
  const Trace& trace() const { return trace_; }

 private:
  struct Listeners;
  class Pipe;
  class Subscription;

  // Skips what needs no request (found, opened) up to the next event that does.
  void SkipPassive();
  TransferResult Answer(const TraceEvent& sent, std::span<uint8_t> reply);
  void Mismatch(const TraceEvent* recorded, const std::string& sent);
  std::chrono::milliseconds Elapsed() const;

  Trace trace_;
  platform::Clock& clock_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  size_t next_ = 0;
  bool present_ = false;
  std::optional<std::string> difference_;
  std::shared_ptr<Listeners> listeners_;

  std::mutex service_mutex_;
  std::condition_variable service_wake_;
  bool service_stop_ = false;
  std::thread service_thread_;
};

}  // namespace ostrel::trace
