// ostrel-cli restore: a kept backup burnt back, and verified.
#include "cli/ostrel/camera_run.h"
#include "cli/ostrel/ostrel_context.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

// When Open returns an exit code, the camera run could not start and the command ends at once.
// Otherwise Finish runs the work item, which prepares the restore from the FILE operand and writes
// into no folder (the empty string).
int Restore(Context& context) {
  CameraRun run(context, {WorkItem::kBurnAndVerify, /*burns=*/true, /*uses_backup_folder=*/true});
  if (const auto stop = run.Open()) return *stop;
  return run.Finish([&run, &context] {
    return run.RunWorkItem(
        [&run, &context] { return run.session().PrepareRestore(context.p.positional[0]); }, "");
  });
}

}  // namespace

// Folder::kNone because the operand is a file, so Prepare makes no folder for it.
const Command kRestoreCommand = {
    "restore",
    "Usage: ostrel-cli restore FILE [--no-backup]\n"
    "Burns the kept backup FILE (a .brn in a backup folder) with the parameter file and core\n"
    "of Isp.ini, and verifies it. A backup whose SHA-256 no longer matches backups.ini is\n"
    "refused. The camera is backed up first unless --no-backup.\n",
    /*operands=*/1,
    /*optional_operands=*/0,
    /*standalone=*/false,
    Command::Folder::kNone,
    /*operand_names=*/{"file"},
    /*takes_no_setting=*/nullptr,
    Restore,
};

}  // namespace ostrel_cli
