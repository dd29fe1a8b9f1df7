#include "common/paths/path_names.h"

#include <unistd.h>

#include <climits>

namespace zelvo::paths {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '/' || dir.back() == kPathSeparator)) return dir + name;
  return dir + kPathSeparator + name;
}

std::string FileNamePart(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

const std::string& ExeTitle() {
  static const std::string title = [] {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string name = n > 0 ? FileNamePart(std::string(buffer, static_cast<size_t>(n))) : "";
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
  }();
  return title;
}

}  // namespace zelvo::paths
