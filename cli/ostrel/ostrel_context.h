// What every command of ostrel-cli shares: the exit codes, how errors and results are told, and
// the context that is built once before a command runs (the options' values checked, Isp.ini
// found and read once, the read-out folder made, the console's dialogs and services, and the
// converter of raw dumps). Each command lives in a file of its own.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camera_sim/simulator_settings.h"
#include "cli/command_line.h"
#include "cli/console_services.h"
#include "cli/settings_lookup.h"
#include "common/ini/ini_file.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_converter.h"

namespace ostrel_cli {

inline constexpr char kProgram[] = "ostrel-cli";

// Stable exit codes; the procedures' result codes map onto them.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoReturn = 14;
inline constexpr int kExitReplayDiffers = 15;
inline constexpr int kExitCameraBusy = 16;
// The longest --wait: a day is beyond any camera's restart, and keeps a typo from meaning years.
inline constexpr long long kMostWaitSeconds = 24 * 60 * 60;

int ExitFor(int result);
std::string ExitCodeHelp();

void PrintError(const std::string& what, const std::string& reason);
// Tells a command-line error and gives its exit code.
int Usage(const std::string& reason);

struct Run {
  bool json = false;
  bool simulated = false;
  std::string transport;
  std::string command;
};

struct Context;

// A command: its name, its help, its operands, what it needs of the context, and its work.
struct Command {
  std::string_view name;
  std::string_view help;
  size_t operands;
  size_t optional_operands;
  // Works on files alone: runs before Isp.ini is looked for, on the options and operands.
  bool standalone;
  // Where an operand names the folder a read-out or an export writes into: it is made when
  // missing (the last operand).
  enum class Folder { kNone, kReadOut, kExport } folder;
  // The operands by name in the JSON object (as many as there are names).
  std::array<const char*, 2> operand_names;
  // True where, with these options and operands, the command takes no setting from Isp.ini, so
  // that one that cannot be read does not stop it; null: it always takes settings.
  bool (*takes_no_setting)(const cli::Parsed& parsed);
  int (*run)(Context& context);
};

extern const Command kVersionsCommand;
extern const Command kBurnCommand;
extern const Command kBackupCommand;
extern const Command kRestoreCommand;
extern const Command kBackupsCommand;
extern const Command kReadResourcesCommand;
extern const Command kBurnSingleCommand;
extern const Command kConvertCommand;
extern const Command kExportCommand;
extern const Command kUsbmonImportCommand;
extern const Command kUsbmonExportCommand;
extern const Command kDoctorCommand;

// Built once; a command reads what it needs from here.
struct Context {
  Context(const cli::Parsed& parsed, const ostrel::BrnConverter& raw_converter)
      : p(parsed), converter(raw_converter) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const cli::Parsed& p;  // the options, and the operands after the command's name
  const ostrel::BrnConverter& converter;
  Run run;
  // --fault, --camera and --wait, checked.
  ostrel::SimulatorSettings simulator;
  std::optional<ostrel::CameraMode> camera_mode;
  int wait_seconds = 120;
  // Isp.ini, read once for the whole run, and the folder its relative file names are taken
  // from.
  std::string ini;
  std::string program_folder;
  cli::SettingsLookup lookup;
  ini::SettingsFile isp_ini;
  // The operands by name, and later facts of the run, for the JSON object.
  std::vector<std::pair<std::string, std::string>> extra;
  std::string folder;  // the read-out's folder, the answer of the folder picker
  std::optional<cli::ConsoleDialogs> dialogs;
  std::optional<cli::ConsoleServices> services;
};

// Checks the options' values, finds and reads Isp.ini, makes the command's folder and the
// console's services; nullopt to go on, else the exit code to stop with (told).
std::optional<int> Prepare(const Command& command, Context& context);

// The backup folder and choice: [Backup] of Isp.ini, a FOLDER operand of backup and backups,
// and --no-backup.
ostrel::BackupSettings BackupSettingsOf(const Context& context);

// The whole operation as one JSON object, or its summary line.
void Report(const Context& context, int result, int exit_code, std::chrono::milliseconds elapsed);
// The end of a command that works on files: its exit code, told.
int EndFileCommand(const Context& context, int result);

}  // namespace ostrel_cli
