// What the flasher's procedures need from its window: the log list, the status bar, the three
// operation buttons, the caption, the product version, and message boxes and pickers. The
// window implements it (on its own thread); tests use a recording double.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/platform/services.h"
#include "flasher/log_sink.h"

namespace ostrel {

// The log list is the LogSink the file formats and the protocol write to.
class DialogServices : public LogSink {
 public:
  virtual void ClearLog() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // Enables or disables the three operation buttons together.
  virtual void EnableButtons(bool enabled) = 0;
  virtual void Repaint() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // The program's own product version, four numbers.
  virtual std::array<uint16_t, 4> ProductVersion() const = 0;
  // Progress of long work (bytes moved, polls made); total 0 ends the display.
  virtual void SetProgress(uint64_t done, uint64_t total) { (void)done, (void)total; }
  // Message boxes and pickers; title is the executable's name where the flasher shows one.
  virtual platform::Dialogs& Dialogs() = 0;
};

}  // namespace ostrel
