/*
 * Lists the flows that are recorded as traces and builds the folder each one runs in. The recorder
 * calls WriteFlowFolder for a flow's folder and, for flows that need it, makes a backup into
 * kBackupFolder. It then calls ExpandArgs to put that backup's path in place of kKeptBackup. The
 * folder holds an Isp.ini with CRLF lines that names param.txt, core.bin and firmware.brn, plus
 * single.bin. All of them are built from fixed pattern lengths, so the recording and the replay
 * see the same bytes.
 */
#include "tools/trace_flows.h"

#include <filesystem>

#include "camera_sim/simulated_camera.h"
#include "common/io/checked_io.h"
#include "flasher/brn/brn_convert.h"
#include "testing/raw_dump_builder.h"

namespace trace_flows {

namespace {

namespace fs = std::filesystem;
namespace brn_fixture = ostrel::brn_fixture;

// Addresses as the demo has them; files small enough that a trace stays in the tens of KiB.
constexpr char kIspIni[] =
    "[DevNo]\r\n"
    "ChipID=10\r\n"
    "[Q960]\r\n"
    "AutoPowerDownQ960=1\r\n"
    "ParamAddressQ960=4096\r\n"
    "CoreAddressQ960=131072\r\n"
    "DramAddressQ960=4194304\r\n"
    "RomAddressQ960=65536\r\n"
    "SectorAddressQ960=64\r\n"
    "ParamFile=param.txt\r\n"
    "IspFile=core.bin\r\n"
    "FwFile=firmware.brn\r\n"
    "IspTimeoutSec=30\r\n"
    "FwFileID=256\r\n"
    "[Backup]\r\n"
    "Folder=kept\r\n"
    "[Usb]\r\n"
    "Transport=simulated\r\n";

}  // namespace

std::vector<Flow> Flows() {
  // Only restore sets needs_backup and uses kKeptBackup, because its operand must be a backup file
  // that already exists.
  std::vector<Flow> flows = {
      {"isp", {"burn", "--no-backup"}, "", false},
      {"isp-verify", {"burn", "--verify", "--no-backup"}, "", false},
      {"isp-backup", {"burn"}, "", false},
      {"isp-verify-backup", {"burn", "--verify"}, "", false},
      {"param-only", {"burn", "--param-only"}, "", false},
      {"read", {"read-resources", "out", "--yes"}, "", false},
      {"backup", {"backup", "kept"}, "", false},
      {"single-file", {"burn-single", "single.bin"}, "", false},
      {"restore", {"restore", kKeptBackup, "--no-backup"}, "", true},
      {"versions", {"versions"}, "", false},
  };
  // Adds one verified burn for each simulated fault, named fault-NAME, in the order
  // CameraFaultNames gives; the number of flows grows with that list.
  for (const std::string& fault : ostrel::CameraFaultNames()) {
    flows.push_back({"fault-" + fault, {"burn", "--verify", "--no-backup"}, fault, false});
  }
  return flows;
}

bool WriteFlowFolder(const std::string& dir, std::string* error) {
  std::error_code ec;
  // create_directories also succeeds when the folder already exists, so a rerun reuses it.
  fs::create_directories(zelvo::io::NativePath(dir), ec);
  if (ec) {
    *error = dir + ": " + ec.message();
    return false;
  }
  brn_fixture::RawDumpParts parts;
  parts.image = brn_fixture::PatternBytes(6000, 41);
  parts.section1 = {{1, brn_fixture::PatternBytes(300, 42)},
                    {2, brn_fixture::PatternBytes(40, 43)}};
  parts.section2 = {{128, brn_fixture::PatternBytes(200, 44)}};
  std::string firmware;
  // The raw dump is converted with 256, the same value as FwFileID in Isp.ini; a nonzero result
  // means the conversion failed.
  if (ostrel::ConvertRawToBrn(brn_fixture::BuildRawDump(parts), 256, &firmware) != 0) {
    *error = "the sample BRN file did not convert";
    return false;
  }
  // These names match ParamFile, IspFile and FwFile in kIspIni; single.bin is the operand of the
  // single-file flow.
  const std::pair<const char*, std::string> files[] = {
      {"Isp.ini", kIspIni},
      {"param.txt", "; sample DRAM parameters\r\n" + brn_fixture::PatternBytes(200, 45)},
      {"core.bin", brn_fixture::PatternBytes(4096, 46)},
      {"firmware.brn", firmware},
      {"single.bin", brn_fixture::PatternBytes(1000, 47)},
  };
  for (const auto& [name, bytes] : files) {
    zelvo::io::IoError io_error;
    const std::string path = zelvo::io::Utf8Path(zelvo::io::NativePath(dir) / name);
    // ReplaceFile overwrites, so a folder left from an earlier run gets the same contents again.
    if (!zelvo::io::ReplaceFile(path, bytes, &io_error)) {
      *error = io_error.Text();
      return false;
    }
  }
  return true;
}

bool ExpandArgs(const std::string& dir, std::vector<std::string>* args) {
  for (std::string& arg : *args) {
    // Arguments other than the placeholder pass through unchanged; a list with no placeholder
    // always returns true.
    if (arg != kKeptBackup) continue;
    std::error_code ec;
    std::string found;
    // A missing backup folder sets ec and yields no entries, so found stays empty. When several
    // .brn files exist, the last one iterated is used.
    for (const auto& entry :
         fs::directory_iterator(zelvo::io::NativePath(dir) / kBackupFolder, ec)) {
      if (entry.path().extension() == ".brn") found = zelvo::io::Utf8Path(entry.path());
    }
    if (found.empty()) return false;
    arg = found;
  }
  return true;
}

}  // namespace trace_flows
