/*
 * Opens a C stdio stream from a UTF-8 path and mode through their wide-character names.
 */
#include "common/io/native_path.h"

namespace zelvo::io {

std::FILE* OpenStdio(const std::string& utf8, const char* mode) {
  return _wfopen(NativePath(utf8).c_str(), NativePath(mode).c_str());
}

}  // namespace zelvo::io
