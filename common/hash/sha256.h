// SHA-256, to tell whether a kept file is still the one that was kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/io/checked_io.h"

namespace zelvo {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t n);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  std::array<uint8_t, 32> Final();
  // Final() as 64 lower-case hex digits.
  std::string FinalHex();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pending_size_ = 0;
  uint64_t length_ = 0;
};

std::string Sha256Hex(std::string_view bytes);
// The hash of a regular file read in pieces; nullopt with `error` set when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path, io::IoError* error);

}  // namespace zelvo
