/*
 * Reports a file's size through std::filesystem using error codes instead of exceptions. A missing
 * path, a non-regular file or a failed size query all give -1.
 */
#include "editor/functions/binary_file.h"

#include <filesystem>
#include <system_error>

namespace zelvo {

int64_t FileSizeOf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file(std::u8string(path.begin(), path.end()));
  if (!fs::is_regular_file(file, ec)) return -1;
  const uintmax_t size = fs::file_size(file, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace zelvo
