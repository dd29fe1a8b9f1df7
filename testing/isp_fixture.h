// The ISP protocol against one simulated camera on a virtual clock with virtual timers, and a
// recording window: what protocol and procedure tests start from.
#pragma once

#include <cstdint>
#include <vector>

#include "camera_sim/simulator_transport.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/usb/isp_protocol.h"
#include "testing/recording_dialog_services.h"
#include "testing/virtual_timers.h"

namespace testing_support {

class IspFixture {
 public:
  IspFixture()
      : transport(clock),
        camera(transport.AddCamera()),
        watchdog(clock, [this](int code) { ostrel::IspErrorBox(dialogs, code, ""); }),
        ctx{transport, clock, dialogs, watchdog, nullptr, &sizes} {}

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

  // A burn started as the flasher starts one on a camera running its core: the image at the
  // camera's DRAM address, the ROM address set, then the start.
  int StartBurn() {
    const std::vector<uint8_t> image(256, 0xA5);
    if (int r = ostrel::DownloadToDevice(ctx, image, ostrel::CameraConfig{}.dram_address, 256)) {
      return r;
    }
    if (int r = ostrel::IspWrite(ctx, ostrel::kReqSetRomAddress, 0, 0,
                                 ostrel::RomAddressData(0x10000))) {
      return r;
    }
    return ostrel::IspCommand(ctx, ostrel::kReqStartBurn, 0, 0);
  }
  // What a camera in state 0 needs to come back from its restart: parameter file and core.
  int LoadParamAndCore() {
    const ostrel::CameraConfig config;
    const std::vector<uint8_t> param(300, 0x11), core(config.core_least_size, 0x22);
    if (int r = ostrel::DownloadToDevice(ctx, param, config.param_address, 300)) return r;
    return ostrel::DownloadToDevice(ctx, core, config.core_address,
                                    static_cast<uint32_t>(core.size()));
  }

  VirtualTimerClock clock;
  ostrel::SimulatorTransport transport;
  ostrel::SimulatedCamera& camera;
  RecordingDialogServices dialogs;
  ostrel::ReadWatchdog watchdog;
  ostrel::TransferSizes sizes;  // the start sizes until a test changes them
  ostrel::IspContext ctx;
};

}  // namespace testing_support

namespace ostrel {
// Readable failures of request comparisons.
inline void PrintTo(const CameraRequest& request, std::ostream* out) { *out << ToString(request); }
}  // namespace ostrel
