// Paths of the flasher: the folder of its executable and the file-name part of a path.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

// The separator of paths this program builds.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The folder of the running program, read from the system, without a trailing separator.
std::string ProgramFolder();

// The executable's file name without its extension: the caption of the flasher's message boxes.
const std::string& ExeTitle();

// `dir` and `name` with one platform separator between them.
std::string JoinPath(const std::string& dir, const std::string& name);

// The text after the last '\' or '/' of `path`, or the whole path when it holds none.
std::string FileNamePart(const std::string& path);
// True when `path` is a regular file (or a link to one) that opens for reading.
bool FileExists(const std::string& path);

}  // namespace ostrel
