#include "flasher/config/paths.h"

#include <unistd.h>

#include <climits>

#include "common/io/checked_io.h"

namespace ostrel {

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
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
