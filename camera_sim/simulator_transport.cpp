/*
 * Simulates a USB bus over a list of SimulatedCameras. AddCamera appends a camera and routes its
 * arrival handler to the shared Listeners, which filter by accepted id and call each subscribed
 * callback. FindCamera and OpenPipe derive a path from a camera's index and attachment, and a Pipe
 * rechecks that attachment on every transfer. Listeners is held by shared_ptr so subscriptions can
 * outlive the transport, while camera handlers hold only a weak_ptr. mutex_ guards the camera
 * list, Listeners::mutex guards ids and callbacks, and the service thread runs Service until the
 * destructor stops it.
 */
#include "camera_sim/simulator_transport.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace ostrel {

// Deliveries hold `delivery`, which a dropped subscription waits for, so no callback starts
// after its subscription is gone. It is recursive so that a callback may drop its own.
struct SimulatorTransport::Listeners {
  std::recursive_mutex delivery;
  std::mutex mutex;
  uint64_t next_id = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
  // Starts from the UsbSettings default ids until SetAcceptedIds replaces them.
  std::vector<UsbId> accepted = UsbSettings().CameraIds();

  bool Accepted(const SimulatedCamera& camera) {
    const auto [vendor, product] = camera.Ids();
    std::lock_guard lock(mutex);
    return std::find(accepted.begin(), accepted.end(), UsbId{vendor, product}) != accepted.end();
  }

  void Notify() {
    std::lock_guard deliver(delivery);
    // Ids are snapshotted, then each one is looked up again before its call. A callback dropped
    // meanwhile, even by an earlier callback, is skipped, and no callback runs while mutex is
    // held.
    std::vector<uint64_t> ids;
    {
      std::lock_guard lock(mutex);
      for (auto& [id, callback] : callbacks) ids.push_back(id);
    }
    for (uint64_t id : ids) {
      std::function<void()> callback;
      {
        std::lock_guard lock(mutex);
        auto it = callbacks.find(id);
        if (it == callbacks.end()) continue;
        // The copy lets the callback run after mutex is released, even if its entry is erased
        // during the call.
        callback = it->second;
      }
      callback();
    }
  }
};

class SimulatorTransport::Subscription : public ArrivalSubscription {
 public:
  Subscription(std::shared_ptr<Listeners> listeners, uint64_t id)
      : listeners_(std::move(listeners)), id_(id) {}
  ~Subscription() override {
    // Taking delivery first waits out a Notify on another thread; the order, delivery then mutex,
    // matches Notify's.
    std::lock_guard deliver(listeners_->delivery);
    std::lock_guard lock(listeners_->mutex);
    listeners_->callbacks.erase(id_);
  }

 private:
  std::shared_ptr<Listeners> listeners_;
  uint64_t id_;
};

// A pipe is bound to one attachment of its camera: after the camera left the bus it is dead.
class SimulatorTransport::Pipe : public CameraPipe {
 public:
  Pipe(std::shared_ptr<SimulatedCamera> camera, uint64_t attachment, PipeName name)
      : camera_(std::move(camera)), attachment_(attachment), name_(name) {}

  TransferResult Control(TransferDirection direction, uint8_t request, uint16_t value,
                         uint16_t index, std::span<uint8_t> data) override {
    // Control works on any pipe name, while bulk writes need kPipe01 and reads need kPipe00; a
    // wrong name fails before liveness is checked.
    if (!Alive()) return {TransferStatus::kGone, 0};
    return camera_->HandleControl(direction, request, value, index, data);
  }
  TransferResult Write(std::span<const uint8_t> data) override {
    if (name_ != PipeName::kPipe01) return {TransferStatus::kFailed, 0};
    if (!Alive()) return {TransferStatus::kGone, 0};
    return camera_->HandleBulkOut(data);
  }
  TransferResult Read(std::span<uint8_t> data) override {
    if (name_ != PipeName::kPipe00) return {TransferStatus::kFailed, 0};
    if (!Alive()) return {TransferStatus::kGone, 0};
    return camera_->HandleBulkIn(data);
  }

 private:
  // A camera that left and came back is Present() again but under another Attachment(), so an old
  // pipe stays dead.
  bool Alive() { return camera_->Present() && camera_->Attachment() == attachment_; }

  std::shared_ptr<SimulatedCamera> camera_;
  uint64_t attachment_;
  PipeName name_;
};

namespace {

// For example, index 0 with attachment 3 gives "sim:camera-0/3".
std::string PathOf(size_t index, uint64_t attachment) {
  char path[64];
  std::snprintf(path, sizeof path, "sim:camera-%zu/%llu", index,
                static_cast<unsigned long long>(attachment));
  return path;
}

}  // namespace

