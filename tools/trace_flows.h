// The flows whose traces are kept in testing/traces: each one an ostrel-cli command against the
// simulated camera, in a folder of small sample files that the recording and the replay make
// alike. record_traces records them; a test replays each against the current flasher.
#pragma once

#include <string>
#include <vector>

namespace trace_flows {

struct Flow {
  std::string name;               // the trace's file name without ".jsonl"
  std::vector<std::string> args;  // ostrel-cli's command and options; kKeptBackup stands for
                                  // the backup file made before the flow
  std::string fault;              // the simulated camera's fault while recording, or empty
  bool needs_backup = false;      // a backup is made first (not recorded)
};

// Stands in `args` for the path of the backup made before the flow.
inline constexpr char kKeptBackup[] = "{kept-backup}";
// The folder of that backup, inside the flow's folder.
inline constexpr char kBackupFolder[] = "kept";

// Every flow: the burns with and without verify and backup, the parameter download, the read,
// the backup, the single-file burn, the restore, the version check, and a verified burn under
// each of the simulated camera's faults.
std::vector<Flow> Flows();

// Writes Isp.ini and the small files it names into `dir` (made when missing); the same bytes
// every time.
bool WriteFlowFolder(const std::string& dir, std::string* error);
// `args` with kKeptBackup replaced by the backup file in `dir`/kBackupFolder; false when a flow
// needs it and there is none.
bool ExpandArgs(const std::string& dir, std::vector<std::string>* args);

}  // namespace trace_flows
