// A transport that records: it passes every operation to the transport it wraps and writes what
// went to the camera and what came back into a trace, as it happens.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "common/platform/services.h"
#include "flasher/trace/trace_file.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel::trace {

class RecordingTransport : public UsbTransport {
 public:
  // `inner` and `writer` (already open) must outlive this; times are taken from `clock` since
  // the construction.
  RecordingTransport(UsbTransport& inner, TraceWriter& writer, platform::Clock& clock);
  // The same, owning the transport it wraps and the writer.
  RecordingTransport(std::unique_ptr<UsbTransport> inner, std::unique_ptr<TraceWriter> writer,
                     platform::Clock& clock);
  ~RecordingTransport() override;
  TraceWriter& writer() { return writer_; }

  std::optional<std::string> FindCamera() override;
  std::unique_ptr<CameraPipe> OpenPipe(const std::string& device_path, PipeName pipe) override;
  std::unique_ptr<ArrivalSubscription> WatchArrivals(std::function<void()> on_arrival) override;

 private:
  class Pipe;
  void Record(TraceEvent event);

  std::unique_ptr<UsbTransport> owned_inner_;
  std::unique_ptr<TraceWriter> owned_writer_;
  UsbTransport& inner_;
  TraceWriter& writer_;
  platform::Clock& clock_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::optional<bool> last_found_;
};

}  // namespace ostrel::trace
