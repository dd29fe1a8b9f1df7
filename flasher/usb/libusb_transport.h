// The camera over libusb-1.0: recognised by vendor and product id, "PIPE00" the first bulk-in and
// "PIPE01" the first bulk-out endpoint of its first interface, control requests as vendor
// requests to the device. Each pipe opens, claims and releases the interface for one operation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "flasher/usb/usb_settings.h"
#include "flasher/usb/usb_transport.h"

struct libusb_context;

namespace ostrel {

// The udev rule shipped in packaging/linux/ that gives the logged-in user the camera.
inline constexpr char kUdevRuleFile[] = "60-zelvo-camera.rules";

namespace libusb_rules {

// bmRequestType of the camera's requests: vendor type, device recipient, and the direction bit.
uint8_t ControlRequestType(TransferDirection direction);

struct EndpointInfo {
  uint8_t address = 0;     // bEndpointAddress; bit 7 set for IN
  uint8_t attributes = 0;  // bmAttributes; bits 0-1 the transfer type, 2 for bulk
};
struct EndpointChoice {
  std::optional<uint8_t> bulk_in;   // behind "PIPE00"
  std::optional<uint8_t> bulk_out;  // behind "PIPE01"
};
// The first bulk-in and the first bulk-out endpoint, in descriptor order.
EndpointChoice ChooseEndpoints(std::span<const EndpointInfo> endpoints);

// Where a device sits on the bus: its bus number and the address the kernel gave it.
struct BusPosition {
  uint8_t bus = 0;
  uint8_t address = 0;
};
// The enumeration order of the cameras: by bus, then by address, which the kernel hands out in
// the order devices arrive. (libusb's own list is newest first and not an order to rely on.)
bool EnumeratedAfter(BusPosition a, BusPosition b);

// How a libusb error code (negative) reads for the protocol.
TransferStatus MapError(int libusb_error);

// The operator's message for a camera that is there but does not open, with the fix; empty for
// errors that are not about access.
std::string OpenProblemMessage(int libusb_error, uint16_t vendor_id, uint16_t product_id);

}  // namespace libusb_rules

class LibusbTransport : public UsbTransport {
 public:
  explicit LibusbTransport(const UsbSettings& settings);
  ~LibusbTransport() override;

  std::optional<std::string> FindCamera() override;
  std::unique_ptr<CameraPipe> OpenPipe(const std::string& device_path, PipeName pipe) override;
  std::unique_ptr<ArrivalSubscription> WatchArrivals(std::function<void()> on_arrival) override;

 private:
  class Pipe;
  class HotplugWatch;
  class PollingWatch;
  bool CameraPresent();

  UsbSettings settings_;
  libusb_context* context_ = nullptr;
};

}  // namespace ostrel
