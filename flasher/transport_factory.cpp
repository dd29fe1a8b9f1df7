#include "flasher/transport_factory.h"

#include <cstdio>

#include "camera_sim/factory_firmware.h"
#include "camera_sim/simulator_transport.h"
#include "flasher/usb/libusb_transport.h"

namespace ostrel {

MadeTransport MakeTransport(const UsbSettings& settings, const TransportOptions& options) {
  MadeTransport made;
  made.kind = settings.kind;
  if (settings.kind == TransportKind::kSimulated) {
    static platform::SystemClock system_clock;
    auto simulator =
        std::make_unique<SimulatorTransport>(options.clock ? *options.clock : system_clock);
    simulator->SetAcceptedIds(settings.CameraIds());
    // Like a camera from the shop, it holds a firmware of its own before anything is burnt.
    CameraConfig camera;
    camera.factory_firmware = FactoryBrn(CameraFactoryFirmware());
    ApplySimulatorSettings(options.simulator, simulator->AddCamera(std::move(camera)));
    if (options.simulator_service_period.count() > 0) {
      simulator->StartServiceThread(options.simulator_service_period);
    }
    made.simulator = simulator.get();
    made.transport = std::move(simulator);
    made.description = "simulated camera" + DescribeSimulatorSettings(options.simulator);
    return made;
  }
  char description[48];
  std::snprintf(description, sizeof description, "USB camera %04x:%04x", settings.vendor_id,
                settings.product_id);
  made.transport = std::make_unique<LibusbTransport>(settings);
  made.description = description;
  return made;
}

MadeTransport MakeTransport(const std::string& isp_ini_path, const TransportOptions& options) {
  TransportOptions with_ini = options;
  const ini::SettingsFile isp_ini = ini::ReadSettingsFile(isp_ini_path);
  const SimulatorSettings from_ini = LoadSimulatorSettings(isp_ini.doc);
  for (const auto* names : {&from_ini.faults, &from_ini.unknown}) {
    for (const std::string& name : *names) AddFaults(name, with_ini.simulator);
  }
  if (from_ini.raw_dump != RawDumpStyle::kPacked) with_ini.simulator.raw_dump = from_ini.raw_dump;
  MadeTransport made = MakeTransport(LoadUsbSettings(isp_ini.doc), with_ini);
  if (made.kind == TransportKind::kSimulated && !from_ini.unknown.empty()) {
    made.refused =
        "Isp.ini [Simulator] Fault=" + isp_ini.doc.Get("Simulator", "Fault").value_or("") + ": " +
        UnknownFaultsReason(from_ini);
  }
  return made;
}

}  // namespace ostrel
