/*
 * Shared plumbing of the ostrel-cli commands: procedure result codes become exit codes, errors and
 * the final report are printed, and the run's context is built before a command runs. Prepare
 * checks --fault, --camera and --wait, finds and reads Isp.ini once, records the operands for the
 * JSON report and makes the target folder of folder-writing commands. Only after all those checks
 * pass does it create the console dialogs and services, so a command may use them only after
 * Prepare returned nullopt. EndFileCommand joins ExitFor, an error line and Report.
 * BackupSettingsOf layers the operand and --no-backup over [Backup].
 */
#include "cli/ostrel/ostrel_context.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/json_writer.h"
#include "common/io/checked_io.h"
#include "flasher/app/product_version.h"
#include "flasher/config/isp_config.h"
#include "flasher/config/paths.h"
#include "flasher/usb/isp_results.h"
#include "zelvo_version.h"

namespace ostrel_cli {

namespace fs = std::filesystem;
// Paths are UTF-8 here and wide names at the system's edge (see checked_io.h).
using zelvo::io::NativePath;
using zelvo::io::Utf8Path;
using namespace ostrel;

namespace {

// One row of the mapping: a procedure's result code, the process exit code it becomes, and the
// meaning ExitCodeHelp prints for it.
struct ExitCode {
  int result;
  int exit;
  const char* meaning;
};
// ExitFor searches these rows in order and ExitCodeHelp prints them in this order. Exit 2 has no
// row because it comes only from Usage. If a result appeared twice, its first row would win.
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

// This program's own version, parsed into four 16-bit parts and handed to the console services in
// Prepare.
std::array<uint16_t, 4> OwnVersion() { return ParseProductVersion(zelvo::kFlasherProductVersion); }

}  // namespace

// A linear lookup in kExitCodes. Any result not in the table, for example an unlisted negative
// code, becomes exit 1, the same as kIspFailed.
int ExitFor(int result) {
  for (const ExitCode& e : kExitCodes) {
    if (e.result == result) return e.exit;
  }
  return 1;
}

std::string ExitCodeHelp() {
  std::string out = "Exit codes:\n";
  // Each line is formatted into 160 bytes; snprintf cuts a longer meaning short instead of writing
  // past the buffer.
  char line[160];
  for (const ExitCode& e : kExitCodes) {
    std::snprintf(line, sizeof line, "  %2d  %s (result %d)\n", e.exit, e.meaning, e.result);
    out += line;
    // The usage code is inserted right after the row with exit 1, so the printed list stays in
    // numeric order as long as the table is sorted by exit code.
    if (e.exit == 1) out += "   2  usage error: unknown command or option, missing argument\n";
  }
  // Codes 14 to 16 are not reached through ExitFor, so they have no table row and are appended
  // after the table.
  std::snprintf(line, sizeof line, "  %2d  the camera did not come back from its restart in time\n",
                kExitNoReturn);
  out += line;
  std::snprintf(line, sizeof line,
                "  %2d  with --replay: the flasher did not ask what the trace holds\n",
                kExitReplayDiffers);
  out += line;
  std::snprintf(line, sizeof line, "  %2d  another flasher is working with the camera\n",
                kExitCameraBusy);
  return out + line;
}

// Prints "ostrel-cli: what: reason" to standard error. With an empty what the middle separator is
// dropped, giving "ostrel-cli: reason".
void PrintError(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "%s: %s%s%s\n", kProgram, what.c_str(), what.empty() ? "" : ": ",
               reason.c_str());
}

// Used for every command-line error: the hint is appended, e.g. "ostrel-cli: no command (see
// --help)", and the usage exit code 2 is returned.
int Usage(const std::string& reason) {
  PrintError("", reason + " (see --help)");
  return kExitUsage;
}

// Needs the services and dialogs that Prepare made. Without --json, only a failure is told, as one
// line with the command, exit code and result; success prints nothing here. With --json, one
// object goes to standard output: the run's facts, each pair of extra as its own member, the
// services' log, status and caption, and every message box shown.
void Report(const Context& context, int result, int exit_code, std::chrono::milliseconds elapsed) {
  const Run& run = context.run;
  const cli::ConsoleServices& services = *context.services;
  const cli::ConsoleDialogs& dialogs = *context.dialogs;
  const std::vector<std::pair<std::string, std::string>>& extra = context.extra;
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
  // extra keeps insertion order, so the operands that Prepare pushed come before facts a command
  // added later.
  for (const auto& [key, value] : extra) w.Member(key, value);
  w.Member("log", services.log())
      .Member("status", services.status())
      .Member("caption", services.caption())
      .Key("messages")
      .BeginArray();
  for (const auto& shown : dialogs.shown()) {
    w.BeginObject().Member("title", shown.title).Member("text", shown.text).EndObject();
  }
  // elapsed comes from the caller; EndFileCommand passes zero.
  w.EndArray().Member("elapsed_ms", static_cast<int64_t>(elapsed.count())).EndObject();
  std::printf("%s\n", w.str().c_str());
}

// For commands that work on files. The error line names the first operand, e.g. "ostrel-cli:
// in.brn: export failed", and Report then adds its own summary line or JSON object.
int EndFileCommand(const Context& context, int result) {
  const int exit_code = ExitFor(result);
  if (exit_code != 0) PrintError(context.p.positional[0], context.run.command + " failed");
  Report(context, result, exit_code, {});
  return exit_code;
}

