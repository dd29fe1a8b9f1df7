// ostrel-cli burn-single: the single-file burn of chips other than the KVRQ960.
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/ostrel/camera_run.h"
#include "cli/ostrel/ostrel_context.h"
#include "common/io/checked_io.h"
#include "flasher/procedures/preflight.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

namespace fs = std::filesystem;
using zelvo::io::NativePath;

int BurnSingle(Context& context) {
  CameraRun run(context, {});
  if (const auto stop = run.Open()) return *stop;
  return run.Finish([&run, &context] {
    const std::string& file = context.p.positional[0];
    std::error_code ec;
    if (!fs::is_regular_file(NativePath(file), ec)) {
      // The flasher's box does not name the file; a script needs to know which one.
      PrintError(file, fs::exists(NativePath(file), ec) ? "not a file" : "no such file");
      return kIspFileError;
    }
    if (!ClearedForCamera(CheckWorkItemFiles({{{FileRole::kSingleImage, file}}, {}, {}}),
                          run.doubts(), *context.services)) {
      return kIspFileError;
    }
    return run.procedures().SingleFileBurn(file);
  });
}

}  // namespace

const Command kBurnSingleCommand = {
    "burn-single",
    "Usage: ostrel-cli burn-single FILE\n"
    "The single-file burn (with the bad-pixel table when LinkFlag is 1 in Isp.ini).\n",
    /*operands=*/1,
    /*optional_operands=*/0,
    /*standalone=*/false,
    Command::Folder::kNone,
    /*operand_names=*/{"file"},
    /*takes_no_setting=*/nullptr,
    BurnSingle,
};

}  // namespace ostrel_cli
