/*
 * Computes SHA-256 through libsodium's streaming functions. A Sha256 sets up libsodium and its
 * state when built; Update may follow any number of times before one Final or FinalHex.
 * FileSha256Hex feeds a file through it in chunks.
 */
#include "common/hash/sha256.h"

#include <sodium/core.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/io/input_file.h"

namespace zelvo {
namespace {

// libsodium is set up once per process before its first use; concurrent first uses wait here.
void InitSodium() {
  // The static's initialiser runs once even under concurrent first calls, and a process that
  // cannot hash stops here.
  static const bool ready = sodium_init() >= 0;
  if (!ready) {
    std::fputs("libsodium could not be initialised\n", stderr);
    std::abort();
  }
}

}  // namespace

Sha256::Sha256() {
  InitSodium();
  crypto_hash_sha256_init(&state_);
}

void Sha256::Update(const void* data, size_t n) {
  crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), n);
}

std::array<uint8_t, 32> Sha256::Final() {
  static_assert(crypto_hash_sha256_BYTES == 32);
  std::array<uint8_t, 32> out;
  crypto_hash_sha256_final(&state_, out.data());
  return out;
}

std::string Sha256::FinalHex() {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : Final()) {
    // High nibble first, in lowercase: 0xA7 gives "a7", so 32 bytes make 64 characters.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.FinalHex();
}

std::optional<std::string> FileSha256Hex(const std::string& path, io::IoError* error) {
  io::InputFile file;
  if (!file.Open(path)) {
    if (error) *error = file.error();
    return std::nullopt;
  }
  Sha256 hash;
  // A 1 MiB buffer. A read of 0 bytes ends the loop, while a failed read returns nullopt with the
  // file's error.
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    auto got = file.Read(buffer.data(), buffer.size());
    if (!got) {
      if (error) *error = file.error();
      return std::nullopt;
    }
    if (*got == 0) break;
    hash.Update(buffer.data(), *got);
  }
  return hash.FinalHex();
}

}  // namespace zelvo
