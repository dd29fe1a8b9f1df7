#include "flasher/config/paths.h"

#include "common/io/checked_io.h"
#include "common/paths/path_names.h"

namespace ostrel {

std::string ProgramFolder() {
  const std::string path = zelvo::paths::ExecutablePath();
  if (path.empty()) return ".";
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  // A folder, FIFO or device is no file to burn; opening one never blocks here.
  zelvo::io::InputFile in;
  return in.Open(path);
}

}  // namespace ostrel
