/*
 * Converts between UTF-8 std::string paths and std::filesystem::path through u8string, byte for
 * byte in both directions.
 */
#include "common/io/native_path.h"

namespace zelvo::io {

std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace zelvo::io
