/*
 * Builds and splits path text and finds the running executable's full path and its title, without
 * touching the filesystem beyond asking the system for the executable.
 */
#include "common/paths/path_names.h"

#include <climits>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "common/io/checked_io.h"

namespace zelvo::paths {

std::string JoinPath(const std::string& dir, const std::string& name) {
  // A trailing '/' or platform separator is reused rather than doubled; an empty dir still gets
  // one, giving "/files.ini" on POSIX.
  if (!dir.empty() && (dir.back() == '/' || dir.back() == kPathSeparator)) return dir + name;
  return dir + kPathSeparator + name;
}

std::string FileNamePart(const std::string& path) {
  // Both separators count on every platform, so Windows-style names split on POSIX too; "dir/"
  // gives "".
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ExecutablePath() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A return equal to the buffer size means the name was cut; that and failure both give "".
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return io::Utf8Path(std::filesystem::path(buffer));
#else
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
#endif
}

const std::string& ExeTitle() {
  // Computed on the first call and kept for the life of the process. "tool.exe" gives "tool",
  // while ".hidden" keeps its dot because the dot must come after position 0.
  static const std::string title = [] {
    std::string name = FileNamePart(ExecutablePath());
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
  }();
  return title;
}

}  // namespace zelvo::paths
