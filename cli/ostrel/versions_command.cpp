// ostrel-cli versions: the version check of the camera.
#include <array>
#include <cstdint>

#include "cli/ostrel/camera_run.h"
#include "cli/ostrel/ostrel_context.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/usb/isp_protocol.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

int Versions(Context& context) {
  CameraRun run(context, {});
  if (const auto stop = run.Open()) return *stop;
  return run.Finish([&run, &context] {
    IspContext& ctx = run.session().context();
    VersionCheck(ctx, *context.services);
    // The version check writes its lines whatever the camera answers; only a complete answer
    // counts as success.
    std::array<uint8_t, kFwVersionLength> fw{};
    return GetFwVersion(ctx, fw);
  });
}

}  // namespace

const Command kVersionsCommand = {
    "versions",
    "Usage: ostrel-cli versions\nThe version check: AP, firmware and customer versions.\n",
    /*operands=*/0,
    /*optional_operands=*/0,
    /*standalone=*/false,
    Command::Folder::kNone,
    /*operand_names=*/{},
    /*takes_no_setting=*/nullptr,
    Versions,
};

}  // namespace ostrel_cli
