// Makes the transport that section [Usb] of Isp.ini asks for: the camera simulator with
// Transport=simulated, a recorded trace played back with Transport=replay, libusb otherwise.
// Says which one it made, so that the flasher can tell a demo from a burn in its caption and
// log. StartRecording wraps any of them in a recorder of the conversation.
#pragma once

#include <memory>
#include <string>

#include "camera_sim/simulator_settings.h"
#include "common/platform/services.h"
#include "flasher/trace/trace_header.h"
#include "flasher/usb/usb_settings.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel {

class SimulatorTransport;
namespace trace {
class ReplayTransport;
class TraceWriter;
}  // namespace trace

struct MadeTransport {
  std::unique_ptr<UsbTransport> transport;
  TransportKind kind = TransportKind::kLibusb;
  // "simulated camera", "USB camera 04fc:0960", "replay of run.jsonl".
  std::string description;
  // The simulator when kind is kSimulated (owned by `transport`), else null.
  SimulatorTransport* simulator = nullptr;
  // The trace's player when kind is kReplay (owned by `transport`), else null.
  trace::ReplayTransport* replay = nullptr;
  // The trace being written after StartRecording (owned by `transport`), else null.
  trace::TraceWriter* recording = nullptr;
  // Why the transport cannot work (a trace that does not read); it then finds no camera.
  std::string error;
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
  // Section [Simulator]: the simulated camera's faults, read-back form and mode.
  SimulatorSettings simulator;
  // The folder relative Replay= and Record= names are taken from.
  std::string folder;
};

MadeTransport MakeTransport(const UsbSettings& settings, const TransportOptions& options);
// Reads sections [Usb] and [Simulator] of `isp_ini_path` (once); faults already in `options`
// stay. A simulated camera with a fault name that is none is refused (MadeTransport::refused).
MadeTransport MakeTransport(const std::string& isp_ini_path, const TransportOptions& options);

// A name from Isp.ini, taken from `folder` when relative.
std::string ResolveIn(const std::string& folder, const std::string& name);
// The trace file `record` names: the file itself, or for an existing folder a new file in it
// named by `clock`'s local date and time ("ostrel-20260314-101502.jsonl").
std::string TracePathFor(const std::string& record, const platform::Clock& clock);
// From now on every exchange through `made.transport` is written to `path`; the header takes
// `facts` and adds the transport's description and the libusb version. False with `error` when
// the trace cannot be made (the transport is then left as it was).
bool StartRecording(MadeTransport& made, const std::string& path, trace::RunFacts facts,
                    platform::Clock& clock, std::string* error);

}  // namespace ostrel
