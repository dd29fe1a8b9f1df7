// ostrel-cli convert: a raw dump made into a BRN file.
#include <string>

#include "cli/ostrel/ostrel_context.h"
#include "flasher/config/isp_config.h"
#include "flasher/usb/isp_results.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

int Convert(Context& context) {
  const cli::Parsed& p = context.p;
  // The id is the default unless --id names one, or unless the KVRQ960 settings of Isp.ini load
  // and give their FwFileID.
  uint16_t id = kDefaultFwFileID;
  if (p.Has("id")) {
    int n = -1;
    try {
      // Base 0 accepts decimal, 0x hex and leading-0 octal, so "0x100" gives 256. A text that is
      // no number throws, leaving n at -1 so that the range check rejects it.
      n = std::stoi(p.Value("id"), nullptr, 0);
    } catch (...) {
    }
    if (n < 0 || n > 0xFFFF) return Usage("--id needs a number from 0 to 65535");
    id = static_cast<uint16_t>(n);
  } else {
    IspSettings settings;
    // A missing Isp.ini, or chip settings that fail to load, leaves the default id in place
    // without any message.
    if (!context.isp_ini.missing &&
        LoadChipSettings(kChipKvrq960, &settings, *context.services, context.program_folder,
                         context.isp_ini) == 0) {
      id = settings.FwFileID;
    }
  }
  // The first operand is the raw dump read and the second the BRN written; the result is reported
  // through EndFileCommand.
  const int result =
      context.converter.RawToBrn(p.positional[0], p.positional[1], id, *context.services, nullptr);
  return EndFileCommand(context, result);
}

// --id names what Isp.ini would give.
bool TakesNoSetting(const cli::Parsed& p) { return p.Has("id"); }

}  // namespace

// Takes exactly two operands; with --id, TakesNoSetting lets it run without settings from Isp.ini.
const Command kConvertCommand = {
    "convert",
    "Usage: ostrel-cli convert RAW BRN [--id N]\n"
    "Converts a raw dump into a BRN file; the image entry gets the id N (default FwFileID of\n"
    "Isp.ini, else 256).\n",
    /*operands=*/2,
    /*optional_operands=*/0,
    /*standalone=*/false,
    Command::Folder::kNone,
    /*operand_names=*/{"file", "brn"},
    /*takes_no_setting=*/TakesNoSetting,
    Convert,
};

}  // namespace ostrel_cli
