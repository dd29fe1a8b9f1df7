// What went wrong with a file, for a message that names it, and the sizes such messages show.
#pragma once

#include <cstdint>
#include <string>

namespace zelvo::io {

// What went wrong, for a message that names the file: `path` and the system's `reason`.
struct IoError {
  std::string path;
  std::string reason;
  // The system's error number where there is one (ENOENT for a missing file), else 0.
  int code = 0;

  // "PATH: REASON"
  std::string Text() const;
  bool NotFound() const;
};

// "67108864 bytes (64 MiB)": a count of bytes, with its whole binary unit when it has one.
std::string ByteCount(uint64_t bytes);
// Why a file of `size` bytes is refused under a bound of `max_size`: "SIZE bytes (..), larger
// than MAX bytes (..), the most it may hold".
std::string TooLargeReason(uint64_t size, uint64_t max_size);

}  // namespace zelvo::io
