// The behaviour every UsbTransport owes the flasher, as one parameterized suite. A transport
// joins by giving a rig: the transport with simulated cameras behind it (in-process for the
// simulator; behind an emulated USB stack for libusb) and the means to plug and unplug them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "camera_sim/simulated_camera.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel {

class TransportRig {
 public:
  virtual ~TransportRig() = default;
  virtual UsbTransport& transport() = 0;
  // The camera present from the start.
  virtual SimulatedCamera& camera() = 0;
  // A further camera, enumerated after those already there, on the bus.
  virtual SimulatedCamera& AddCamera() = 0;
  virtual void Plug(SimulatedCamera& camera) = 0;
  virtual void Unplug(SimulatedCamera& camera) = 0;
  // Returns once the transport has delivered the arrival notices of what happened so far.
  virtual void SettleArrivals() = 0;
};

struct RigMaker {
  std::string name;
  std::function<std::unique_ptr<TransportRig>()> make;
  friend void PrintTo(const RigMaker& maker, std::ostream* out) { *out << maker.name; }
};

class TransportContractTest : public ::testing::TestWithParam<RigMaker> {
 protected:
  void SetUp() override { rig_ = GetParam().make(); }
  std::unique_ptr<TransportRig> rig_;
};

}  // namespace ostrel
