/*
 * Wraps the transport's camera search, pipe opening, control transfers and arrival subscriptions
 * as free functions that return ISP result codes. Each control transfer builds its own UsbDevice,
 * finds the camera, opens PIPE00 and drops both before returning, so no device or pipe outlives
 * one call. OpenPipe runs FindCamera itself. ArrivalRegistration's subscription is changed only
 * through the two friend functions here.
 */
#include "flasher/usb/usb_device.h"

#include <optional>

#include "flasher/usb/isp_results.h"

namespace ostrel {
namespace {

// Only the two known names map to a pipe; any other name, such as "PIPE02", gives nullopt, and
// OpenPipe then returns null before any camera search.
std::optional<PipeName> PipeFromName(std::string_view name) {
  if (name == kPipe00Name) return PipeName::kPipe00;
  if (name == kPipe01Name) return PipeName::kPipe01;
  return std::nullopt;
}

int Control(UsbTransport& transport, TransferDirection direction, uint8_t request, uint16_t index,
            uint16_t value, std::span<uint8_t> data, size_t* received) {
  UsbDevice device(transport);
  std::unique_ptr<CameraPipe> pipe = OpenPipe(device, kPipe00Name);
  // A missing camera and a pipe that does not open both end here as kIspNoCamera, before any
  // request is sent.
  if (!pipe) return kIspNoCamera;
  TransferResult result = pipe->Control(direction, request, value, index, data);
  // The moved count is written even when the transfer failed.
  if (received) *received = result.moved;
  return result.ok() ? kIspOk : kIspControlFailed;
}

}  // namespace

bool FindCamera(UsbDevice& device) {
  std::optional<std::string> path = device.transport().FindCamera();
  // An absent camera sets the stored path to empty instead of keeping the last one.
  device.set_device_path(path.value_or(std::string()));
  return path.has_value();
}

std::unique_ptr<CameraPipe> OpenPipe(UsbDevice& device, std::string_view pipe_name) {
  std::optional<PipeName> pipe = PipeFromName(pipe_name);
  if (!pipe || !FindCamera(device)) return nullptr;
  std::string camera_path = device.device_path();
  // The stored path gets the pipe name appended, e.g. camera path plus "\PIPE01"; the next
  // FindCamera on this device replaces it again.
  device.set_device_path(camera_path + "\\" + std::string(pipe_name));
  return device.transport().OpenPipe(camera_path, *pipe);
}

int ControlRequest(UsbTransport& transport, uint8_t request, uint16_t index, uint16_t value) {
  return Control(transport, TransferDirection::kHostToCamera, request, index, value, {}, nullptr);
}

int ControlWrite(UsbTransport& transport, uint8_t request, uint16_t index, uint16_t value,
                 std::span<const uint8_t> data) {
  // The transport takes a mutable span for both directions; a write never touches the bytes.
  std::span<uint8_t> bytes(const_cast<uint8_t*>(data.data()), data.size());
  return Control(transport, TransferDirection::kHostToCamera, request, index, value, bytes,
                 nullptr);
}

int ControlRead(UsbTransport& transport, uint8_t request, uint16_t index, uint16_t value,
                std::span<uint8_t> data, size_t* received) {
  return Control(transport, TransferDirection::kCameraToHost, request, index, value, data,
                 received);
}

bool RegisterArrivalNotice(UsbTransport& transport, ArrivalRegistration& registration,
                           std::function<void()> on_arrival) {
  // With a subscription held, the new callback is dropped and the call still reports true.
  if (registration.subscription_) return true;
  registration.subscription_ = transport.WatchArrivals(std::move(on_arrival));
  return registration.subscription_ != nullptr;
}

void UnregisterArrivalNotice(ArrivalRegistration& registration) {
  registration.subscription_.reset();
}

}  // namespace ostrel
