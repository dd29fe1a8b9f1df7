// What the window shows while an update check runs off its thread: a progress line with a
// Cancel button. The window uses a progress dialog; tests put a recording double in its place.
#pragma once

#include <cstdint>
#include <string>

namespace updater {

class UpdateProgress {
 public:
  virtual ~UpdateProgress() = default;
  // Shown when the check begins; `text` says what runs.
  virtual void Start(const std::string& text) = 0;
  // Bytes of the current transfer so far and its announced total (0 = unknown).
  virtual void Advance(uint64_t received, uint64_t total) = 0;
  // True once the operator asked to cancel.
  virtual bool CancelRequested() const = 0;
  virtual void Finish() = 0;
};

}  // namespace updater
