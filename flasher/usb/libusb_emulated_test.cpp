// The libusb transport through the real libusb, with simulated cameras behind the emulated
// kernel USB layer: the transport contract, libusb's two ways of splitting bulk transfers, and
// faults as the bus shows them.
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "flasher/usb/isp_protocol.h"
#include "flasher/usb/libusb_transport.h"
#include "flasher/usb/transport_contract.h"
#include "flasher/usb/usb_device.h"
#include "testing/emulated_usb_bus.h"
#include "testing/recording_dialog_services.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

using testing_support::EmulatedUsbBus;
using testing_support::SubmittedUrb;

// Short libusb time-outs: a transfer that gets no answer ends quickly in real time.
UsbSettings FastSettings() {
  UsbSettings settings;
  settings.control_timeout_ms = 1000;
  settings.bulk_timeout_ms = 300;
  return settings;
}

// The bus first, then libusb on it; a watch of its own tells when arrivals have come through.
class EmulatedRig : public TransportRig {
 public:
  explicit EmulatedRig(uint32_t capabilities)
      : bus_(clock_, capabilities, kDefaultVendorId, kDefaultProductId) {
    bus_.AddCamera();
    transport_ = std::make_unique<LibusbTransport>(FastSettings());
    watch_ = transport_->WatchArrivals([this] { ++arrivals_seen_; });
  }
  ~EmulatedRig() override {
    watch_.reset();
    transport_.reset();
  }

  UsbTransport& transport() override { return *transport_; }
  SimulatedCamera& camera() override { return bus_.camera(0); }
  SimulatedCamera& AddCamera() override {
    ++arrivals_made_;
    return bus_.AddCamera();
  }
  void Plug(SimulatedCamera& camera) override {
    if (bus_.DeviceNumber(camera) == 0) ++arrivals_made_;
    bus_.Plug(camera);
  }
  void Unplug(SimulatedCamera& camera) override { bus_.Unplug(camera); }
  void SettleArrivals() override {
    transport_->FindCamera();  // libusb takes in the events the bus has sent so far
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (arrivals_seen_ < arrivals_made_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The other watches get the same event in the same pass of libusb's event handling.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EmulatedUsbBus& bus() { return bus_; }

 private:
  testing_support::VirtualTimerClock clock_;
  EmulatedUsbBus bus_;
  std::unique_ptr<LibusbTransport> transport_;
  std::unique_ptr<ArrivalSubscription> watch_;
  std::atomic<int> arrivals_seen_{0};
  int arrivals_made_ = 0;
};

INSTANTIATE_TEST_SUITE_P(
    EmulatedBus, TransportContractTest,
    ::testing::Values(
        RigMaker{"WholeTransfers",
                 [] { return std::make_unique<EmulatedRig>(testing_support::kWholeTransfers); }},
        RigMaker{"SplitTransfers",
                 [] { return std::make_unique<EmulatedRig>(testing_support::kSplitTransfers); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel
