// One flasher at a time talks to the camera: a window and ostrel-cli (or two of either) take a
// lock on this machine before they start work that reaches the camera. The lock is the system's
// file lock, so a flasher that dies leaves none behind.
#pragma once

#include <string>

#include "common/io/checked_io.h"

namespace ostrel {

// The lock file of this machine's cameras, in the temporary folder (TMPDIR).
std::string DefaultCameraLockPath();

class CameraLock {
 public:
  CameraLock() = default;
  CameraLock(const CameraLock&) = delete;
  CameraLock& operator=(const CameraLock&) = delete;

  // Takes the lock at `path` without waiting; true when held now (also when already held).
  // False, with why in `error`, when another flasher holds it or the file cannot be made.
  bool TryTake(const std::string& path, std::string* error = nullptr);
  void Release() { file_.Close(); }
  bool held() const { return file_.is_open(); }

 private:
  zelvo::io::InputFile file_;
};

// The line that tells the operator another flasher holds the camera.
std::string CameraBusyText(const std::string& lock_path);

}  // namespace ostrel
