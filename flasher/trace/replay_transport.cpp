/*
 * Plays a recorded trace back as a USB transport. Each request the flasher sends is matched
 * against the next transfer in the trace, and the recorded status, moved count and read bytes are
 * returned. Finds and successful opens between transfers are consumed as they come. Service()
 * hands a recorded arrival to watchers once the clock passes its time. The first request that does
 * not match ends the replay: difference_ keeps its description, and every later transfer, find and
 * open fails. mutex_ guards the playback position. The listeners have their own recursive mutex
 * and are shared with subscriptions through a shared_ptr.
 */
#include "flasher/trace/replay_transport.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace ostrel::trace {

namespace {

// The only device path FindCamera hands out and OpenPipe accepts.
constexpr char kReplayPath[] = "replay";

bool IsTransfer(const TraceEvent& e) {
  return e.kind == EventKind::kControl || e.kind == EventKind::kBulk;
}

// Whether `sent` is the request the trace holds in `recorded`.
bool SameRequest(const TraceEvent& recorded, const TraceEvent& sent) {
  // Kind, direction and length must all agree before anything else is compared.
  if (recorded.kind != sent.kind || recorded.direction != sent.direction ||
      recorded.length != sent.length) {
    return false;
  }
  if (sent.kind == EventKind::kControl) {
    if (recorded.request != sent.request || recorded.value != sent.value ||
        recorded.index != sent.index) {
      return false;
    }
  } else if (recorded.pipe != sent.pipe) {
    return false;
  }
  // Reads match on their shape alone, because their bytes come from the trace, not from the
  // flasher.
  if (sent.direction != TransferDirection::kHostToCamera) return true;
  if (recorded.partial) {
    // Only the captured start of the bytes is known.
    const std::vector<uint8_t> none;
    const auto& known = recorded.data ? *recorded.data : none;
    // For example, 16 captured bytes match a 64-byte send whose first 16 bytes equal them.
    return sent.data && sent.data->size() >= known.size() &&
           std::equal(known.begin(), known.end(), sent.data->begin());
  }
  // Fully recorded writes are compared by their SHA-256 digests rather than byte by byte.
  return recorded.sha256 == sent.sha256;
}

}  // namespace

struct ReplayTransport::Listeners {
  // Recursive because Service() holds it while running callbacks, and a callback may subscribe or
  // end a subscription, which locks it again on the same thread.
  std::recursive_mutex mutex;
  std::map<int, std::function<void()>> callbacks;
  int next_id = 0;
};

class ReplayTransport::Subscription : public ArrivalSubscription {
 public:
  Subscription(std::shared_ptr<Listeners> listeners, int id)
      : listeners_(std::move(listeners)), id_(id) {}
  // The shared_ptr keeps Listeners alive even if the ReplayTransport is destroyed first.
  ~Subscription() override {
    std::lock_guard lock(listeners_->mutex);
    listeners_->callbacks.erase(id_);
  }

 private:
  std::shared_ptr<Listeners> listeners_;
  int id_;
};

class ReplayTransport::Pipe : public CameraPipe {
 public:
  Pipe(ReplayTransport& owner, PipeName name) : owner_(owner), name_(name) {}

