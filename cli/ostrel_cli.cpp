// ostrel-cli: the flasher's work items from a command line, on the same procedures and
// dispatcher as the flasher's window, for scripted burns and read-outs on a workbench.
#include "cli/ostrel_cli.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera_sim/fast_clock.h"
#include "camera_sim/simulator_settings.h"
#include "camera_sim/simulator_transport.h"
#include "cli/command_line.h"
#include "cli/console_services.h"
#include "cli/json_writer.h"
#include "cli/settings_lookup.h"
#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "flasher/app/product_version.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_converter.h"
#include "flasher/brn/resource_export.h"
#include "flasher/config/isp_config.h"
#include "flasher/config/paths.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/procedures/isp_dispatcher.h"
#include "flasher/procedures/preflight.h"
#include "flasher/trace/replay_transport.h"
#include "flasher/trace/trace_file.h"
#include "flasher/trace/trace_header.h"
#include "flasher/trace/usbmon.h"
#include "flasher/transport_factory.h"
#include "flasher/usb/camera_lock.h"
#include "flasher/usb/isp_protocol.h"
#include "flasher/usb/usb_device.h"
#include "flasher/usb/usb_doctor.h"
#include "zelvo_version.h"

namespace {

namespace fs = std::filesystem;
// Paths are UTF-8 here and wide names at the system's edge (see checked_io.h).
using zelvo::io::NativePath;
using zelvo::io::Utf8Path;
using namespace ostrel;

constexpr char kProgram[] = "ostrel-cli";

// Stable exit codes; the procedures' result codes map onto them.
constexpr int kExitUsage = 2;
constexpr int kExitNoReturn = 14;
constexpr int kExitReplayDiffers = 15;
constexpr int kExitCameraBusy = 16;
// The longest --wait: a day is beyond any camera's restart, and keeps a typo from meaning years.
constexpr long long kMostWaitSeconds = 24 * 60 * 60;
struct ExitCode {
  int result;
  int exit;
  const char* meaning;
};
constexpr ExitCode kExitCodes[] = {
    {kIspOk, 0, "success"},
    {kIspFailed, 1, "the operation failed (verification, export, missing setting or file)"},
    {kIspFileError, 3, "a file did not open or was refused"},
    {kIspNoMemory, 4, "memory was not available"},
    {kIspNoCamera, 5, "camera not found, or a pipe did not open"},
    {kIspControlFailed, 6, "a control request failed"},
    {kIspBulkReadFailed, 7, "a bulk read failed"},
    {kIspShortTransfer, 8, "a bulk transfer moved fewer bytes than asked"},
    {kIspBulkWriteFailed, 9, "a bulk write failed"},
    {kIspBusy, 10, "the camera reported busy"},
    {kIspReadTimeout, 11, "a bulk read outran the watchdog"},
    {kIspStartFailed, 12, "a single-file write setup or a read start failed"},
    {kIspDoneTimeout, 13, "the camera's done flag did not come"},
};

int ExitFor(int result) {
  for (const ExitCode& e : kExitCodes) {
    if (e.result == result) return e.exit;
  }
  return 1;
}

std::string ExitCodeHelp() {
  std::string out = "Exit codes:\n";
  char line[160];
  for (const ExitCode& e : kExitCodes) {
    std::snprintf(line, sizeof line, "  %2d  %s (result %d)\n", e.exit, e.meaning, e.result);
    out += line;
    if (e.exit == 1) out += "   2  usage error: unknown command or option, missing argument\n";
  }
  std::snprintf(line, sizeof line, "  %2d  the camera did not come back from its restart in time\n",
                kExitNoReturn);
  out += line;
  std::snprintf(line, sizeof line,
                "  %2d  with --replay: the flasher did not ask what the trace holds\n",
                kExitReplayDiffers);
  std::snprintf(line, sizeof line, "  %2d  another flasher is working with the camera\n",
                kExitCameraBusy);
  return out + line;
}

constexpr char kMainHelp[] =
    "Usage: ostrel-cli [--config PATH] [--simulate [--camera MODE] [--fault NAME] |\n"
    "                  --replay TRACE] [--record TRACE] [--json] COMMAND ARGS...\n"
    "\n"
    "Commands (ostrel-cli COMMAND --help for each):\n"
    "  versions                        the camera's AP, firmware and customer versions\n"
    "  burn [--verify] [--param-only]  burn the three files of Isp.ini (and read back)\n"
    "  read-resources FOLDER           read the camera's resources into FOLDER\n"
    "  burn-single FILE                the single-file burn of chips other than the KVRQ960\n"
    "  convert RAW BRN                 raw dump to BRN file\n"
    "  export BRN FOLDER               one file per resource, named by FOLDER/files.ini\n"
    "  doctor                          why the camera can or cannot be reached, what to do\n"
    "  usbmon-import CAPTURE TRACE     a Linux usbmon text capture as a trace to replay\n"
    "  usbmon-export TRACE CAPTURE     a trace as usbmon text\n"
    "  backup [FOLDER]                 keep the camera's firmware as a backup (read only)\n"
    "  restore FILE                    burn a kept backup back, with verify\n"
    "  backups                         list the kept backups and whether each still matches\n"
    "\n"
    "Options:\n"
    "  --config PATH  Isp.ini, or the folder holding it; without it the Isp.ini of the\n"
    "                 current folder is used, else the one beside the program, else (for\n"
    "                 an installed or read-only copy) $XDG_CONFIG_HOME/ostrel/Isp.ini, made\n"
    "                 from the installed default; relative file names in it are taken from\n"
    "                 its folder\n"
    "  --simulate     work with the simulated camera instead of a USB camera; its pauses and\n"
    "                 waits run on a virtual clock and take no real time\n"
    "  --camera MODE  with --simulate: strict (default) or kind, how the simulated camera\n"
    "                 answers where its contract is silent\n"
    "  --fault NAME   with --simulate: the simulated camera misbehaves (names separated by\n"
    "                 commas): stall, short-reply, silent-bulk, no-return, slow-return,\n"
    "                 other-id, flip-byte, truncated-readback; also Fault= in [Simulator]\n"
    "  --record TRACE write every exchange with the camera into TRACE as it happens (JSON\n"
    "                 lines, large transfers kept in TRACE.bulk, the run's log in TRACE.log);\n"
    "                 a folder gets a new trace named by date and time; also Record= in [Usb]\n"
    "  --replay TRACE play the camera from a recorded trace: every request must be the one\n"
    "                 recorded next, or the run ends with the difference (exit code 15);\n"
    "                 waits run on a virtual clock\n"
    "  --wait SEC     longest wait for the camera's return during a burn (default 120, at\n"
    "                 most 86400)\n"
    "  --force        send a file that does not look like what its role needs (a firmware\n"
    "                 image without BRN header and too small for a bare one, a parameter file\n"
    "                 of megabytes, ...); without it such a file is refused before anything\n"
    "                 is sent. Outputs that cannot be written always stop the run first.\n"
    "  --yes          answer OK to questions (overwrite read-out files)\n"
    "  --json         one JSON object per operation on standard output: command, ok, result,\n"
    "                 exit_code, simulated, transport, log, status, caption, messages,\n"
    "                 elapsed_ms (on the virtual clock when simulated), and file, brn,\n"
    "                 folder where given\n"
    "  --help         this text, or a command's own\n"
    "Log lines go to standard output; progress of transfers and waits to standard error (a\n"
    "bar on a terminal, plain lines otherwise); errors and message boxes to standard error.\n"
    "\n"
    "Files are written as hidden working files beside their targets (.NAME.new-*; in a backup\n"
    "folder also .ostrel-backup-*) and renamed into place. Before it writes, each run removes\n"
    "the working files that a killed run left behind, unless a live run still holds them.\n"
    "\n";

struct CommandHelp {
  std::string_view name;
  std::string_view text;
  size_t operands;
  size_t optional_operands = 0;
};
constexpr CommandHelp kCommandHelp[] = {
    {"versions",
     "Usage: ostrel-cli versions\nThe version check: AP, firmware and customer versions.\n", 0},
    {"burn",
     "Usage: ostrel-cli burn [--verify] [--param-only] [--no-backup]\n"
     "Burns the parameter file, core and firmware named in Isp.ini (section Q960) as \"ISP\"\n"
     "does, waits for the camera's return and commits the burn. --verify reads the firmware\n"
     "back and compares it (files beside the firmware file); --param-only downloads the\n"
     "parameter file alone. Before the firmware is written, the camera's own firmware is read\n"
     "out and kept in the backup folder (section Backup of Isp.ini: Enabled, Folder; default\n"
     "Backups beside Isp.ini); a failed backup stops the burn with nothing written.\n"
     "--no-backup burns without one.\n",
     0},
    {"backup",
     "Usage: ostrel-cli backup [FOLDER]\n"
     "Reads the camera's firmware out and keeps it as a backup (BRN, raw dump, size and\n"
     "SHA-256 in backups.ini) in FOLDER, else the backup folder of Isp.ini. Nothing is\n"
     "written to the camera, and no backup is ever replaced.\n",
     0, 1},
    {"restore",
     "Usage: ostrel-cli restore FILE [--no-backup]\n"
     "Burns the kept backup FILE (a .brn in a backup folder) with the parameter file and core\n"
     "of Isp.ini, and verifies it. A backup whose SHA-256 no longer matches backups.ini is\n"
     "refused. The camera is backed up first unless --no-backup.\n",
     1},
    {"backups",
     "Usage: ostrel-cli backups [FOLDER]\n"
     "Lists the backups of FOLDER (else the backup folder of Isp.ini): date, size, SHA-256,\n"
     "whether the file still matches both, and the folder's size. Exits 1 when one does not\n"
     "match, 3 when the folder or its backups.ini cannot be read.\n",
     0, 1},
    {"read-resources",
     "Usage: ostrel-cli read-resources FOLDER\n"
     "Reads the camera's resource image into FOLDER (raw dump and BRN file named after the\n"
     "firmware file) and exports it through FOLDER/files.ini into FOLDER, FOLDER/A and\n"
     "FOLDER/B. Existing read-out files are replaced only with --yes.\n",
     1},
    {"burn-single",
     "Usage: ostrel-cli burn-single FILE\n"
     "The single-file burn (with the bad-pixel table when LinkFlag is 1 in Isp.ini).\n",
     1},
    {"convert",
     "Usage: ostrel-cli convert RAW BRN [--id N]\n"
     "Converts a raw dump into a BRN file; the image entry gets the id N (default FwFileID of\n"
     "Isp.ini, else 256).\n",
     2},
    {"export",
     "Usage: ostrel-cli export BRN FOLDER\n"
     "Writes every resource of the BRN file below FOLDER as FOLDER/files.ini names it.\n",
     2},
    {"usbmon-import",
     "Usage: ostrel-cli usbmon-import CAPTURE TRACE [--bus N]\n"
     "Converts a capture of Linux's USB monitor in its text form (as\n"
     "`cat /sys/kernel/debug/usb/usbmon/Nu` gives it while a program talks to the camera)\n"
     "into a trace for --replay: the vendor control requests and bulk transfers, and an\n"
     "arrival where the camera comes back under a new address. The kernel's text keeps only\n"
     "the first 32 bytes of a transfer; such transfers are replayed from what is known\n"
     "(sent bytes matched on their start, received bytes after it answered as zeros), and\n"
     "their number is told.\n",
     2},
    {"usbmon-export",
     "Usage: ostrel-cli usbmon-export TRACE CAPTURE\n"
     "Writes the transfers of a trace as usbmon text, with all their bytes.\n",
     2},
    {"doctor",
     "Usage: ostrel-cli doctor [--json] [--report FOLDER]\n"
     "Explains the connection to the camera: the cameras seen under the ids of section [Usb]\n"
     "with their bus, address and device node, who may open them, whether the udev rule is\n"
     "installed, the kernel driver that holds them, libusb's version, and what to do next.\n"
     "Exits 0 when a camera opens, 5 otherwise. --report FOLDER writes one folder to attach\n"
     "to a bug report: the doctor's JSON, the last trace (Record= in [Usb]) with its bulk\n"
     "file and the log of its run, Isp.ini with its paths cut to file names, and a README.\n",
     0},
};

struct Run {
  bool json = false;
  bool simulated = false;
  std::string transport;
  std::string command;
};

// Keeps the first failing result of the procedures the dispatcher runs.
class ResultRecorder : public IspSteps {
 public:
  explicit ResultRecorder(FlasherProcedures& inner) : inner_(inner) {}
  ostrel::WorkItem WorkItem() const override { return inner_.WorkItem(); }
  int ChipID() const override { return inner_.ChipID(); }
  bool AutoPowerDown() const override { return inner_.AutoPowerDown(); }
  int DownloadParamFile() override { return Keep(inner_.DownloadParamFile()); }
  int BurnStart() override { return Keep(inner_.BurnStart()); }
  bool BackupFirst() const override { return inner_.BackupFirst(); }
  int BackupStart() override { return Keep(inner_.BackupStart()); }
  int BackupBeforeBurn() override { return Keep(inner_.BackupBeforeBurn()); }
  int CommitBurn() override { return Keep(inner_.CommitBurn()); }
  int ReadStart() override { return Keep(inner_.ReadStart()); }
  int ReadVerify() override { return Keep(inner_.ReadVerify()); }
  int GetResourceFiles() override {
    read_out_ran_ = true;
    return Keep(read_out_ ? read_out_() : inner_.GetResourceFiles());
  }
  void ReadOutInstead(std::function<int()> read_out) { read_out_ = std::move(read_out); }
  int GetFwVersion(std::array<uint8_t, 8>& out) override { return inner_.GetFwVersion(out); }
  void PowerDown() override { inner_.PowerDown(); }

  int result() const { return result_; }
  bool read_out_ran() const { return read_out_ran_; }

 private:
  int Keep(int result) {
    if (result_ == kIspOk) result_ = result;
    return result;
  }
  FlasherProcedures& inner_;
  std::function<int()> read_out_;
  int result_ = kIspOk;
  bool read_out_ran_ = false;
};

void PrintError(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "%s: %s%s%s\n", kProgram, what.c_str(), what.empty() ? "" : ": ",
               reason.c_str());
}

int Usage(const std::string& reason) {
  PrintError("", reason + " (see --help)");
  return kExitUsage;
}

// The whole operation as one JSON object, or its summary line.
void Report(const Run& run, const cli::ConsoleServices& services,
            const cli::ConsoleDialogs& dialogs, int result, int exit_code,
            std::chrono::milliseconds elapsed,
            const std::vector<std::pair<std::string, std::string>>& extra) {
  if (!run.json) {
    if (exit_code != 0) {
      PrintError(run.command, "failed, exit code " + std::to_string(exit_code) + " (result " +
                                  std::to_string(result) + ")");
    }
    return;
  }
  cli::JsonWriter w;
  w.BeginObject()
      .Member("command", run.command)
      .Member("ok", exit_code == 0)
      .Member("result", result)
      .Member("exit_code", exit_code)
      .Member("simulated", run.simulated)
      .Member("transport", run.transport);
  for (const auto& [key, value] : extra) w.Member(key, value);
  w.Member("log", services.log())
      .Member("status", services.status())
      .Member("caption", services.caption())
      .Key("messages")
      .BeginArray();
  for (const auto& shown : dialogs.shown()) {
    w.BeginObject().Member("title", shown.title).Member("text", shown.text).EndObject();
  }
  w.EndArray().Member("elapsed_ms", static_cast<int64_t>(elapsed.count())).EndObject();
  std::printf("%s\n", w.str().c_str());
}

