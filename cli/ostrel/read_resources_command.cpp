// ostrel-cli read-resources: the camera's resources read into a folder and exported.
#include "cli/ostrel/camera_run.h"
#include "cli/ostrel/ostrel_context.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

int ReadResources(Context& context) {
  CameraRun run(context, {WorkItem::kRead, /*burns=*/false, /*uses_backup_folder=*/false});
  if (const auto stop = run.Open()) return *stop;
  return run.Finish([&run, &context] {
    return run.RunWorkItem([&run] { return run.session().PrepareRead(); }, context.folder);
  });
}

}  // namespace

const Command kReadResourcesCommand = {
    "read-resources",
    "Usage: ostrel-cli read-resources FOLDER\n"
    "Reads the camera's resource image into FOLDER (raw dump and BRN file named after the\n"
    "firmware file) and exports it through FOLDER/files.ini into FOLDER, FOLDER/A and\n"
    "FOLDER/B. Existing read-out files are replaced only with --yes.\n",
    /*operands=*/1,
    /*optional_operands=*/0,
    /*standalone=*/false,
    Command::Folder::kReadOut,
    /*operand_names=*/{"folder"},
    /*takes_no_setting=*/nullptr,
    ReadResources,
};

}  // namespace ostrel_cli
