// ostrel-cli burn: the three files of Isp.ini burnt, and read back with --verify.
#include "cli/ostrel/camera_run.h"
#include "cli/ostrel/ostrel_context.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

// --param-only also turns off check_files, so a parameter-only burn gets a choice with checking of
// the files off.
int Burn(Context& context) {
  const BurnChoice choice{context.p.Has("param-only"), context.p.Has("verify"),
                          /*check_files=*/!context.p.Has("param-only")};
  // burns=true makes the trace record whether a backup is enabled; uses_backup_folder puts the
  // backup folder into the run's report.
  CameraRun run(context, {BurnWorkItem(choice.param_only, choice.verify), /*burns=*/true,
                          /*uses_backup_folder=*/true});
  if (const auto stop = run.Open()) return *stop;
  // An empty output folder adds nothing to the files the prepared burn already names for checking.
  return run.Finish([&run, &choice] {
    return run.RunWorkItem([&run, &choice] { return run.session().PrepareBurn(choice); }, "");
  });
}

}  // namespace

// Takes no operands; everything it burns comes from Isp.ini and the flags.
const Command kBurnCommand = {
    "burn",
    "Usage: ostrel-cli burn [--verify] [--param-only] [--no-backup]\n"
    "Burns the parameter file, core and firmware named in Isp.ini (section Q960) as \"ISP\"\n"
    "does, waits for the camera's return and commits the burn. --verify reads the firmware\n"
    "back and compares it (files beside the firmware file); --param-only downloads the\n"
    "parameter file alone. Before the firmware is written, the camera's own firmware is read\n"
    "out and kept in the backup folder (section Backup of Isp.ini: Enabled, Folder; default\n"
    "Backups beside Isp.ini); a failed backup stops the burn with nothing written.\n"
    "--no-backup burns without one.\n",
    /*operands=*/0,
    /*optional_operands=*/0,
    /*standalone=*/false,
    Command::Folder::kNone,
    /*operand_names=*/{},
    /*takes_no_setting=*/nullptr,
    Burn,
};

}  // namespace ostrel_cli
