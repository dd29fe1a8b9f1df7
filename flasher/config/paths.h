// Paths of the flasher: the folder of its executable and the file-name part of a path.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

// The folder of the running executable without a trailing separator; set once at start-up.
const std::string& ExeDir();
void SetExeDir(std::string dir);
// The folder of the running program, read from the system.
std::string ProgramFolder();

// The text after the last '\' or '/' of `path`, or the whole path when it holds none.
std::string FileNamePart(const std::string& path);
// True when `path` is not empty and opens for reading.
bool FileExists(const std::string& path);

}  // namespace ostrel
