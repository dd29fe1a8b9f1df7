// ostrel-cli backup: the camera's firmware read out and kept as a backup.
#include "cli/ostrel/camera_run.h"
#include "cli/ostrel/ostrel_context.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

int Backup(Context& context) {
  CameraRun run(context, {WorkItem::kRead, /*burns=*/false, /*uses_backup_folder=*/true});
  if (const auto stop = run.Open()) return *stop;
  return run.Finish([&run] {
    // A backup is the read-out of the firmware image, kept instead of exported.
    run.recorder().ReadOutInstead(
        [&run] { return run.procedures().BackupFirmware(run.backup().folder); });
    return run.RunWorkItem([&run] { return run.session().PrepareRead(); }, run.backup().folder);
  });
}

}  // namespace

const Command kBackupCommand = {
    "backup",
    "Usage: ostrel-cli backup [FOLDER]\n"
    "Reads the camera's firmware out and keeps it as a backup (BRN, raw dump, size and\n"
    "SHA-256 in backups.ini) in FOLDER, else the backup folder of Isp.ini. Nothing is\n"
    "written to the camera, and no backup is ever replaced.\n",
    /*operands=*/0,
    /*optional_operands=*/1,
    /*standalone=*/false,
    Command::Folder::kNone,
    /*operand_names=*/{},
    /*takes_no_setting=*/nullptr,
    Backup,
};

}  // namespace ostrel_cli
