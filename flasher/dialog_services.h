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

// The stages of a work item that the window names, each with a bar of its own.
enum class WorkStage { kBackup, kDownload, kBurn, kReadBack, kCompare };
// "Backup", "Download", "Burn", "Read-back", "Compare".
const char* StageName(WorkStage stage);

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
  // The same within a named stage of the work item; total 0 ends the display as above.
  virtual void SetStageProgress(WorkStage stage, uint64_t done, uint64_t total) {
    (void)stage;
    SetProgress(done, total);
  }
  // A stage begins (at 0 %), or has reached its end successfully (100 %).
  virtual void StageStarted(WorkStage stage) { (void)stage; }
  virtual void StageFinished(WorkStage stage) { (void)stage; }
  // Message boxes and pickers; title is the executable's name where the flasher shows one.
  virtual platform::Dialogs& Dialogs() = 0;
};

}  // namespace ostrel
