// ostrel-cli usbmon-export: a trace as the text of Linux's USB monitor.
#include <string>

#include "cli/ostrel/ostrel_context.h"
#include "common/io/checked_io.h"
#include "flasher/trace/trace_file.h"
#include "flasher/trace/usbmon.h"
#include "flasher/usb/isp_results.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

// Reads the trace, renders it with default usbmon options and writes the text to the capture path.
// Either failure prints the path and reason and returns the file-error exit code; nothing is
// written when the trace cannot be read.
int UsbmonExport(Context& context) {
  const std::string& from = context.p.positional[0];
  const std::string& to = context.p.positional[1];
  const trace::UsbmonOptions options;
  std::string error;
  auto read = trace::ReadTrace(from, &error);
  if (!read) {
    PrintError(from, error);
    return ExitFor(kIspFileError);
  }
  zelvo::io::IoError io_error;
  if (!zelvo::io::ReplaceFile(to, trace::ExportUsbmon(*read, options), &io_error)) {
    PrintError(to, io_error.reason);
    return ExitFor(kIspFileError);
  }
  return 0;
}

}  // namespace

// Standalone: Prepare is skipped, so no Isp.ini is read and no services exist. The command
// therefore returns 0 itself instead of going through EndFileCommand.
const Command kUsbmonExportCommand = {
    "usbmon-export",
    "Usage: ostrel-cli usbmon-export TRACE CAPTURE\n"
    "Writes the transfers of a trace as usbmon text, with all their bytes.\n",
    /*operands=*/2,
    /*optional_operands=*/0,
    /*standalone=*/true,
    Command::Folder::kNone,
    /*operand_names=*/{},
    /*takes_no_setting=*/nullptr,
    UsbmonExport,
};

}  // namespace ostrel_cli