  TransferResult Control(TransferDirection direction, uint8_t request, uint16_t value,
                         uint16_t index, std::span<uint8_t> data) override {
    TraceEvent sent;
    sent.kind = EventKind::kControl;
    sent.direction = direction;
    sent.request = request;
    sent.value = value;
    sent.index = index;
    sent.length = static_cast<uint32_t>(data.size());
    // Fill copies and hashes only outgoing data; for a camera-to-host request, Answer fills the
    // span.
    Fill(sent, data);
    return owner_.Answer(sent, data);
  }
  TransferResult Write(std::span<const uint8_t> data) override {
    TraceEvent sent = Bulk(TransferDirection::kHostToCamera, data.size());
    Fill(sent, data);
    // A write takes no reply bytes, so an empty span is passed.
    return owner_.Answer(sent, {});
  }
  TransferResult Read(std::span<uint8_t> data) override {
    return owner_.Answer(Bulk(TransferDirection::kCameraToHost, data.size()), data);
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
  static void Fill(TraceEvent& sent, std::span<const uint8_t> data) {
    if (sent.direction != TransferDirection::kHostToCamera) return;
    sent.data.emplace(data.begin(), data.end());
    if (!data.empty()) sent.sha256 = Sha256Of(*sent.data);
  }

  ReplayTransport& owner_;
  PipeName name_;
};

ReplayTransport::ReplayTransport(Trace trace, platform::Clock& clock)
    : trace_(std::move(trace)),
      clock_(clock),
      start_(clock.Now()),
      // A trace without events (one that did not read) plays no camera at all.
      present_(!trace_.events.empty()),
      listeners_(std::make_shared<Listeners>()) {}

ReplayTransport::~ReplayTransport() {
  {
    std::lock_guard lock(service_mutex_);
    // The stop flag is set under the service mutex, so the thread's wait predicate cannot miss it
    // between its check and its sleep.
    service_stop_ = true;
  }
  service_wake_.notify_all();
  // Joins only if StartServiceThread() started a thread.
  if (service_thread_.joinable()) service_thread_.join();
}

std::chrono::milliseconds ReplayTransport::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - start_);
}

// Consumes finds, taking their presence, and successful opens; it stops at a transfer, an arrival
// or a failed open.
void ReplayTransport::SkipPassive() {
  while (next_ < trace_.events.size()) {
    const TraceEvent& e = trace_.events[next_];
    if (e.kind == EventKind::kFind) {
      present_ = e.found;
    } else if (!(e.kind == EventKind::kOpen && e.opened)) {
      return;
    }
    ++next_;
  }
}

void ReplayTransport::Mismatch(const TraceEvent* recorded, const std::string& sent) {
  // Only the first difference is kept; later calls never replace it.
  if (difference_) return;
  std::string text;
  if (recorded) {
    text = "step " + std::to_string(recorded->step) + " (at " + std::to_string(recorded->t_ms) +
           " ms): the trace holds " + Describe(*recorded) + "; the flasher " + sent;
  } else {
    // With no recorded event, the flasher sent past the end of the trace; the text names the last
    // step, or 0 for an empty trace.
    text = "after step " + std::to_string(trace_.events.empty() ? 0 : trace_.events.back().step) +
           ", the end of the trace: the flasher " + sent;
  }
  difference_ = std::move(text);
}

std::optional<std::string> ReplayTransport::FindCamera() {
  std::lock_guard lock(mutex_);
  if (difference_) return std::nullopt;
  // At most one recorded find is consumed per call, so repeated looks step through the recorded
  // found and not-found results one at a time.
  if (next_ < trace_.events.size() && trace_.events[next_].kind == EventKind::kFind) {
    present_ = trace_.events[next_++].found;
  }
  if (!present_) return std::nullopt;
  return std::string(kReplayPath);
}

std::unique_ptr<CameraPipe> ReplayTransport::OpenPipe(const std::string& device_path,
                                                      PipeName pipe) {
  std::lock_guard lock(mutex_);
  if (difference_ || device_path != kReplayPath) return nullptr;
  // Every pending find is consumed here, so the open that follows them is the one compared.
  while (next_ < trace_.events.size() && trace_.events[next_].kind == EventKind::kFind) {
    present_ = trace_.events[next_++].found;
  }
  if (next_ < trace_.events.size() && trace_.events[next_].kind == EventKind::kOpen) {
    const TraceEvent& recorded = trace_.events[next_];
    // Opening another pipe than the recorded one is a difference; the same pipe with opened false
    // returns nullptr, as recorded.
    if (recorded.pipe != pipe) {
      Mismatch(&recorded, std::string("opened ") + PipeText(pipe));
      return nullptr;
    }
    ++next_;
    if (!recorded.opened) return nullptr;
    return std::make_unique<Pipe>(*this, pipe);
  }
  // A trace without opens (converted from a capture) opens whatever is present.
  if (!present_) return nullptr;
  return std::make_unique<Pipe>(*this, pipe);
}

