// The simulated USB bus: cameras in enumeration order behind the UsbTransport interface. The
// last camera on the bus under one of the accepted ids is the one found; a camera under another
// id is neither found nor announced, as with libusb. Time-driven events (a camera back from its
// restart) happen when someone calls Service(), when an operation looks at the bus, or on the
// service thread that StartServiceThread runs for the demo.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camera_sim/simulated_camera.h"
#include "flasher/usb/usb_settings.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel {

class SimulatorTransport : public UsbTransport {
 public:
  explicit SimulatorTransport(platform::Clock& clock);
  ~SimulatorTransport() override;

  // A new camera at the end of the enumeration, on the bus.
  SimulatedCamera& AddCamera(CameraConfig config = {});
  SimulatedCamera& camera(size_t i = 0);
  size_t camera_count() const;
  void Service();
  // The earliest next event of its cameras: a waiting caller on a virtual clock jumps there.
  std::optional<std::chrono::steady_clock::time_point> NextEvent() const;
  // Calls Service() every `period` of real time on a thread of its own, until destruction.
  void StartServiceThread(std::chrono::milliseconds period);
  // The ids taken for the camera (section [Usb]); the default camera's by default.
  void SetAcceptedIds(std::vector<UsbId> ids);

  std::optional<std::string> FindCamera() override;
  std::unique_ptr<CameraPipe> OpenPipe(const std::string& device_path, PipeName pipe) override;
  std::unique_ptr<ArrivalSubscription> WatchArrivals(std::function<void()> on_arrival) override;

 private:
  struct Listeners;
  class Subscription;
  class Pipe;
  std::vector<std::shared_ptr<SimulatedCamera>> Cameras() const;
  bool Accepted(const SimulatedCamera& camera) const;

  platform::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimulatedCamera>> cameras_;
  std::shared_ptr<Listeners> listeners_;

  std::mutex service_mutex_;
  std::condition_variable service_wake_;
  bool service_stop_ = false;
  std::thread service_thread_;
};

}  // namespace ostrel
