// The ISP protocol against one simulated camera on a virtual clock with virtual timers, and a
// recording window: what protocol and procedure tests start from.
#pragma once

#include <cstdint>
#include <vector>

#include "camera_sim/simulator_transport.h"
#include "flasher/usb/isp_protocol.h"
#include "testing/recording_dialog_services.h"
#include "testing/virtual_timers.h"

namespace testing_support {

class IspFixture {
 public:
  IspFixture()
      : transport(clock), camera(transport.AddCamera()), watchdog(clock, dialogs),
        ctx{transport, clock, dialogs, watchdog} {}
  ~IspFixture() {
    ostrel::IspBlockSize = ostrel::kStartBlockSize;
    ostrel::IspChunkSize = ostrel::kStartChunkSize;
  }

  // Expected camera requests.
  static ostrel::CameraRequest In(uint8_t request, uint16_t index, uint16_t value,
                                  uint32_t length) {
    return {ostrel::CameraRequest::Kind::kControlIn, request, index, value, length, {}};
  }
  static ostrel::CameraRequest Out(uint8_t request, uint16_t index, uint16_t value,
                                   std::vector<uint8_t> data = {}) {
    auto length = static_cast<uint32_t>(data.size());
    return {ostrel::CameraRequest::Kind::kControlOut, request, index, value, length, data};
  }
  static ostrel::CameraRequest BulkOut(uint32_t length) {
    return {ostrel::CameraRequest::Kind::kBulkOut, 0, 0, 0, length, {}};
  }
  static ostrel::CameraRequest BulkIn(uint32_t length) {
    return {ostrel::CameraRequest::Kind::kBulkIn, 0, 0, 0, length, {}};
  }

  VirtualTimerClock clock;
  ostrel::SimulatorTransport transport;
  ostrel::SimulatedCamera& camera;
  RecordingDialogServices dialogs;
  ostrel::ReadWatchdog watchdog;
  ostrel::IspContext ctx;
};

}  // namespace testing_support

namespace ostrel {
// Readable failures of request comparisons.
inline void PrintTo(const CameraRequest& request, std::ostream* out) { *out << ToString(request); }
}  // namespace ostrel
