/*
 * On POSIX, fopen takes the UTF-8 bytes unchanged.
 */
#include "common/io/native_path.h"

namespace zelvo::io {

std::FILE* OpenStdio(const std::string& utf8, const char* mode) {
  return std::fopen(utf8.c_str(), mode);
}

}  // namespace zelvo::io
