// Paths of the flasher: the folder of its executable and whether a file to burn is there. The
// path texts (separator, join, name part, title) are common/paths/path_names.h's.
#pragma once

#include <string>

#include "common/paths/path_names.h"

namespace ostrel {

using zelvo::paths::ExeTitle;
using zelvo::paths::FileNamePart;
using zelvo::paths::JoinPath;
using zelvo::paths::kPathSeparator;

// The folder of the running program, read from the system, without a trailing separator.
std::string ProgramFolder();

// True when `path` is a regular file (or a link to one) that opens for reading.
bool FileExists(const std::string& path);

}  // namespace ostrel
