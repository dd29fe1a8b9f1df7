/*
 * Reads the [Simulator] section into a SimulatorSettings, then applies it to a SimulatedCamera or
 * renders it as text. Each fault name is sorted into known or unknown by trying it on a scratch
 * CameraFaults. The raw-dump style and camera mode are parsed alongside the faults. Loading must
 * come first: ApplySimulatorSettings, UnknownFaultsReason and DescribeSimulatorSettings only read
 * what the load collected.
 */
#include "camera_sim/simulator_settings.h"

#include <algorithm>

#include "common/ini/ini_file.h"

namespace ostrel {

void AddFaults(std::string_view list, SimulatorSettings& settings) {
  size_t start = 0;
  // The bound is `<=` so the text after the last separator is still read: for "a,b", start=0 gives
  // "a", start=2 finds npos and gives "b", then start=4 ends the loop. An empty list yields one
  // empty token and stops.
  while (start <= list.size()) {
    // Adjacent separators such as ", " produce empty tokens, which the check below skips.
    size_t end = list.find_first_of(", \t", start);
    if (end == std::string_view::npos) end = list.size();
    std::string name(ini::Trim(list.substr(start, end - start)));
    // Lowercasing makes names case-insensitive, so "Foo" and "foo" collapse into one entry; the
    // unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!name.empty()) {
      // The probe is thrown away: only SetCameraFault's result is used here, to decide which list
      // the name joins.
      CameraFaults probe;
      auto& into = SetCameraFault(name, probe) ? settings.faults : settings.unknown;
      // Each name is kept once, in the order it first appears.
      if (std::find(into.begin(), into.end(), name) == into.end()) into.push_back(name);
    }
    start = end + 1;
  }
}

SimulatorSettings LoadSimulatorSettings(const std::string& isp_ini_path) {
  return LoadSimulatorSettings(ini::ReadSettingsFile(isp_ini_path).doc);
}

SimulatorSettings LoadSimulatorSettings(const ini::IniDocument& doc) {
  SimulatorSettings settings;
  if (auto faults = doc.Get("Simulator", "Fault")) {
    AddFaults(ini::WithoutComment(*faults), settings);
  }
  if (auto value = doc.Get("Simulator", "RawDump")) {
    const std::string_view style = ini::WithoutComment(*value);
    // Any other value, "packed" included, leaves the kPacked default.
    if (ini::EqualsNoCase(style, "trailer")) settings.raw_dump = RawDumpStyle::kTrailer;
    if (ini::EqualsNoCase(style, "padded")) settings.raw_dump = RawDumpStyle::kPadded;
  }
  if (auto camera = doc.Get("Simulator", "Camera")) {
    const std::string_view name = ini::Trim(*camera);
    settings.camera = CameraModeNamed(name);
    // An unmatched name leaves camera empty, so the camera keeps its own mode; the text is kept
    // only for the description.
    if (!settings.camera) settings.unknown_camera = std::string(name);
  }
  return settings;
}

std::string UnknownFaultsReason(const SimulatorSettings& settings) {
  if (settings.unknown.empty()) return "";
  std::string names;
  for (const std::string& name : CameraFaultNames()) names += " " + name;
  // Only the first unknown name is reported; each known name gets a leading space, giving "faults:
  // a b".
  return "unknown fault \"" + settings.unknown.front() + "\"; faults:" + names;
}

void ApplySimulatorSettings(const SimulatorSettings& settings, SimulatedCamera& camera) {
  camera.UpdateFaults([&](CameraFaults& faults) {
    for (const std::string& name : settings.faults) SetCameraFault(name, faults);
  });
  camera.UpdateConfig([&](CameraConfig& config) {
    config.raw_dump.style = settings.raw_dump;
    // Without Camera= the camera's current mode is left as it is.
    if (settings.camera) config.mode = *settings.camera;
  });
}

std::string DescribeSimulatorSettings(const SimulatorSettings& settings) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  auto join = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
  };
  if (settings.camera) add(std::string(CameraModeName(*settings.camera)) + " camera");
  if (!settings.unknown_camera.empty()) {
    add("unknown camera \"" + settings.unknown_camera + "\" ignored");
  }
  if (!settings.faults.empty()) add("faults: " + join(settings.faults));
  if (!settings.unknown.empty()) add("unknown faults ignored: " + join(settings.unknown));
  if (settings.raw_dump == RawDumpStyle::kTrailer) add("raw dump with trailers");
  if (settings.raw_dump == RawDumpStyle::kPadded) add("padded raw dump");
  // For example, mode MODE with faults a and b gives " (MODE camera; faults: a, b)"; with nothing
  // set the result is "".
  return text.empty() ? "" : " (" + text + ")";
}

}  // namespace ostrel
