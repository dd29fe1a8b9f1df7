// ostrel-cli usbmon-import: a capture of Linux's USB monitor as a trace to replay.
#include <cstdio>
#include <string>

#include "cli/ostrel/ostrel_context.h"
#include "common/io/checked_io.h"
#include "flasher/trace/trace_file.h"
#include "flasher/trace/usbmon.h"
#include "flasher/usb/isp_results.h"

namespace ostrel_cli {
namespace {

using namespace ostrel;

// Reads the capture text, converts it and writes the trace. Each failure prints the path and
// reason and returns the file-error exit code. On success it prints how many events there are, how
// many carry bytes known only in part, and how many lines were skipped.
int UsbmonImport(Context& context) {
  const std::string& from = context.p.positional[0];
  const std::string& to = context.p.positional[1];
  const std::string bus = context.p.Has("bus") ? context.p.Value("bus") : "";
  trace::UsbmonOptions options;
  if (!bus.empty()) {
    // stoi throws on no digits or on overflow, which becomes -1, so "--bus x" and "--bus 0" both
    // give a usage error. Trailing text is accepted: "3x" parses as bus 3.
    try {
      options.bus = std::stoi(bus);
    } catch (...) {
      options.bus = -1;
    }
    if (options.bus <= 0) return Usage("--bus needs a bus number");
  }
  std::string error;
  zelvo::io::IoError io_error;
  // The whole capture is read at once, up to 2 GiB (1 << 31 bytes).
  auto text = zelvo::io::ReadWholeFileText(from, 1ull << 31, &io_error);
  if (!text) {
    PrintError(from, io_error.reason);
    return ExitFor(kIspFileError);
  }
  auto converted = trace::ConvertUsbmon(*text, options, &error);
  if (!converted) {
    PrintError(from, error);
    return ExitFor(kIspFileError);
  }
  if (!trace::WriteTrace(to, converted->trace, {}, &error)) {
    PrintError(to, error);
    return ExitFor(kIspFileError);
  }
  std::printf("%zu events, %zu of them with bytes known only in part; %zu lines skipped\n",
              converted->trace.events.size(), converted->partial, converted->skipped);
  return 0;
}

}  // namespace

const Command kUsbmonImportCommand = {
    "usbmon-import",
    "Usage: ostrel-cli usbmon-import CAPTURE TRACE [--bus N]\n"
    "Converts a capture of Linux's USB monitor in its text form (as\n"
    "`cat /sys/kernel/debug/usb/usbmon/Nu` gives it while a program talks to the camera)\n"
    "into a trace for --replay: the vendor control requests and bulk transfers, and an\n"
    "arrival where the camera comes back under a new address. The kernel's text keeps only\n"
    "the first 32 bytes of a transfer; such transfers are replayed from what is known\n"
    "(sent bytes matched on their start, received bytes after it answered as zeros), and\n"
    "their number is told.\n",
    /*operands=*/2,
    /*optional_operands=*/0,
    /*standalone=*/true,
    Command::Folder::kNone,
    /*operand_names=*/{},
    /*takes_no_setting=*/nullptr,
    UsbmonImport,
};

}  // namespace ostrel_cli