// Each early return carries an exit code whose reason has already been printed. The dialogs and
// services are made last, only after every check has passed and the read-out folder is known.
std::optional<int> Prepare(const Command& command, Context& context) {
  const cli::Parsed& p = context.p;
  if (p.Has("fault")) {
    AddFaults(p.Value("fault"), context.simulator);
    // Any unknown fault name stops the run with a usage error.
    if (!context.simulator.unknown.empty()) return Usage(UnknownFaultsReason(context.simulator));
  }
  if (p.Has("camera")) {
    context.camera_mode = CameraModeNamed(p.Value("camera"));
    if (!context.camera_mode) {
      return Usage("unknown camera \"" + p.Value("camera") + "\"; cameras: strict kind");
    }
  }
  if (p.Has("wait")) {
    const std::string& text = p.Value("wait");
    // stoll throws on no digits or out of range; both become -1 so the range check refuses them.
    // used catches trailing text: "30s" parses 30 but consumes 2 of 3 characters and is refused.
    // "0" and "90000" fail the range of 1 to 86400.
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
    context.wait_seconds = static_cast<int>(seconds);
  }

  // Isp.ini and the folder its relative file names are taken from.
  cli::SettingsLookup& lookup = context.lookup;
  // Set before the branch so that a file named by --config counts as found; without --config the
  // whole lookup is replaced below.
  lookup.found = true;  // named by --config
  if (p.Has("config")) {
    std::error_code ec;
    // The UTF-8 option becomes a native path. On failure absolute yields an empty path, which
    // exists() rejects.
    fs::path config = fs::absolute(NativePath(p.Value("config")), ec);
    if (!fs::exists(config, ec)) {
      PrintError(p.Value("config"), "no such file or folder (--config)");
      return ExitFor(kIspFileError);
    }
    // A folder is taken as the folder holding Isp.ini. A file must itself be named Isp.ini, so
    // /x/Isp.ini and /x both give program folder /x, while /x/other.ini is refused.
    if (fs::is_directory(config, ec)) config /= "Isp.ini";
    if (config.filename() != "Isp.ini") {
      return Usage("--config must name a file called Isp.ini or its folder");
    }
    context.program_folder = Utf8Path(config.parent_path());
  } else {
    // An error from the search stops the run with the file-error code. Finding nothing is not an
    // error: ProgramFolder() is used instead.
    lookup = cli::FindSettingsFile("Isp.ini", "ostrel");
    if (!lookup.error.empty()) {
      PrintError("", lookup.error);
      return ExitFor(kIspFileError);
    }
    context.program_folder =
        lookup.found ? Utf8Path(NativePath(lookup.path).parent_path()) : ProgramFolder();
  }
  // Even with --config, the file read is the one IspIniPath derives from the program folder.
  context.ini = IspIniPath(context.program_folder);
  // Isp.ini is read once for the whole run; one that is there and cannot be read (far too
  // large, for one) stops every command that takes a setting from it, at once.
  context.isp_ini = ::ini::ReadSettingsFile(context.ini);
  // A null takes_no_setting means the command always needs settings, so an unreadable Isp.ini
  // stops it.
  const bool takes_no_setting = command.takes_no_setting && command.takes_no_setting(p);
  if (!context.isp_ini.readable() && !takes_no_setting) {
    PrintError("", context.isp_ini.error);
    return ExitFor(kIspFileError);
  }

  // The first null name ends the list, so {"folder"} records one pair; operands beyond the names
  // are not recorded.
  for (size_t i = 0; i < command.operand_names.size() && command.operand_names[i]; ++i) {
    context.extra.push_back({command.operand_names[i], p.positional[i]});
  }

  // The target folder of a read-out or export is made when missing.
  if (command.folder != Command::Folder::kNone) {
    // The folder is always the last operand, which also holds for commands with optional operands.
    const std::string& target = p.positional.back();
    std::error_code ec;
    std::string folder = Utf8Path(fs::absolute(NativePath(target), ec));
    // The folder is made only when missing, with all its parents. An existing file of that name is
    // then refused as "not a folder".
    if (!ec && !fs::exists(NativePath(folder), ec)) fs::create_directories(NativePath(folder), ec);
    if (ec || !fs::is_directory(NativePath(folder), ec)) {
      PrintError(target, ec ? "cannot create the folder: " + ec.message() : "not a folder");
      return ExitFor(kIspFileError);
    }
    // Only a read-out keeps the folder in the context. An export's folder is made here, but its
    // command takes the path from its own operand.
    if (command.folder == Command::Folder::kReadOut) context.folder = folder;
  }
  // The services are built over the dialogs just emplaced, so these two lines must stay in this
  // order. The dialogs get --yes and the read-out folder, which is empty for other commands.
  context.dialogs.emplace(p.Has("yes"), context.folder);
  context.services.emplace(!context.run.json, OwnVersion(), *context.dialogs);
  return std::nullopt;
}

// Starts from [Backup] of Isp.ini, resolved against the program folder. The operand of backup or
// backups then replaces the folder, and --no-backup turns backups off and clears refused.
BackupSettings BackupSettingsOf(const Context& context) {
  // The backup folder: the operand of backup and backups, else [Backup] of Isp.ini.
  BackupSettings backup = LoadBackupSettings(context.isp_ini.doc, context.program_folder);
  const std::string& command = context.run.command;
  // The command name is checked because other commands, restore for one, have a first operand that
  // is a file, not a backup folder.
  if ((command == "backup" || command == "backups") && !context.p.positional.empty()) {
    std::error_code ec;
    backup.folder = Utf8Path(fs::absolute(NativePath(context.p.positional[0]), ec));
  }
  if (context.p.Has("no-backup")) {
    backup.enabled = false;
    backup.refused.clear();
  }
  return backup;
}

}  // namespace ostrel_cli