std::array<uint16_t, 4> OwnVersion() { return ParseProductVersion(zelvo::kFlasherProductVersion); }

// The work item of a burn, restore, read-out or backup, as the session prepares it.
PreparedWorkItem PrepareWorkItem(FlasherSession& session, const std::string& command,
                                 const cli::Parsed& p) {
  if (command == "restore") return session.PrepareRestore(p.positional[0]);
  if (command == "read-resources" || command == "backup") return session.PrepareRead();
  const bool param_only = p.Has("param-only");
  return session.PrepareBurn({param_only, p.Has("verify"), /*check_files=*/!param_only});
}

int ListBackups(const Run& run, const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(NativePath(folder), ec)) {
    PrintError(folder, fs::exists(NativePath(folder), ec) ? "not a folder" : "no such folder");
    return ExitFor(kIspFileError);
  }
  BackupStore store(folder);
  std::string index_error;
  const std::vector<BackupRecord> records = store.List(&index_error);
  bool all_match = index_error.empty();
  for (const auto& r : records) all_match = all_match && r.hash_matches;
  const int exit_code = !index_error.empty() ? ExitFor(kIspFileError) : all_match ? 0 : 1;
  if (!index_error.empty()) {
    PrintError(std::string(kBackupIndexName),
               "cannot be read (" + index_error + "); no backup counts as recorded");
  }
  if (run.json) {
    cli::JsonWriter w;
    w.BeginObject()
        .Member("command", run.command)
        .Member("ok", all_match)
        .Member("exit_code", exit_code)
        .Member("folder", folder)
        .Member("index_error", index_error)
        .Member("folder_size", static_cast<int64_t>(store.FolderSize()))
        .Key("backups")
        .BeginArray();
    for (const auto& r : records) {
      w.BeginObject()
          .Member("file", store.PathOf(r.file))
          .Member("created", r.created)
          .Member("source", r.source)
          .Member("size", r.size ? static_cast<int64_t>(*r.size) : int64_t{-1})
          .Member("sha256", r.sha256)
          .Member("hash_matches", r.hash_matches)
          .EndObject();
    }
    w.EndArray().EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    std::printf("Backups in %s (%llu bytes in the folder):\n", folder.c_str(),
                static_cast<unsigned long long>(store.FolderSize()));
    if (records.empty()) std::printf("  none\n");
    for (const auto& r : records) {
      const char* state = !r.present                ? "missing"
                          : r.sha256.empty()        ? "not recorded"
                          : !r.size || *r.size == 0 ? "bad record"
                          : r.hash_matches          ? "matches"
                                                    : "CHANGED";
      std::printf("  %-20s %10s  %.16s  %-12s %s\n", r.created.empty() ? "-" : r.created.c_str(),
                  r.size ? std::to_string(*r.size).c_str() : "-",
                  r.sha256.empty() ? "-" : r.sha256.c_str(), state, r.file.c_str());
    }
  }
  return exit_code;
}