SimulatorTransport::SimulatorTransport(platform::Clock& clock)
    : clock_(clock), listeners_(std::make_shared<Listeners>()) {}

void SimulatorTransport::SetAcceptedIds(std::vector<UsbId> ids) {
  std::lock_guard lock(listeners_->mutex);
  listeners_->accepted = std::move(ids);
}

bool SimulatorTransport::Accepted(const SimulatedCamera& camera) const {
  return listeners_->Accepted(camera);
}

SimulatorTransport::~SimulatorTransport() {
  {
    std::lock_guard lock(service_mutex_);
    service_stop_ = true;
  }
  // Notified after the lock is released; the wait predicate sees service_stop_, and the join
  // finishes before handlers are cleared.
  service_wake_.notify_all();
  if (service_thread_.joinable()) service_thread_.join();
  // Cameras may still be held by open pipes, so their handlers are removed here.
  for (auto& camera : Cameras()) camera->SetArrivalHandler(nullptr);
}

SimulatedCamera& SimulatorTransport::AddCamera(CameraConfig config) {
  auto camera = std::make_shared<SimulatedCamera>(clock_, std::move(config));
  // With a weak_ptr the handler does nothing once Listeners is gone; the raw pointer avoids a
  // camera owning itself through its own handler.
  std::weak_ptr<Listeners> listeners = listeners_;
  SimulatedCamera* raw = camera.get();
  camera->SetArrivalHandler([listeners, raw] {
    auto alive = listeners.lock();
    if (alive && alive->Accepted(*raw)) alive->Notify();
  });
  std::lock_guard lock(mutex_);
  cameras_.push_back(camera);
  return *camera;
}

SimulatedCamera& SimulatorTransport::camera(size_t i) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for a bad index; the reference stays valid because cameras are
  // never removed.
  return *cameras_.at(i);
}

size_t SimulatorTransport::camera_count() const {
  std::lock_guard lock(mutex_);
  return cameras_.size();
}

std::vector<std::shared_ptr<SimulatedCamera>> SimulatorTransport::Cameras() const {
  std::lock_guard lock(mutex_);
  // Callers get a copy, so they call into cameras without holding mutex_.
  return cameras_;
}

std::optional<std::chrono::steady_clock::time_point> SimulatorTransport::NextEvent() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (auto& camera : Cameras()) {
    const auto at = camera->NextEvent();
    // Cameras without a pending event are skipped; with none at all the result is nullopt.
    if (at && (!next || *at < *next)) next = at;
  }
  return next;
}

void SimulatorTransport::Service() {
  for (auto& camera : Cameras()) camera->Service();
}

void SimulatorTransport::StartServiceThread(std::chrono::milliseconds period) {
  // A second call is ignored, so the first call's period stays in force.
  if (service_thread_.joinable()) return;
  service_thread_ = std::thread([this, period] {
    std::unique_lock lock(service_mutex_);
    // wait_for returns true once stop is set; each timeout instead runs Service with the lock
    // released, so the destructor can set the flag.
    while (!service_wake_.wait_for(lock, period, [this] { return service_stop_; })) {
      lock.unlock();
      Service();
      lock.lock();
    }
  });
}

std::optional<std::string> SimulatorTransport::FindCamera() {
  std::optional<std::string> found;
  auto cameras = Cameras();
  // There is no break, so the last present, accepted camera wins.
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (cameras[i]->Present() && Accepted(*cameras[i])) {
      found = PathOf(i, cameras[i]->Attachment());
    }
  }
  return found;
}

std::unique_ptr<CameraPipe> SimulatorTransport::OpenPipe(const std::string& device_path,
                                                         PipeName pipe) {
  auto cameras = Cameras();
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (!cameras[i]->Present() || !Accepted(*cameras[i])) continue;
    const uint64_t attachment = cameras[i]->Attachment();
    // A path from before a replug no longer matches, so the result is nullptr.
    if (PathOf(i, attachment) == device_path) {
      return std::make_unique<Pipe>(cameras[i], attachment, pipe);
    }
  }
  return nullptr;
}

std::unique_ptr<ArrivalSubscription> SimulatorTransport::WatchArrivals(
    std::function<void()> on_arrival) {
  std::lock_guard lock(listeners_->mutex);
  // Ids start at 1 and are never reused, so a dropped subscription cannot erase a newer one.
  const uint64_t id = listeners_->next_id++;
  listeners_->callbacks[id] = std::move(on_arrival);
  return std::make_unique<Subscription>(listeners_, id);
}

}  // namespace ostrel
