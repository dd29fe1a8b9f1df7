// The camera over libusb-1.0: recognised by any of the vendor and product id pairs of [Usb],
// "PIPE00" the first bulk-in and "PIPE01" the first bulk-out endpoint of its first interface,
// control requests as vendor requests to the device. Each pipe opens, claims and releases the
// interface for one operation. A stalled bulk endpoint has its halt cleared before the failure
// is reported, so the next operation works without replugging; after the camera arrived, the
// first request waits a settle time and is tried again while the camera is not ready yet.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/services.h"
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
  // `clock` times the settle pauses after an arrival (the system clock when null); it must
  // outlive the transport.
  explicit LibusbTransport(const UsbSettings& settings, platform::Clock* clock = nullptr);
  ~LibusbTransport() override;

  std::optional<std::string> FindCamera() override;
  std::unique_ptr<CameraPipe> OpenPipe(const std::string& device_path, PipeName pipe) override;
  std::unique_ptr<ArrivalSubscription> WatchArrivals(std::function<void()> on_arrival) override;
  // Told after every look of a polling watch (where there are no hot-plug events), from the
  // watch's thread: a test knows that a camera which stays has been looked at again. Set it
  // before watching.
  void SetPollObserver(std::function<void()> observer) { poll_observer_ = std::move(observer); }

 private:
  class Pipe;
  class HotplugWatch;
  class PollingWatch;
  struct Identity {
    uint8_t bus = 0, address = 0;
    bool operator<(const Identity& o) const {
      return bus != o.bus ? bus < o.bus : address < o.address;
    }
    bool operator==(const Identity&) const = default;
  };
  // The cameras on the bus now, by bus and address (a camera back on the bus has a new one).
  std::vector<Identity> CamerasPresent();
  std::optional<std::string> FindOnce(int* error);
  // Called by the watches when a camera arrived; the next request settles first.
  void NoteArrival();
  // The tries the next request gets: 1, or 1 + ArrivalRetries after an arrival (after the
  // settle pause).
  uint32_t TriesAfterArrival();

  UsbSettings settings_;
  platform::Clock& clock_;
  libusb_context* context_ = nullptr;
  std::mutex state_mutex_;
  std::optional<std::chrono::steady_clock::time_point> arrived_at_;
  std::optional<Identity> last_used_;  // the camera the last pipe was opened on
  uint32_t pipe_tries_ = 1;            // for the pipe opened after the camera was found
  std::string found_problem_;          // of the last FindOnce; only FindCamera's thread
  std::function<void()> poll_observer_;
};

}  // namespace ostrel