// The doctor's findings as one JSON object.
std::string DoctorJson(const Run& run, const DoctorReport& report, int exit_code) {
  cli::JsonWriter w;
  w.BeginObject()
      .Member("command", run.command)
      .Member("ok", report.ok())
      .Member("exit_code", exit_code)
      .Member("libusb_version", report.libusb_version)
      .Member("hotplug", report.hotplug)
      .Key("ids")
      .BeginArray();
  for (const UsbId& id : report.ids) w.String(IdText(id));
  w.EndArray().Member("udev_rule", report.rule_file).Key("cameras").BeginArray();
  for (const DoctorCamera& c : report.cameras) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", c.mode);
    w.BeginObject()
        .Member("id", IdText(c.ids))
        .Member("bus", c.bus)
        .Member("address", c.address)
        .Member("port", c.port)
        .Member("node", c.node)
        .Member("node_found", c.node_found)
        .Member("mode", c.node_found ? mode : "")
        .Member("owner", c.owner)
        .Member("group", c.group)
        .Member("opens", c.opens)
        .Member("open_error", c.open_error)
        .Member("kernel_driver", c.kernel_driver)
        .EndObject();
  }
  w.EndArray().Member("advice", report.advice).EndObject();
  return w.str();
}

// Isp.ini with every path cut to its file name: a report names no folder of the owner's.
std::string IspIniForReport(const std::string& ini) {
  auto text = ini::ReadWholeFile(ini);
  if (!text) return {};
  ini::IniDocument doc = ini::IniDocument::Parse(*text);
  const std::pair<const char*, const char*> kPaths[] = {
      {"Q960", "ParamFile"}, {"Q960", "IspFile"}, {"Q960", "FwFile"}, {"BadPixel", "BadpixelFile"},
      {"Backup", "Folder"},  {"Usb", "Replay"},   {"Usb", "Record"},
  };
  for (const auto& [section, key] : kPaths) {
    if (auto value = doc.Get(section, key)) doc.Set(section, key, trace::FileNameOf(*value));
  }
  return doc.Serialize();
}

// The newest trace that Record= of [Usb] names (the file, or the newest *.jsonl of the folder).
std::string LastTrace(const std::string& ini, const std::string& program_folder) {
  const std::string record = LoadUsbSettings(ini).record;
  if (record.empty()) return {};
  const std::string named = ResolveIn(program_folder, record);
  if (zelvo::io::KindOf(named) == zelvo::io::PathKind::kRegular) return named;
  if (zelvo::io::KindOf(named) != zelvo::io::PathKind::kDirectory) return {};
  std::error_code ec;
  fs::path newest;
  fs::file_time_type newest_time{};
  for (const auto& entry : fs::directory_iterator(NativePath(named), ec)) {
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec) ||
        entry.path().extension() != ".jsonl") {
      continue;
    }
    const auto time = entry.last_write_time(ec);
    if (newest.empty() || time > newest_time) {
      newest = entry.path();
      newest_time = time;
    }
  }
  return newest.empty() ? std::string() : Utf8Path(newest);
}

constexpr char kReportReadme[] =
    "What this folder holds, for a bug report about Ostrel and a camera:\n"
    "\n"
    "doctor.json     what `ostrel-cli doctor --json` found: the cameras seen under the ids of\n"
    "                Isp.ini with bus, address, device node (its permissions, owner and\n"
    "                group), whether it opens, the kernel driver, the udev rule and libusb's\n"
    "                version, and what to do next.\n"
    "Isp.ini         the flasher's settings, every path cut to its file name.\n"
    "last-trace.jsonl  the last recorded conversation with the camera (Record= in [Usb] of\n"
    "                Isp.ini), one JSON line per exchange; its header names the camera, the\n"
    "                program's and libusb's versions, the settings and the work item. Absent\n"
    "                when no run was recorded.\n"
    "last-trace.jsonl.bulk  the bytes of the trace's large transfers, named in it by SHA-256.\n"
    "last-run.log    the log of the recorded run, as the flasher showed it.\n"
    "\n"
    "No host or user name and no folder of this machine is written here by the flasher; the\n"
    "device node's owner and group in doctor.json are the system's accounts for it.\n";

