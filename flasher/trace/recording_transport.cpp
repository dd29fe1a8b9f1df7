/*
 * Records a trace of the USB traffic while passing every call to a wrapped transport. Finds, opens
 * and arrivals become events. Each opened pipe is wrapped in Pipe, which records every control and
 * bulk transfer with its bytes. Record() stamps each event with the milliseconds since
 * construction and hands it to the writer as each call returns. The mutex guards only last_found_,
 * which keeps repeated identical finds out of the trace.
 */
#include "flasher/trace/recording_transport.h"

#include <algorithm>

namespace ostrel::trace {

class RecordingTransport::Pipe : public CameraPipe {
 public:
  Pipe(RecordingTransport& owner, std::unique_ptr<CameraPipe> inner, PipeName name)
      : owner_(owner), inner_(std::move(inner)), name_(name) {}

  TransferResult Control(TransferDirection direction, uint8_t request, uint16_t value,
                         uint16_t index, std::span<uint8_t> data) override {
    TraceEvent e;
    e.kind = EventKind::kControl;
    e.direction = direction;
    e.request = request;
    e.value = value;
    e.index = index;
    e.length = static_cast<uint32_t>(data.size());
    // Outgoing bytes are captured before the call, so the trace holds what was handed to the
    // camera.
    if (direction == TransferDirection::kHostToCamera) e.data.emplace(data.begin(), data.end());
    const TransferResult result = inner_->Control(direction, request, value, index, data);
    Finish(e, result);
    if (direction == TransferDirection::kCameraToHost) {
      // Only the bytes actually moved are kept: a 64-byte read that moved 18 records 18 bytes.
      e.data.emplace(data.begin(), data.begin() + static_cast<ptrdiff_t>(e.moved));
    }
    owner_.Record(std::move(e));
    return result;
  }

  TransferResult Write(std::span<const uint8_t> data) override {
    TraceEvent e = Bulk(TransferDirection::kHostToCamera, data.size());
    e.data.emplace(data.begin(), data.end());
    const TransferResult result = inner_->Write(data);
    Finish(e, result);
    owner_.Record(std::move(e));
    return result;
  }

  TransferResult Read(std::span<uint8_t> data) override {
    TraceEvent e = Bulk(TransferDirection::kCameraToHost, data.size());
    const TransferResult result = inner_->Read(data);
    Finish(e, result);
    // As for control reads, only the moved bytes are recorded, after the call has filled the
    // buffer.
    e.data.emplace(data.begin(), data.begin() + static_cast<ptrdiff_t>(e.moved));
    owner_.Record(std::move(e));
    return result;
  }

 private:
  TraceEvent Bulk(TransferDirection direction, size_t length) const {
    TraceEvent e;
    e.kind = EventKind::kBulk;
    e.pipe = name_;
    e.direction = direction;
    e.length = static_cast<uint32_t>(length);
    return e;
  }
  static void Finish(TraceEvent& e, const TransferResult& result) {
    e.status = result.status;
    // A transport never moves more than asked; a trace must not say otherwise.
    e.moved = std::min<uint64_t>(result.moved, e.length);
  }

  RecordingTransport& owner_;
  std::unique_ptr<CameraPipe> inner_;
  PipeName name_;
};

RecordingTransport::RecordingTransport(UsbTransport& inner, TraceWriter& writer,
                                       platform::Clock& clock)
    : inner_(inner), writer_(writer), clock_(clock), start_(clock.Now()) {
  // The problems the wrapped transport finds are this transport's to tell.
  inner_.SetProblemSink([this](const std::string& text) { ReportProblem(text); });
}

// inner_ and writer_ can bind to the owned objects because owned_inner_ and owned_writer_ are
// declared, and so initialized, before them.
RecordingTransport::RecordingTransport(std::unique_ptr<UsbTransport> inner,
                                       std::unique_ptr<TraceWriter> writer, platform::Clock& clock)
    : owned_inner_(std::move(inner)),
      owned_writer_(std::move(writer)),
      inner_(*owned_inner_),
      writer_(*owned_writer_),
      clock_(clock),
      start_(clock.Now()) {
  inner_.SetProblemSink([this](const std::string& text) { ReportProblem(text); });
}

// Clears the sink so the wrapped transport no longer calls back into this destroyed object.
RecordingTransport::~RecordingTransport() { inner_.SetProblemSink(nullptr); }

void RecordingTransport::Record(TraceEvent event) {
  // The time is taken when the transfer returns, not when it was started.
  event.t_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - start_).count();
  writer_.Write(std::move(event));
}

std::optional<std::string> RecordingTransport::FindCamera() {
  auto found = inner_.FindCamera();
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // last_found_ starts empty, so the first find always counts as a change; after that, only a
    // flip between found and not found writes a kFind event.
    changed = last_found_ != found.has_value();
    last_found_ = found.has_value();
  }
  if (changed) {
    TraceEvent e;
    e.kind = EventKind::kFind;
    e.found = found.has_value();
    Record(std::move(e));
  }
  return found;
}

std::unique_ptr<CameraPipe> RecordingTransport::OpenPipe(const std::string& device_path,
                                                         PipeName pipe) {
  auto inner = inner_.OpenPipe(device_path, pipe);
  TraceEvent e;
  e.kind = EventKind::kOpen;
  e.pipe = pipe;
  // A failed open is recorded too, with opened false, and returns nullptr just as the wrapped
  // transport did.
  e.opened = inner != nullptr;
  Record(std::move(e));
  if (!inner) return nullptr;
  return std::make_unique<Pipe>(*this, std::move(inner), pipe);
}

std::unique_ptr<ArrivalSubscription> RecordingTransport::WatchArrivals(
    std::function<void()> on_arrival) {
  return inner_.WatchArrivals([this, on_arrival = std::move(on_arrival)] {
    TraceEvent e;
    e.kind = EventKind::kArrival;
    // The arrival is recorded before on_arrival runs, so it comes ahead of any events the callback
    // causes.
    Record(std::move(e));
    // The camera is back: the next look for it is worth a line again.
    {
      std::lock_guard lock(mutex_);
      last_found_.reset();
    }
    on_arrival();
  });
}

}  // namespace ostrel::trace
