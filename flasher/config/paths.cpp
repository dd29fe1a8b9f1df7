#include "flasher/config/paths.h"

#include <unistd.h>

#include <climits>
#include <fstream>

namespace ostrel {
namespace {

std::string& ExeDirStorage() {
  static std::string dir = ProgramFolder();
  return dir;
}

}  // namespace

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

const std::string& ExeDir() { return ExeDirStorage(); }
void SetExeDir(std::string dir) { ExeDirStorage() = std::move(dir); }

std::string FileNamePart(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in);
}

}  // namespace ostrel
