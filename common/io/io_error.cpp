/*
 * Builds the text of file errors. ByteCount gives a byte count plus its largest whole binary unit,
 * and TooLargeReason uses it for both numbers in a too-large message.
 */
#include "common/io/io_error.h"

#include <cerrno>
#include <cstdio>

namespace zelvo::io {

std::string IoError::Text() const { return path + ": " + reason; }

bool IoError::NotFound() const { return code == ENOENT; }

std::string ByteCount(uint64_t bytes) {
  std::string text = std::to_string(bytes) + " bytes";
  // Whole units read at a glance: 64 MiB rather than 67108864 bytes alone.
  static constexpr struct {
    uint64_t size;
    const char* name;
  } kUnits[] = {{uint64_t{1} << 30, "GiB"}, {uint64_t{1} << 20, "MiB"}, {uint64_t{1} << 10, "KiB"}};
  // Units run from largest to smallest, so the first that fits is the one shown.
  for (const auto& unit : kUnits) {
    if (bytes >= unit.size) {
      char shown[32];
      // A remainder shows one decimal. 3670016 gives "3670016 bytes (3.5 MiB)", while 67108864
      // gives "(64 MiB)". Anything under 1024 gets no unit.
      std::snprintf(shown, sizeof shown, bytes % unit.size ? " (%.1f %s)" : " (%.0f %s)",
                    static_cast<double>(bytes) / static_cast<double>(unit.size), unit.name);
      return text + shown;
    }
  }
  return text;
}

std::string TooLargeReason(uint64_t size, uint64_t max_size) {
  return ByteCount(size) + ", larger than " + ByteCount(max_size) + ", the most it may hold";
}

}  // namespace zelvo::io
