// SHA-256, to tell whether a kept file is still the one that was kept. libsodium computes it;
// a target that includes this links zelvo_hash.
#pragma once

#include <sodium/crypto_hash_sha256.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/io/io_error.h"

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
  crypto_hash_sha256_state state_;
};

std::string Sha256Hex(std::string_view bytes);
// The hash of a regular file read in pieces; nullopt with `error` set when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path, io::IoError* error);

}  // namespace zelvo
