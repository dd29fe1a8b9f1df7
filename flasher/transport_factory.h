// Makes the transport that section [Usb] of Isp.ini asks for: the camera simulator with
// Transport=simulated, libusb otherwise. Says which one it made, so that the flasher can tell a
// demo from a burn in its caption and log.
#pragma once

#include <memory>
#include <string>

#include "camera_sim/simulator_settings.h"
#include "common/platform/services.h"
#include "flasher/usb/usb_settings.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel {

class SimulatorTransport;

struct MadeTransport {
  std::unique_ptr<UsbTransport> transport;
  TransportKind kind = TransportKind::kLibusb;
  // "simulated camera", or "USB camera 04fc:0960".
  std::string description;
  // The simulator when kind is kSimulated (owned by `transport`), else null.
  SimulatorTransport* simulator = nullptr;
  // Why the settings asked for cannot be used ("Isp.ini [Simulator] Fault=...: unknown fault
  // ..."); the transport must not be used while this is set.
  std::string refused;
};

struct TransportOptions {
  // The simulator's clock; it must outlive the transport.
  platform::Clock* clock = nullptr;
  // Real-time period of the simulator's service thread (restarts end, arrivals come); zero
  // starts none, for tests that drive the simulator themselves.
  std::chrono::milliseconds simulator_service_period{100};
  // Section [Simulator]: the simulated camera's faults and read-back form.
  SimulatorSettings simulator;
};

MadeTransport MakeTransport(const UsbSettings& settings, const TransportOptions& options);
// Reads sections [Usb] and [Simulator] of `isp_ini_path` (once); faults already in `options`
// stay. A simulated camera with a fault name that is none is refused (MadeTransport::refused).
MadeTransport MakeTransport(const std::string& isp_ini_path, const TransportOptions& options);

}  // namespace ostrel
