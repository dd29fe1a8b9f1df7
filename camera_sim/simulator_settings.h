// Section [Simulator] of Isp.ini: how the simulated camera misbehaves for a demo or a test run.
//   Fault=NAME[,NAME...]        faults by name (CameraFaultNames()), none by default
//   RawDump=packed|trailer|padded  the form of its firmware read-back, packed by default
//   Camera=strict|kind          how it answers where its contract is silent, strict by default
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "camera_sim/simulated_camera.h"

namespace ostrel {

struct SimulatorSettings {
  std::vector<std::string> faults;   // known names only
  std::vector<std::string> unknown;  // names given that no fault has
  RawDumpStyle raw_dump = RawDumpStyle::kPacked;
  std::optional<CameraMode> camera;  // the camera's own default (strict) when not given
  std::string unknown_camera;        // a Camera= value that names no mode
};

SimulatorSettings LoadSimulatorSettings(const std::string& isp_ini_path);
// Adds the names in `list` (separated by commas or spaces) to `settings`.
void AddFaults(std::string_view list, SimulatorSettings& settings);
void ApplySimulatorSettings(const SimulatorSettings& settings, SimulatedCamera& camera);
// "" without faults, else " (faults: a, b)" and any unknown name, for the transport's
// description in the caption and log.
std::string DescribeSimulatorSettings(const SimulatorSettings& settings);

}  // namespace ostrel
