// Path texts shared by the file formats and both programs: the separator of paths we build, a
// folder joined with a name, the name part of a path, and the running program's title. No
// settings folder is involved, so the file formats need nothing of the flasher's configuration.
#pragma once

#include <string>

namespace zelvo::paths {

// The separator of paths this program builds.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// `dir` and `name` with one platform separator between them.
std::string JoinPath(const std::string& dir, const std::string& name);

// The text after the last '\' or '/' of `path`, or the whole path when it holds none.
std::string FileNamePart(const std::string& path);

// The running executable's full path (UTF-8), or "" when the system does not tell.
std::string ExecutablePath();

// The executable's file name without its extension: the caption of the flasher's message boxes.
const std::string& ExeTitle();

}  // namespace zelvo::paths