TransferResult ReplayTransport::Answer(const TraceEvent& sent, std::span<uint8_t> reply) {
  std::lock_guard lock(mutex_);
  // After a difference, every transfer fails with nothing moved.
  if (difference_) return {TransferStatus::kFailed, 0};
  SkipPassive();
  if (next_ >= trace_.events.size()) {
    Mismatch(nullptr, "sent " + Describe(sent));
    return {TransferStatus::kFailed, 0};
  }
  const TraceEvent& recorded = trace_.events[next_];
  if (!SameRequest(recorded, sent)) {
    Mismatch(&recorded, "sent " + Describe(sent));
    return {TransferStatus::kFailed, 0};
  }
  ++next_;
  if (sent.direction == TransferDirection::kCameraToHost && recorded.data) {
    // Bytes a capture did not keep read as zeros.
    std::fill(reply.begin(), reply.begin() + std::min<size_t>(reply.size(), recorded.moved), 0);
    const size_t n = std::min<size_t>(
        {recorded.data->size(), reply.size(), static_cast<size_t>(recorded.moved)});
    if (n) std::memcpy(reply.data(), recorded.data->data(), n);
  }
  // The status and moved count come from the trace, even when the reply span is shorter than the
  // moved count.
  return {recorded.status, static_cast<size_t>(recorded.moved)};
}

std::unique_ptr<ArrivalSubscription> ReplayTransport::WatchArrivals(
    std::function<void()> on_arrival) {
  std::lock_guard lock(listeners_->mutex);
  // Ids only grow, so an ended subscription's id is never handed out again.
  const int id = listeners_->next_id++;
  listeners_->callbacks[id] = std::move(on_arrival);
  return std::make_unique<Subscription>(listeners_, id);
}

void ReplayTransport::Service() {
  // A notice nobody waits for would be lost; it stays due until someone watches. The two locks
  // are never held together: a watcher's callback may look for the camera.
  {
    std::lock_guard watch(listeners_->mutex);
    if (listeners_->callbacks.empty()) return;
  }
  {
    std::lock_guard lock(mutex_);
    if (difference_) return;
    SkipPassive();
    if (next_ >= trace_.events.size() || trace_.events[next_].kind != EventKind::kArrival ||
        trace_.events[next_].t_ms > Elapsed().count()) {
      return;
    }
    ++next_;
    // Marks the camera present, so the next FindCamera() finds it even without a recorded find.
    present_ = true;
  }
  std::lock_guard lock(listeners_->mutex);
  // Copied: a callback may end its own subscription.
  auto callbacks = listeners_->callbacks;
  for (auto& [id, callback] : callbacks) {
    // Skips callbacks whose subscription ended while this loop was running.
    if (listeners_->callbacks.count(id)) callback();
  }
}

void ReplayTransport::StartServiceThread(std::chrono::milliseconds period) {
  service_thread_ = std::thread([this, period] {
    std::unique_lock lock(service_mutex_);
    // Each period without a stop, Service() runs with the service lock released, so the destructor
    // can set the stop flag in the meantime.
    while (!service_wake_.wait_for(lock, period, [this] { return service_stop_; })) {
      lock.unlock();
      Service();
      lock.lock();
    }
  });
}

std::optional<std::string> ReplayTransport::difference() const {
  std::lock_guard lock(mutex_);
  return difference_;
}

std::optional<std::string> ReplayTransport::Incomplete() const {
  std::lock_guard lock(mutex_);
  if (difference_) return difference_;
  // Only transfers and arrivals count as left over; finds and opens at the end of the trace do
  // not.
  for (size_t i = next_; i < trace_.events.size(); ++i) {
    const TraceEvent& e = trace_.events[i];
    if (IsTransfer(e) || e.kind == EventKind::kArrival) {
      return "step " + std::to_string(e.step) + " (at " + std::to_string(e.t_ms) +
             " ms): the trace holds " + Describe(e) + "; the flasher stopped before it";
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::trace
