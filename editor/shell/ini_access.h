// One value at a time from an INI file in a folder beside the program (relative to the
// current directory, which callers first set to the program's folder).
#pragma once

#include <string>

// "folder" + separator (unless it already ends in one) + "file".
std::string IniFilePath(const std::string& folder, const std::string& file);

// Creates the folder when missing (one level; a failure shows later as a missing value or a
// failed write). Missing file, section or key yields `fallback`.
std::string ReadIniString(const std::string& folder, const std::string& file,
                          const std::string& section, const std::string& key,
                          const std::string& fallback);

// Writes one value; false with the system's reason in `error` when the folder or the file
// cannot be created or written.
bool WriteIniString(const std::string& folder, const std::string& file, const std::string& section,
                    const std::string& key, const std::string& value, std::string* error = nullptr);