// One folder for a bug report: the doctor's JSON, the last trace with its bulk bytes and log,
// Isp.ini without folders, and a README of what each holds.
bool WriteDoctorReport(const std::string& folder, const std::string& doctor_json,
                       const std::string& ini, const std::string& program_folder,
                       std::string* reason) {
  std::error_code ec;
  fs::create_directories(NativePath(folder), ec);
  if (ec || zelvo::io::KindOf(folder) != zelvo::io::PathKind::kDirectory) {
    *reason = "cannot make the report folder" + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  auto put = [&](const std::string& name, const std::string& bytes) {
    zelvo::io::IoError error;
    if (zelvo::io::ReplaceFile(Utf8Path(NativePath(folder) / name), bytes, &error)) return true;
    *reason = error.Text();
    return false;
  };
  auto copy = [&](const std::string& from, const std::string& name) {
    if (zelvo::io::KindOf(from) != zelvo::io::PathKind::kRegular) return true;
    zelvo::io::IoError error;
    auto bytes = zelvo::io::ReadWholeFileText(from, zelvo::io::kNoSizeLimit, &error);
    if (!bytes) {
      *reason = error.Text();
      return false;
    }
    return put(name, *bytes);
  };
  if (!put("README.txt", kReportReadme) || !put("doctor.json", doctor_json + "\n")) return false;
  if (const std::string settings = IspIniForReport(ini);
      !settings.empty() && !put("Isp.ini", settings)) {
    return false;
  }
  const std::string trace = LastTrace(ini, program_folder);
  if (trace.empty()) return true;
  return copy(trace, "last-trace.jsonl") &&
         copy(trace + trace::kBulkSuffix, std::string("last-trace.jsonl") + trace::kBulkSuffix) &&
         copy(trace + ".log", "last-run.log");
}

// usbmon-import and usbmon-export.
int UsbmonCommand(bool import, const std::string& from, const std::string& to,
                  const std::string& bus) {
  trace::UsbmonOptions options;
  if (!bus.empty()) {
    try {
      options.bus = std::stoi(bus);
    } catch (...) {
      options.bus = -1;
    }
    if (options.bus <= 0) return Usage("--bus needs a bus number");
  }
  std::string error;
  if (import) {
    zelvo::io::IoError io_error;
    auto text = zelvo::io::ReadWholeFileText(from, 1ull << 31, &io_error);
    if (!text) {
      PrintError(from, io_error.reason);
      return ExitFor(kIspFileError);
    }
    auto converted = trace::ConvertUsbmon(*text, options, &error);
    if (!converted) {
      PrintError(from, error);
      return ExitFor(kIspFileError);
    }
    if (!trace::WriteTrace(to, converted->trace, {}, &error)) {
      PrintError(to, error);
      return ExitFor(kIspFileError);
    }
    std::printf("%zu events, %zu of them with bytes known only in part; %zu lines skipped\n",
                converted->trace.events.size(), converted->partial, converted->skipped);
    return 0;
  }
  auto read = trace::ReadTrace(from, &error);
  if (!read) {
    PrintError(from, error);
    return ExitFor(kIspFileError);
  }
  zelvo::io::IoError io_error;
  if (!zelvo::io::ReplaceFile(to, trace::ExportUsbmon(*read, options), &io_error)) {
    PrintError(to, io_error.reason);
    return ExitFor(kIspFileError);
  }
  return 0;
}

}  // namespace

