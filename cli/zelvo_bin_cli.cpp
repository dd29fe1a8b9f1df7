// zelvo-bin-cli: the firmware editor's work from a command line, on the same core functions as
// the editor's window (search, firmware information, camera settings, settings block,
// Config.txt), for batch patching and scripts. One file per command in zelvo_bin/; here the
// options, the help and the dispatch.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/zelvo_bin/zelvo_context.h"
#include "common/io/checked_io.h"

namespace {

using namespace zelvo_cli;

constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  not found: the pattern, a signature or a marker is absent, or a value is out of range\n"
    "  2  usage error: unknown command, option, setting name or value\n"
    "  3  a file could not be read or written, or ended too early\n"
    "With several files the highest code met is returned; every file is still processed.\n";

constexpr char kMainHelp[] =
    "Usage: zelvo-bin-cli [--json] [--lang en|ru] COMMAND ARGS...\n"
    "\n"
    "Commands (zelvo-bin-cli COMMAND --help for each):\n"
    "  info FILE...                      CRC-32, size, sensor and version of firmware images\n"
    "  find FILE PATTERN [--text|--nocase] [--start N]\n"
    "                                    first offset of a byte pattern or a text\n"
    "  get FILE... [SETTING...]          decoded camera settings with their signature offsets\n"
    "  set FILE... SETTING=VALUE... [--dry-run] [--backup]\n"
    "                                    apply presets and brightness in place\n"
    "  block FILE export|import|show [TEMP]\n"
    "                                    the 53-byte settings block\n"
    "  config show|set [KEY=VALUE...] [--file PATH]\n"
    "                                    the Config.txt settings of the camera\n"
    "\n"
    "Options:\n"
    "  --json       one JSON object per file or operation on standard output\n"
    "  --lang LANG  texts of the editor's Russian (ru) or English (en, default) mode\n"
    "  --help       this text, or a command's own\n"
    "\n"
    "Files are changed by writing a hidden working file beside them (.NAME.new-*) and renaming\n"
    "it over the file. Before it writes, each write removes the working files that a killed\n"
    "write of the same file left behind, unless a live writer still holds them.\n"
    "\n";

constexpr const Command* kCommands[] = {
    &kInfoCommand, &kFindCommand, &kGetCommand, &kSetCommand, &kBlockCommand, &kConfigCommand,
};

// Every option, whether it takes a value, and the commands that take it (all when none are
// named). Any other command refuses it.
struct OptionUse {
  cli::OptionForm form;
  std::string_view commands;  // names separated by blanks
};
constexpr OptionUse kOptions[] = {
    {{"json", false}, ""},       {{"lang", true}, ""},        {{"help", false}, ""},
    {{"text", false}, "find"},   {{"nocase", false}, "find"}, {{"start", true}, "find"},
    {{"dry-run", false}, "set"}, {{"backup", false}, "set"},  {{"file", true}, "config"},
};

bool Takes(const OptionUse& option, std::string_view command) {
  return cli::NamesCommand(option.commands, command);
}

}  // namespace

int main(int argc, char** argv) {
  // A write past `ulimit -f` fails with its reason like any failed write.
  zelvo::io::IgnoreFileSizeSignal();
  std::vector<std::string> args = cli::Utf8Arguments(argc, argv);
  std::vector<cli::OptionForm> forms;
  for (const OptionUse& option : kOptions) forms.push_back(option.form);
  cli::Parsed p;
  std::string error;
  if (!cli::Parse(args, forms, &p, &error)) return Usage(error);
  Context context;
  context.json = p.Has("json");
  if (p.Has("lang")) {
    if (p.Value("lang") != "ru" && p.Value("lang") != "en") return Usage("--lang is ru or en");
    context.russian = p.Value("lang") == "ru";
  }
  if (p.positional.empty()) {
    if (p.Has("help")) {
      std::printf("%s%s", kMainHelp, kExitCodes);
      return kExitOk;
    }
    return Usage("no command");
  }
  const std::string name = p.positional.front();
  p.positional.erase(p.positional.begin());
  const Command* command = nullptr;
  for (const Command* c : kCommands) {
    if (c->name == name) command = c;
  }
  if (!command) return Usage("unknown command \"" + name + "\"");
  if (p.Has("help")) {
    std::printf("%.*s\n%s", static_cast<int>(command->help.size()), command->help.data(),
                kExitCodes);
    return kExitOk;
  }
  // Each command takes only its own options; the first refused in the options' order is told.
  for (const auto& [given, value] : p.options) {
    for (const OptionUse& option : kOptions) {
      if (given == option.form.name && !Takes(option, name)) {
        return Usage("--" + given + " is no option of " + name);
      }
    }
  }
  return command->run(context, p);
}
