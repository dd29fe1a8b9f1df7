// Our UTF-8 paths at the edge to the system's file API. On Windows a std::string path given to
// fopen, std::fstream or std::filesystem is read in the ANSI code page, so a name outside it
// (Cyrillic on a Western system, any UTF-8 name) would not open: these pass the wide name.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace zelvo::io {

std::filesystem::path NativePath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);
// std::fopen of a UTF-8 path.
std::FILE* OpenStdio(const std::string& utf8, const char* mode);

}  // namespace zelvo::io
