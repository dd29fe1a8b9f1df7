// Linux's kernel USB monitor, text format "1u" (as `cat /sys/kernel/debug/usb/usbmon/Nu` gives
// it), to and from traces. A capture shows every device of the bus and the kernel's own
// requests; the conversion keeps the camera's vendor control requests and its bulk transfers,
// and an arrival where the camera comes back under a new address. The kernel's text keeps only
// the first 32 bytes of each transfer: such transfers become partial events.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "flasher/trace/trace_file.h"

namespace ostrel::trace {

struct UsbmonOptions {
  int bus = 0;  // 0: any bus
  // Endpoint numbers of the bulk pipes in the written text.
  int bulk_in_endpoint = 1;
  int bulk_out_endpoint = 2;
};

struct UsbmonConversion {
  Trace trace;
  size_t partial = 0;  // transfers whose bytes the capture holds only in part
  size_t skipped = 0;  // lines of other devices, standard requests, other kinds
};

// Converts usbmon text into a trace; nullopt with `error` naming the line when a line that
// belongs to the camera does not read.
std::optional<UsbmonConversion> ConvertUsbmon(std::string_view text, const UsbmonOptions& options,
                                              std::string* error);
// Writes the trace's transfers as usbmon text with whole data words (a submission line and a
// completion line each); the camera takes a new address after each arrival.
std::string ExportUsbmon(const Trace& trace, const UsbmonOptions& options);

}  // namespace ostrel::trace
