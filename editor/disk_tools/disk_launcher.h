// The drive list, format and disk check launcher: the one place where the disk tools touch the
// operating system. The window uses the real one (command_window.h); tests record the commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/disk_tools/disk_commands.h"

namespace disk_tools {

// A check or format as each platform runs it.
struct DiskCommand {
  // Windows: the parameters of "cmd.exe" (uncut; RunElevated cuts them when `elevated`).
  std::string windows_parameters;
  bool elevated = false;
  // Elsewhere: the steps, already through pkexec when `elevated`.
  CommandPlan plan;
};

class DiskLauncher {
 public:
  virtual ~DiskLauncher() = default;
  // The machine's drives, or nullopt when they cannot be enumerated.
  virtual std::optional<std::vector<Drive>> ListDrives() = 0;
  // Starts the command; the editor neither waits for it nor reads its result.
  virtual void Run(const DiskCommand& command) = 0;
};

}  // namespace disk_tools
