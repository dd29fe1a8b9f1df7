/*
 * Takes the machine-wide camera lock as a non-waiting lock on a file opened for reading. The file
 * is first created empty if it is missing. The open file is the lock: it holds until Release,
 * destruction or the process ending.
 */
#include "flasher/usb/camera_lock.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace ostrel {

std::string DefaultCameraLockPath() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  // When the temporary folder cannot be found, the lock file goes in the current directory.
  if (ec) folder = ".";
  return zelvo::io::Utf8Path(folder / "ostrel-camera.lock");
}

bool CameraLock::TryTake(const std::string& path, std::string* error) {
  if (held()) return true;
  // The file holds nothing; it is made once and only ever locked.
  if (zelvo::io::KindOf(path) == zelvo::io::PathKind::kMissing) {
    if (std::FILE* made = zelvo::io::OpenStdio(path, "ab")) std::fclose(made);
  }
  zelvo::io::InputFile file;
  if (!file.Open(path)) {
    if (error) *error = "cannot use the lock file " + file.error().Text();
    return false;
  }
  if (!file.TryLock()) {
    if (error) *error = CameraBusyText(path);
    return false;
  }
  file_ = std::move(file);
  return true;
}

std::string CameraBusyText(const std::string& lock_path) {
  return "Another flasher is working with the camera (it holds " + lock_path +
         "). Nothing was sent; start again when it has finished.";
}

}  // namespace ostrel
