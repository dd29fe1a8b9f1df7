/*
 * Reads and writes single INI values in a file inside a named folder. Each call first tries to
 * create that folder, one level only and with errors ignored. It then joins folder and file name
 * with the platform separator and passes the path to the ini library's profile-string routines, so
 * relative folder names resolve against the current directory.
 */
#include "editor/shell/ini_access.h"

#include <filesystem>

#include "common/ini/ini_file.h"

namespace {

#ifdef _WIN32
// Backslash on Windows so joined paths take the native form; IniFilePath still accepts either
// separator already ending a folder.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Errors land in ec and are dropped, so a folder that cannot be made shows up only as a fallback
// read or a failed write. An empty folder name means the current directory, and nothing is
// created.
void EnsureFolder(const std::string& folder) {
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directory(folder, ec);
}

}  // namespace

std::string IniFilePath(const std::string& folder, const std::string& file) {
  // For example, "Language/" with "a.ini" gives "Language/a.ini", and "" with "a.ini" gives just
  // "a.ini".
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + file;
  return folder + kSeparator + file;
}

std::string ReadIniString(const std::string& folder, const std::string& file,
                          const std::string& section, const std::string& key,
                          const std::string& fallback) {
  EnsureFolder(folder);
  return ini::GetProfileString(IniFilePath(folder, file), section, key, fallback);
}

bool WriteIniString(const std::string& folder, const std::string& file, const std::string& section,
                    const std::string& key, const std::string& value, std::string* error) {
  EnsureFolder(folder);
  return ini::WriteProfileString(IniFilePath(folder, file), section, key, value, error);
}
