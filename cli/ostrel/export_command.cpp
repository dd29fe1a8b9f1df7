// ostrel-cli export: every resource of a BRN file into a folder.
#include <string>

#include "cli/ostrel/ostrel_context.h"
#include "flasher/brn/resource_export.h"
#include "flasher/config/paths.h"
#include "flasher/usb/isp_results.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

int Export(Context& context) {
  const cli::Parsed& p = context.p;
  int result = 0;
  const std::string& target = p.positional[1];
  if (!EnsureSubFolder(target, "A") || !EnsureSubFolder(target, "B")) {
    PrintError(target, "cannot create the sub-folders A and B");
    result = kIspFileError;
  } else {
    result = ExportResources(p.positional[0], target, *context.services);
    // The export's stop is shown as the window shows it, as a box of its own.
    if (const char* stop = ExportStopText(result)) {
      context.dialogs->MessageBox(ExeTitle(), stop, platform::Icon::kNone, platform::Buttons::kOk);
    }
  }
  return EndFileCommand(context, result);
}

bool TakesNoSetting(const cli::Parsed&) { return true; }

}  // namespace

const Command kExportCommand = {
    "export",
    "Usage: ostrel-cli export BRN FOLDER\n"
    "Writes every resource of the BRN file below FOLDER as FOLDER/files.ini names it.\n",
    /*operands=*/2,
    /*optional_operands=*/0,
    /*standalone=*/false,
    Command::Folder::kExport,
    /*operand_names=*/{"file", "folder"},
    /*takes_no_setting=*/TakesNoSetting,
    Export,
};

}  // namespace ostrel_cli