namespace ostrel_cli {

int RunOstrelCli(int argc, char** argv, const ostrel::BrnConverter& converter) {
  // A write past `ulimit -f` fails with its reason like any failed write.
  zelvo::io::IgnoreFileSizeSignal();
  const std::vector<std::string> args = cli::Utf8Arguments(argc, argv);
  const cli::OptionSpec specs[] = {
      {"config", true},  {"simulate", false},   {"json", false},      {"help", false},
      {"verify", false}, {"param-only", false}, {"yes", false},       {"wait", true},
      {"id", true},      {"fault", true},       {"no-backup", false}, {"camera", true},
      {"record", true},  {"replay", true},      {"report", true},     {"bus", true},
      {"force", false},
  };
  cli::Parsed p;
  std::string error;
  if (!cli::Parse(args, specs, &p, &error)) return Usage(error);
  if (p.positional.empty()) {
    if (p.Has("help")) {
      std::printf("%s%s", kMainHelp, ExitCodeHelp().c_str());
      return 0;
    }
    return Usage("no command");
  }
  Run run;
  run.command = p.positional.front();
  p.positional.erase(p.positional.begin());
  run.json = p.Has("json");
  const CommandHelp* help = nullptr;
  for (const CommandHelp& h : kCommandHelp) {
    if (h.name == run.command) help = &h;
  }
  if (!help) return Usage("unknown command \"" + run.command + "\"");
  if (p.Has("help")) {
    std::printf("%.*s\n%s", static_cast<int>(help->text.size()), help->text.data(),
                ExitCodeHelp().c_str());
    return 0;
  }
  if (p.positional.size() < help->operands ||
      p.positional.size() > help->operands + help->optional_operands) {
    return Usage(run.command + " takes " + std::to_string(help->operands) +
                 (help->optional_operands
                      ? " or " + std::to_string(help->operands + help->optional_operands)
                      : std::string()) +
                 " operand(s)");
  }
  if ((p.Has("verify") || p.Has("param-only")) && run.command != "burn") {
    return Usage("--verify and --param-only belong to burn");
  }
  if (p.Has("no-backup") && run.command != "burn" && run.command != "restore") {
    return Usage("--no-backup belongs to burn and restore");
  }
  if (p.Has("verify") && p.Has("param-only"))
    return Usage("--verify and --param-only exclude each other");
  if (p.Has("id") && run.command != "convert") return Usage("--id belongs to convert");
  if (p.Has("report") && run.command != "doctor") return Usage("--report belongs to doctor");
  const bool talks_to_camera = run.command == "versions" || run.command == "burn" ||
                               run.command == "read-resources" || run.command == "burn-single" ||
                               run.command == "backup" || run.command == "restore";
  if ((p.Has("record") || p.Has("replay")) && !talks_to_camera) {
    return Usage("--record and --replay belong to the commands that talk to the camera");
  }
  if (p.Has("bus") && run.command != "usbmon-import")
    return Usage("--bus belongs to usbmon-import");
  if (run.command == "usbmon-import" || run.command == "usbmon-export") {
    return UsbmonCommand(run.command == "usbmon-import", p.positional[0], p.positional[1],
                         p.Has("bus") ? p.Value("bus") : "");
  }
  if (p.Has("replay") && p.Has("simulate"))
    return Usage("--replay and --simulate exclude each other");
  SimulatorSettings simulator;
  if (p.Has("fault")) {
    if (!p.Has("simulate")) return Usage("--fault belongs to --simulate");
    AddFaults(p.Value("fault"), simulator);
    if (!simulator.unknown.empty()) return Usage(UnknownFaultsReason(simulator));
  }
  std::optional<CameraMode> camera_mode;
  if (p.Has("camera")) {
    if (!p.Has("simulate")) return Usage("--camera belongs to --simulate");
    camera_mode = CameraModeNamed(p.Value("camera"));
    if (!camera_mode) {
      return Usage("unknown camera \"" + p.Value("camera") + "\"; cameras: strict kind");
    }
  }
  int wait_seconds = 120;
  if (p.Has("wait")) {
    const std::string& text = p.Value("wait");
    long long seconds = -1;
    size_t used = 0;
    try {
      seconds = std::stoll(text, &used);
    } catch (...) {
      seconds = -1;
    }
    if (used != text.size() || seconds <= 0 || seconds > kMostWaitSeconds) {
      return Usage("--wait needs a number of seconds from 1 to " +
                   std::to_string(kMostWaitSeconds));
    }
    wait_seconds = static_cast<int>(seconds);
  }

  // Isp.ini and the folder its relative file names are taken from.
  std::string ini;
  std::string program_folder;
  cli::SettingsLookup lookup;
  lookup.found = true;  // named by --config
  if (p.Has("config")) {
    std::error_code ec;
    fs::path config = fs::absolute(NativePath(p.Value("config")), ec);
    if (!fs::exists(config, ec)) {
      PrintError(p.Value("config"), "no such file or folder (--config)");
      return ExitFor(kIspFileError);
    }
    if (fs::is_directory(config, ec)) config /= "Isp.ini";
    if (config.filename() != "Isp.ini") {
      return Usage("--config must name a file called Isp.ini or its folder");
    }
    program_folder = Utf8Path(config.parent_path());
  } else {
    lookup = cli::FindSettingsFile("Isp.ini", "ostrel");
    if (!lookup.error.empty()) {
      PrintError("", lookup.error);
      return ExitFor(kIspFileError);
    }
    program_folder =
        lookup.found ? Utf8Path(NativePath(lookup.path).parent_path()) : ProgramFolder();
  }
  ini = IspIniPath(program_folder);
  // Isp.ini is read once for the whole run; one that is there and cannot be read (far too
  // large, for one) stops every command that takes a setting from it, at once.
  const ::ini::SettingsFile isp_ini = ::ini::ReadSettingsFile(ini);
  const bool takes_no_setting = run.command == "export" ||
                                (run.command == "convert" && p.Has("id")) ||
                                (run.command == "backups" && !p.positional.empty());
  if (!isp_ini.readable() && !takes_no_setting) {
    PrintError("", isp_ini.error);
    return ExitFor(kIspFileError);
  }

  // The operands by name, for the JSON object.
  std::vector<std::pair<std::string, std::string>> extra;
  if (run.command == "read-resources") extra = {{"folder", p.positional[0]}};
  if (run.command == "burn-single") extra = {{"file", p.positional[0]}};
  if (run.command == "convert") extra = {{"file", p.positional[0]}, {"brn", p.positional[1]}};
  if (run.command == "export") extra = {{"file", p.positional[0]}, {"folder", p.positional[1]}};
  if (run.command == "restore") extra = {{"file", p.positional[0]}};

  // The target folder of a read-out or export is made when missing.
  std::string folder;
  if (run.command == "read-resources" || run.command == "export") {
    const std::string& target = p.positional.back();
    std::error_code ec;
    folder = Utf8Path(fs::absolute(NativePath(target), ec));
    if (!ec && !fs::exists(NativePath(folder), ec)) fs::create_directories(NativePath(folder), ec);
    if (ec || !fs::is_directory(NativePath(folder), ec)) {
      PrintError(target, ec ? "cannot create the folder: " + ec.message() : "not a folder");
      return ExitFor(kIspFileError);
    }
    if (run.command == "export") folder.clear();
  }
  cli::ConsoleDialogs dialogs(p.Has("yes"), folder);
  cli::ConsoleServices services(!run.json, OwnVersion(), dialogs);

  if (run.command == "doctor") {
    const DoctorReport report = RunDoctor(LoadUsbSettings(isp_ini.doc), DefaultRuleFolders());
    const int exit_code = report.ok() ? 0 : ExitFor(kIspNoCamera);
    if (p.Has("report")) {
      std::string reason;
      if (!WriteDoctorReport(p.Value("report"), DoctorJson(run, report, exit_code), ini,
                             program_folder, &reason)) {
        PrintError(p.Value("report"), reason);
        return ExitFor(kIspFileError);
      }
      std::printf("Report written to %s (see its README.txt)\n", p.Value("report").c_str());
    }
    if (!run.json) {
      for (const std::string& line : DoctorText(report)) std::printf("%s\n", line.c_str());
      return exit_code;
    }
    std::printf("%s\n", DoctorJson(run, report, exit_code).c_str());
    return exit_code;
  }

  // The file commands need no camera.
  if (run.command == "convert" || run.command == "export") {
    int result = 0;
    if (run.command == "convert") {
      uint16_t id = kDefaultFwFileID;
      if (p.Has("id")) {
        int n = -1;
        try {
          n = std::stoi(p.Value("id"), nullptr, 0);
        } catch (...) {
        }
        if (n < 0 || n > 0xFFFF) return Usage("--id needs a number from 0 to 65535");
        id = static_cast<uint16_t>(n);
      } else {
        IspSettings settings;
        if (!isp_ini.missing &&
            LoadChipSettings(kChipKvrq960, &settings, services, program_folder, isp_ini) == 0) {
          id = settings.FwFileID;
        }
      }
      result = converter.RawToBrn(p.positional[0], p.positional[1], id, services, nullptr);
    } else {
      const std::string& target = p.positional[1];
      if (!EnsureSubFolder(target, "A") || !EnsureSubFolder(target, "B")) {
        PrintError(target, "cannot create the sub-folders A and B");
        result = kIspFileError;
      } else {
        result = ExportResources(p.positional[0], target, services);
        // The export's stop is shown as the window shows it, as a box of its own.
        if (const char* stop = ExportStopText(result)) {
          dialogs.MessageBox(ExeTitle(), stop, platform::Icon::kNone, platform::Buttons::kOk);
        }
      }
    }
    const int exit_code = ExitFor(result);
    if (exit_code != 0) PrintError(p.positional[0], run.command + " failed");
    Report(run, services, dialogs, result, exit_code, {}, extra);
    return exit_code;
  }

  // The backup folder: the operand of backup and backups, else [Backup] of Isp.ini.
  BackupSettings backup = LoadBackupSettings(isp_ini.doc, program_folder);
  if ((run.command == "backup" || run.command == "backups") && !p.positional.empty()) {
    std::error_code ec;
    backup.folder = Utf8Path(fs::absolute(NativePath(p.positional[0]), ec));
  }
  if (p.Has("no-backup")) {
    backup.enabled = false;
    backup.refused.clear();
  }
  if (run.command == "backups") return ListBackups(run, backup.folder);

  if (!lookup.found) {
    PrintError("", "no Isp.ini " + cli::PlacesTried(lookup) + "; name one with --config PATH");
    return ExitFor(kIspFileError);
  }
  if (!run.json) std::fprintf(stderr, "%s: settings from %s\n", kProgram, ini.c_str());
  extra.insert(extra.begin(), {"config", ini});
  if (run.command == "backup" || run.command == "burn" || run.command == "restore") {
    extra.push_back({"backup_folder", backup.folder});
  }
  if (isp_ini.missing) {
    PrintError(ini, "cannot read the flasher's settings: no such file");
    return ExitFor(kIspFileError);
  }
  StartupConfig startup;
  LoadStartupConfig(isp_ini.doc, &startup);

  // The camera: the one Isp.ini names, or the simulator; a simulated run's waits take no time.
  UsbSettings usb = LoadUsbSettings(isp_ini.doc);
  if (p.Has("simulate")) usb.kind = TransportKind::kSimulated;
  if (p.Has("replay")) {
    usb.kind = TransportKind::kReplay;
    std::error_code ec;
    usb.replay_file = Utf8Path(fs::absolute(NativePath(p.Value("replay")), ec));
  }
  run.simulated = usb.kind == TransportKind::kSimulated;
  // A simulated or replayed camera's waits take no real time.
  const bool virtual_time = usb.kind != TransportKind::kLibusb;
  FastClock fast_clock;
  platform::SystemClock system_clock;
  std::unique_ptr<ThreadTimerService> thread_timers;
  platform::Clock& clock = virtual_time ? static_cast<platform::Clock&>(fast_clock) : system_clock;
  TimerService* timers = &fast_clock;
  if (!virtual_time) {
    thread_timers = std::make_unique<ThreadTimerService>();
    timers = thread_timers.get();
  }
  TransportOptions transport_options;
  transport_options.clock = &clock;
  transport_options.simulator_service_period = std::chrono::milliseconds(0);
  transport_options.simulator = LoadSimulatorSettings(isp_ini.doc);
  transport_options.folder = program_folder;
  if (run.simulated && !transport_options.simulator.unknown.empty()) {
    // As --fault refuses a name that is no fault, so does Isp.ini.
    PrintError(ini, "[Simulator] Fault=" + isp_ini.doc.Get("Simulator", "Fault").value_or("") +
                        ": " + UnknownFaultsReason(transport_options.simulator));
    return ExitFor(kIspFileError);
  }
  for (const std::string& name : simulator.faults) AddFaults(name, transport_options.simulator);
  if (camera_mode) {
    transport_options.simulator.camera = camera_mode;
    transport_options.simulator.unknown_camera.clear();
  }
  MadeTransport made = MakeTransport(usb, transport_options);
  run.transport = made.description;
  if (!made.error.empty()) {
    PrintError(usb.replay_file, made.error);
    return ExitFor(kIspFileError);
  }
  const bool param_only = p.Has("param-only");
  const WorkItem work_item = run.command == "read-resources" || run.command == "backup"
                                 ? WorkItem::kRead
                             : run.command == "restore" ? WorkItem::kBurnAndVerify
                                                        : BurnWorkItem(param_only, p.Has("verify"));
  // --record, else Record= of [Usb]: the conversation goes into a trace as it happens.
  std::string trace_path;
  if (p.Has("record") || !usb.record.empty()) {
    trace_path = p.Has("record") ? p.Value("record") : ResolveIn(program_folder, usb.record);
    trace_path = TracePathFor(trace_path, clock);
    trace::RunFacts facts;
    facts.program_version = zelvo::kFlasherProductVersion;
    facts.ids = usb.CameraIds();
    facts.command = run.command;
    const bool item_command = run.command == "burn" || run.command == "restore" ||
                              run.command == "read-resources" || run.command == "backup";
    facts.work_item = item_command ? WorkItemNumber(work_item) : -1;
    facts.verify = work_item == WorkItem::kBurnAndVerify && item_command;
    facts.backup = (run.command == "burn" || run.command == "restore") && backup.enabled;
    if (run.simulated) {
      for (const std::string& name : transport_options.simulator.faults) {
        facts.fault += (facts.fault.empty() ? "" : ",") + name;
      }
    }
    facts.settings = trace::ProtocolSettings(ini);
    if (!p.positional.empty()) facts.files.push_back({"operand", p.positional[0]});
    if (usb.kind == TransportKind::kLibusb) {
      // Where the camera is plugged in; nothing of the machine beyond that.
      const DoctorReport seen = RunDoctor(usb, {});
      facts.libusb_version = seen.libusb_version;
      if (!seen.cameras.empty()) {
        facts.bus = seen.cameras.back().bus;
        facts.address = seen.cameras.back().address;
        facts.port = seen.cameras.back().port;
      }
    }
    std::string reason;
    if (!StartRecording(made, trace_path, std::move(facts), clock, &reason)) {
      PrintError("--record", reason);
      return ExitFor(kIspFileError);
    }
    extra.push_back({"trace", trace_path});
  }
  if (run.simulated && !run.json) {
    std::printf("Simulated camera: no real camera is used; waits run on a virtual clock.\n");
  }

  FlasherSessionParts parts{*made.transport, clock, *timers, services, program_folder};
  parts.isp_ini = &isp_ini;
  parts.progress = [&services](uint64_t done, uint64_t total) {
    services.SetProgress(done, total);
  };
  parts.poll_progress = [&services](uint64_t polls, uint64_t allowed) {
    services.SetPollProgress(polls, allowed);
  };
  FlasherSession session(std::move(parts));
  // --wait bounds the camera's return here, with its own exit code.
  session.dispatcher().SetArrivalLimit(nullptr, {});
  session.startup() = startup;
  IspContext& ctx = session.context();
  IspSettings& settings = session.settings();
  IspDispatcher& dispatcher = session.dispatcher();
  FlasherProcedures& procedures = session.procedures();
  procedures.set_backup(backup);
  procedures.set_converter(converter);
  ResultRecorder recorder(procedures);
  session.SetSteps(&recorder);

  int result = kIspOk;
  bool returned = true;
  std::chrono::milliseconds waited{0};
  const auto started = clock.Now();
  // A file that does not look like what its role needs is refused unless --force.
  const Doubts doubts = p.Has("force") ? Doubts::kSendAnyway : Doubts::kRefuse;
  // One flasher at a time on a real camera; a simulated or replayed run has a camera of its own.
  CameraLock camera_lock;
  std::string busy;
  if (made.kind == TransportKind::kLibusb && !camera_lock.TryTake(DefaultCameraLockPath(), &busy)) {
    PrintError(run.command, busy);
    result = kIspFailed;
  } else if (!made.transport->FindCamera()) {
    // Every command that needs the camera ends the same way without one.
    PrintError(run.command, "camera not found (" + made.description + ")");
    result = kIspNoCamera;
  } else if (run.command == "versions") {
    VersionCheck(ctx, services);
    // The version check writes its lines whatever the camera answers; only a complete answer
    // counts as success.
    std::array<uint8_t, kFwVersionLength> fw{};
    result = GetFwVersion(ctx, fw);
  } else if (run.command == "burn-single") {
    std::error_code ec;
    if (!fs::is_regular_file(NativePath(p.positional[0]), ec)) {
      // The flasher's box does not name the file; a script needs to know which one.
      PrintError(p.positional[0],
                 fs::exists(NativePath(p.positional[0]), ec) ? "not a file" : "no such file");
      result = kIspFileError;
    } else if (!ClearedForCamera(
                   CheckWorkItemFiles({{{FileRole::kSingleImage, p.positional[0]}}, {}, {}}),
                   doubts, services)) {
      result = kIspFileError;
    } else {
      result = procedures.SingleFileBurn(p.positional[0]);
    }
  } else {
    const bool loaded = session.LoadChipSettings(startup.ChipID, &isp_ini) == 0;
    const PreparedWorkItem prepared =
        loaded ? PrepareWorkItem(session, run.command, p) : PreparedWorkItem{};
    if (!loaded || prepared.why == NotPrepared::kBackupRefused) {
      result = kIspFailed;
    } else if (prepared.why == NotPrepared::kFilesMissing) {
      services.Dialogs().MessageBox(ExeTitle(), prepared.missing_box, platform::Icon::kWarning,
                                    platform::Buttons::kOk);
      // The flasher's box does not name the file; a script needs to know which one. An empty
      // key (a fresh per-user Isp.ini) is told as such, with how to fill it.
      if (!prepared.unset_keys.empty()) {
        PrintError("", UnsetChipFilesAdvice(prepared.unset_keys, ini));
      } else if (!prepared.missing.empty()) {
        PrintError(prepared.missing.front(), "no such file");
      }
      result = kIspFileError;
    } else {
      // A backup is the read-out of the firmware image, kept instead of exported.
      if (run.command == "backup") {
        recorder.ReadOutInstead([&] { return procedures.BackupFirmware(backup.folder); });
      }
      // Before anything is sent: the files sent are what their roles need, and every file the
      // work item writes can be written.
      WorkItemFiles files = prepared.files;
      if (run.command == "backup") files.output_folders.push_back(backup.folder);
      if (run.command == "read-resources") files.output_folders.push_back(folder);
      const bool cleared = ClearedForCamera(CheckWorkItemFiles(files), doubts, services);
      if (cleared) dispatcher.Post(IspStart);
      const std::chrono::milliseconds limit = std::chrono::seconds(wait_seconds);
      const std::chrono::milliseconds step{100};
      while (cleared) {
        dispatcher.RunUntilIdle();
        if (!dispatcher.ArrivalRegistered()) break;
        if (made.replay && made.replay->difference()) {
          // The flasher left the recorded conversation: nothing more will come.
          dispatcher.Post(IspEnd);
          continue;
        }
        if (waited >= limit) {
          services.AddLog("Camera did not come back within " + std::to_string(wait_seconds) + " s");
          returned = false;
          dispatcher.Post(IspEnd);
          continue;
        }
        if (made.simulator) {
          // Nothing happens on the simulated bus between its events: the virtual clock jumps to
          // the next one, or to the limit, instead of ticking through a wait of hours.
          std::chrono::milliseconds jump = limit - waited;
          if (const auto next = made.simulator->NextEvent()) {
            jump = std::min(
                jump, std::chrono::duration_cast<std::chrono::milliseconds>(*next - clock.Now()));
          }
          jump = std::max(jump, std::chrono::milliseconds(1));
          clock.SleepFor(jump);
          made.simulator->Service();
          waited += jump;
        } else if (made.replay) {
          clock.SleepFor(step);
          made.replay->Service();
          waited += step;
        } else {
          std::this_thread::sleep_for(step);
          waited += step;
        }
        services.SetWaitProgress(static_cast<uint64_t>(waited.count() / 1000),
                                 static_cast<uint64_t>(wait_seconds));
      }
      services.SetWaitProgress(0, 0);
      dispatcher.UnregisterArrivalNotice();
      result = cleared ? recorder.result() : kIspFileError;
      // A read whose read-out never ran read nothing.
      if (settings.WorkItem == WorkItem::kRead && result == kIspOk && !recorder.read_out_ran()) {
        result = kIspFailed;
      }
    }
  }
  int exit_code = !busy.empty() ? kExitCameraBusy : returned ? ExitFor(result) : kExitNoReturn;
  if (made.replay) {
    if (const auto difference = made.replay->Incomplete()) {
      PrintError("replay", "the flasher did not follow the trace: " + *difference);
      services.AddLog("Replay differs: " + *difference);
      exit_code = kExitReplayDiffers;
    }
  }
  if (made.recording) {
    // The run's log beside its trace, for the report of a problem.
    std::string log;
    for (const std::string& line : services.log()) log += line + "\n";
    zelvo::io::IoError log_error;
    if (!zelvo::io::ReplaceFile(trace_path + ".log", log, &log_error)) {
      PrintError("--record", log_error.Text());
    }
    made.recording->Close();
    const std::string trace_error = made.recording->error();
    if (!trace_error.empty()) PrintError("--record", "the trace is incomplete: " + trace_error);
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started);
  Report(run, services, dialogs, result, exit_code, elapsed, extra);
  return exit_code;
}

}  // namespace ostrel_cli
