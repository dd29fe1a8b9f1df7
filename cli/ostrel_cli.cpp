// ostrel-cli: the flasher's work items from a command line, on the same procedures and
// dispatcher as the flasher's window, for scripted burns and read-outs on a workbench. One file
// per command in ostrel/, over a context built once (ostrel/ostrel_context.h); here the help,
// the option table and the dispatch.
#include "cli/ostrel_cli.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/ostrel/ostrel_context.h"
#include "common/io/checked_io.h"

namespace ostrel_cli {
namespace {

// Printed, with ExitCodeHelp appended, when --help comes without a command. After a command name,
// that command's own help is printed instead.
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

// Searched by name in RunOstrelCli. Names must be unique, because that search keeps the last
// match.
constexpr const Command* kCommands[] = {
    &kVersionsCommand, &kBurnCommand,          &kBackupCommand,       &kRestoreCommand,
    &kBackupsCommand,  &kReadResourcesCommand, &kBurnSingleCommand,   &kConvertCommand,
    &kExportCommand,   &kUsbmonImportCommand,  &kUsbmonExportCommand, &kDoctorCommand,
};

// Every option: whether it takes a value, and the commands that take it, that is read and check
// it (all of them when none are named). Another command refuses it with `refusal`, or where
// there is none lets it pass unread (the usbmon commands, which work on files alone, do so with
// the options of the others). For a command that takes it, `excludes` must be absent and
// `needs` present, else `broken` is told. Checked in this order; the first broken rule is told.
struct OptionUse {
  // The option's name and whether it takes a value, handed to cli::Parse.
  cli::OptionForm form;
  std::string_view commands;  // names separated by blanks
  // When null, a command outside commands accepts the option and ignores it.
  const char* refusal = nullptr;
  const char* excludes = nullptr;
  const char* needs = nullptr;
  const char* broken = nullptr;
};
// The commands that open a camera. backups, convert, export, doctor and the usbmon commands are
// absent, so --record and --replay are refused for them.
constexpr char kCameraCommands[] = "versions burn backup restore read-resources burn-single";
// Every command but the usbmon ones. Rows that use this list carry no refusal, so the usbmon
// commands let those options pass unread.
constexpr char kAllButUsbmon[] =
    "versions burn backup restore backups read-resources burn-single convert export doctor";
constexpr char kCameraOnly[] =
    "--record and --replay belong to the commands that talk to the camera";
// Row order is the order of checks in BrokenOptionRule and of the forms given to the parser. For
// "burn --verify --param-only", verify's row passes, and param-only's row finds verify present and
// tells "exclude each other". For "burn --simulate --replay t" the simulate row refuses the pair,
// while usbmon-import lets both pass unread.
constexpr OptionUse kOptions[] = {
    {{"verify", false}, "burn", "--verify and --param-only belong to burn"},
    {{"param-only", false},
     "burn",
     "--verify and --param-only belong to burn",
     "verify",
     nullptr,
     "--verify and --param-only exclude each other"},
    {{"no-backup", false}, "burn restore", "--no-backup belongs to burn and restore"},
    {{"id", true}, "convert", "--id belongs to convert"},
    {{"report", true}, "doctor", "--report belongs to doctor"},
    {{"record", true}, kCameraCommands, kCameraOnly},
    {{"replay", true}, kCameraCommands, kCameraOnly},
    {{"bus", true}, "usbmon-import", "--bus belongs to usbmon-import"},
    {{"simulate", false},
     kAllButUsbmon,
     nullptr,
     "replay",
     nullptr,
     "--replay and --simulate exclude each other"},
    {{"fault", true}, kAllButUsbmon, nullptr, nullptr, "simulate", "--fault belongs to --simulate"},
    {{"camera", true},
     kAllButUsbmon,
     nullptr,
     nullptr,
     "simulate",
     "--camera belongs to --simulate"},
    {{"config", true}, kAllButUsbmon},
    {{"wait", true}, kAllButUsbmon},
    {{"yes", false}, kAllButUsbmon},
    {{"force", false}, kAllButUsbmon},
    {{"json", false}, kAllButUsbmon},
    {{"help", false}, ""},
};

// True when command is among the option's blank-separated names.
bool Takes(const OptionUse& option, std::string_view command) {
  return cli::NamesCommand(option.commands, command);
}

// The first rule of the option table that the options given break, or null.
const char* BrokenOptionRule(const cli::Parsed& p, std::string_view command) {
  // Rows for options not given are skipped, so only given options can break a rule.
  for (const OptionUse& option : kOptions) {
    if (!p.Has(option.form.name)) continue;
    if (!Takes(option, command)) {
      if (option.refusal) return option.refusal;
      continue;
    }
    // Both checks share one message. A row with neither excludes nor needs never fails here.
    if ((option.excludes && p.Has(option.excludes)) || (option.needs && !p.Has(option.needs))) {
      return option.broken;
    }
  }
  return nullptr;
}

}  // namespace

// Steps run in this order: parse every known option, handle a bare --help, take the command name
// off the operands, find the command, answer its --help, check the operand count and option rules,
// Prepare unless standalone, then run. Every refusal before Prepare is a usage error with exit 2.
int RunOstrelCli(int argc, char** argv, const ostrel::BrnConverter& converter) {
  // A write past `ulimit -f` fails with its reason like any failed write.
  zelvo::io::IgnoreFileSizeSignal();
  // Arguments are taken as UTF-8 strings, the form the rest of the CLI uses for paths.
  const std::vector<std::string> args = cli::Utf8Arguments(argc, argv);
  std::vector<cli::OptionForm> forms;
  for (const OptionUse& option : kOptions) forms.push_back(option.form);
  cli::Parsed p;
  std::string error;
  if (!cli::Parse(args, forms, &p, &error)) return Usage(error);
  // With no command, --help prints the main help and exit codes; anything else is the usage error
  // "no command".
  if (p.positional.empty()) {
    if (p.Has("help")) {
      std::printf("%s%s", kMainHelp, ExitCodeHelp().c_str());
      return 0;
    }
    return Usage("no command");
  }
  const std::string name = p.positional.front();
  // From here on positional holds only the command's operands, so positional[0] is the first word
  // after the command name.
  p.positional.erase(p.positional.begin());
  // Context keeps a reference to p, so p must outlive it; both live until the command returns.
  Context context(p, converter);
  context.run.command = name;
  context.run.json = p.Has("json");
  const Command* command = nullptr;
  for (const Command* c : kCommands) {
    if (c->name == name) command = c;
  }
  if (!command) return Usage("unknown command \"" + name + "\"");
  // --help after a command wins over every check below, so "burn --help --verify --param-only"
  // still prints help.
  if (p.Has("help")) {
    std::printf("%.*s\n%s", static_cast<int>(command->help.size()), command->help.data(),
                ExitCodeHelp().c_str());
    return 0;
  }
  // For export (2 operands, 0 optional) exactly 2 are allowed, and the message reads "export takes
  // 2 operand(s)". A command with 0 required and 1 optional would read "takes 0 or 1 operand(s)".
  if (p.positional.size() < command->operands ||
      p.positional.size() > command->operands + command->optional_operands) {
    return Usage(name + " takes " + std::to_string(command->operands) +
                 (command->optional_operands
                      ? " or " + std::to_string(command->operands + command->optional_operands)
                      : std::string()) +
                 " operand(s)");
  }
  // Option rules are checked after the count, so a wrong operand count is told first.
  if (const char* broken = BrokenOptionRule(p, name)) return Usage(broken);
  // Standalone commands skip Prepare, so the context's Isp.ini, folder, dialogs and services stay
  // empty for them.
  if (!command->standalone) {
    if (const auto stop = Prepare(*command, context)) return *stop;
  }
  return command->run(context);
}

}  // namespace ostrel_cli
