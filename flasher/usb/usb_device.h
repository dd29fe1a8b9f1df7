// Device access over a UsbTransport: one UsbDevice per USB operation, found afresh each time, so
// an operation reaches the camera again after it has left the bus and come back.
// Results: 0 success, 21 camera not found or pipe not opened, 22 control transfer failed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "flasher/usb/usb_transport.h"

namespace ostrel {

class UsbDevice {
 public:
  explicit UsbDevice(UsbTransport& transport) : transport_(transport) {}
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  UsbTransport& transport() const { return transport_; }
  // The camera's device path after FindCamera; OpenPipe appends "\" and the pipe name.
  const std::string& device_path() const { return device_path_; }
  void set_device_path(std::string path) { device_path_ = std::move(path); }

 private:
  UsbTransport& transport_;
  std::string device_path_;
};

// True when a camera is present; its path is left in `device`.
bool FindCamera(UsbDevice& device);
// Finds the camera and opens "PIPE00" or "PIPE01"; null when no camera, an unknown name or the
// pipe does not open.
std::unique_ptr<CameraPipe> OpenPipe(UsbDevice& device, std::string_view pipe_name);

// A control transfer without data stage, host to camera.
int ControlRequest(UsbTransport& transport, uint8_t request, uint16_t index, uint16_t value);
// Host to camera with data.size() bytes.
int ControlWrite(UsbTransport& transport, uint8_t request, uint16_t index, uint16_t value,
                 std::span<const uint8_t> data);
// Camera to host; up to data.size() bytes arrive, their count goes to `received` when given.
int ControlRead(UsbTransport& transport, uint8_t request, uint16_t index, uint16_t value,
                std::span<uint8_t> data, size_t* received = nullptr);

// The dialog's registration for arrival notices (a field of the dialog).
class ArrivalRegistration {
 public:
  bool held() const { return subscription_ != nullptr; }

 private:
  friend bool RegisterArrivalNotice(UsbTransport&, ArrivalRegistration&, std::function<void()>);
  friend void UnregisterArrivalNotice(ArrivalRegistration&);
  std::unique_ptr<ArrivalSubscription> subscription_;
};

// Registers `on_arrival` for notices; does nothing while a registration is held (the first one
// stays). False when the transport could not register.
bool RegisterArrivalNotice(UsbTransport& transport, ArrivalRegistration& registration,
                           std::function<void()> on_arrival);
// Drops the held registration; harmless without one.
void UnregisterArrivalNotice(ArrivalRegistration& registration);

}  // namespace ostrel
