/*
 * Builds the UsbTransport that settings.kind selects: a simulator holding factory firmware, a
 * player of a trace file, or libusb. It fills MadeTransport with the kind, a description and
 * non-owning pointers into the transport. The overload taking an Isp.ini path reads the file once,
 * merges its [Simulator] section into a copy of the options, defaults the folder to the file's
 * own, and then calls the settings overload. TracePathFor picks the trace file name, and
 * StartRecording moves the made transport into a RecordingTransport that owns it and writes a
 * header plus each exchange.
 */
#include "flasher/transport_factory.h"

#include <libusb.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "camera_sim/factory_firmware.h"
#include "camera_sim/simulator_transport.h"
#include "common/io/checked_io.h"
#include "flasher/trace/recording_transport.h"
#include "flasher/trace/replay_transport.h"
#include "flasher/usb/libusb_transport.h"

namespace ostrel {

// An empty name or folder and an absolute name are returned unchanged. Otherwise the name is
// joined under the folder as a path and given back as UTF-8.
std::string ResolveIn(const std::string& folder, const std::string& name) {
  if (name.empty() || folder.empty()) return name;
  const std::filesystem::path path = zelvo::io::NativePath(name);
  if (path.is_absolute()) return name;
  return zelvo::io::Utf8Path(zelvo::io::NativePath(folder) / path);
}

MadeTransport MakeTransport(const UsbSettings& settings, const TransportOptions& options) {
  MadeTransport made;
  made.kind = settings.kind;
  if (settings.kind == TransportKind::kSimulated) {
    // Used only when options.clock is null. As a function-local static it outlives every transport
    // made here.
    static platform::SystemClock system_clock;
    auto simulator =
        std::make_unique<SimulatorTransport>(options.clock ? *options.clock : system_clock);
    // The simulator answers only to the vendor and product ids the settings accept.
    simulator->SetAcceptedIds(settings.CameraIds());
    // Like a camera from the shop, it holds a firmware of its own before anything is burnt.
    CameraConfig camera;
    camera.factory_firmware = FactoryBrn(CameraFactoryFirmware());
    ApplySimulatorSettings(options.simulator, simulator->AddCamera(std::move(camera)));
    // A zero period starts no thread, so tests drive the simulator themselves.
    if (options.simulator_service_period.count() > 0) {
      simulator->StartServiceThread(options.simulator_service_period);
    }
    // The raw pointer must be taken before the move, since simulator is null afterwards.
    made.simulator = simulator.get();
    made.transport = std::move(simulator);
    made.description = "simulated camera" + DescribeSimulatorSettings(options.simulator);
    return made;
  }
  if (settings.kind == TransportKind::kReplay) {
    static platform::SystemClock system_clock;
    platform::Clock& clock = options.clock ? *options.clock : system_clock;
    const std::string file = ResolveIn(options.folder, settings.replay_file);
    std::string error;
    std::optional<trace::Trace> played;
    // The check is on the name as written in the settings, so an empty Replay= never reaches
    // ReadTrace.
    if (settings.replay_file.empty()) {
      error = "no trace named (Replay= in section Usb)";
    } else {
      played = trace::ReadTrace(file, &error);
    }
    // A trace that does not read plays a camera that is never found.
    auto replay = std::make_unique<trace::ReplayTransport>(
        played ? std::move(*played) : trace::Trace{trace::Json::Object(), {}}, clock);
    if (options.simulator_service_period.count() > 0) {
      replay->StartServiceThread(options.simulator_service_period);
    }
    made.replay = replay.get();
    made.transport = std::move(replay);
    made.description = "replay of " + trace::FileNameOf(file);
    // The replay transport is still returned along with the error; it just never finds a camera.
    made.error = error;
    return made;
  }
  // "USB camera xxxx:xxxx" is 20 characters, well within 48; snprintf truncates anything longer.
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
  // Known and unknown fault names both go to AddFaults; unknown names also set refused below when
  // the kind is simulated.
  for (const auto* names : {&from_ini.faults, &from_ini.unknown}) {
    for (const std::string& name : *names) AddFaults(name, with_ini.simulator);
  }
  // kPacked counts as not set, so only a non-packed style from the file replaces what the options
  // hold.
  if (from_ini.raw_dump != RawDumpStyle::kPacked) with_ini.simulator.raw_dump = from_ini.raw_dump;
  // A mode already chosen (the command line's) holds over the file's.
  if (!with_ini.simulator.camera && with_ini.simulator.unknown_camera.empty()) {
    with_ini.simulator.camera = from_ini.camera;
    with_ini.simulator.unknown_camera = from_ini.unknown_camera;
  }
  if (with_ini.folder.empty()) {
    with_ini.folder = zelvo::io::Utf8Path(zelvo::io::NativePath(isp_ini_path).parent_path());
  }
  MadeTransport made = MakeTransport(LoadUsbSettings(isp_ini.doc), with_ini);
  // Unknown fault names refuse only a simulated camera; replay and libusb transports ignore them.
  if (made.kind == TransportKind::kSimulated && !from_ini.unknown.empty()) {
    made.refused =
        "Isp.ini [Simulator] Fault=" + isp_ini.doc.Get("Simulator", "Fault").value_or("") + ": " +
        UnknownFaultsReason(from_ini);
  }
  return made;
}

std::string TracePathFor(const std::string& record, const platform::Clock& clock) {
  // Anything that is not an existing directory, including a missing path, is taken as the file
  // name itself.
  if (zelvo::io::KindOf(record) != zelvo::io::PathKind::kDirectory) return record;
  const platform::LocalTime t = clock.LocalNow();
  char name[48];
  // The name has one-second resolution, so two recordings started in the same second in one folder
  // get the same name.
  std::snprintf(name, sizeof name, "ostrel-%04d%02d%02d-%02d%02d%02d.jsonl", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return zelvo::io::Utf8Path(zelvo::io::NativePath(record) / name);
}

bool StartRecording(MadeTransport& made, const std::string& path, trace::RunFacts facts,
                    platform::Clock& clock, std::string* error) {
  facts.transport = made.description;
  // The version is filled only for libusb transports, and only when the caller gave none.
  if (made.kind == TransportKind::kLibusb && facts.libusb_version.empty()) {
    const libusb_version* v = libusb_get_version();
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v->major, v->minor, v->micro, v->nano);
    facts.libusb_version = text;
  }
  auto writer = std::make_unique<trace::TraceWriter>();
  // On failure this returns before made.transport is touched, and the unused writer is destroyed
  // here.
  if (!writer->Open(path, trace::MakeHeader(facts), {}, error)) return false;
  // The pointer is taken before the writer moves into the recorder, which then owns it.
  made.recording = writer.get();
  made.transport = std::make_unique<trace::RecordingTransport>(std::move(made.transport),
                                                               std::move(writer), clock);
  return true;
}

}  // namespace ostrel
