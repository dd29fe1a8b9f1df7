// CRC-32 of IEEE 802.3 (reflected polynomial EDB88320), the checksum common archive and
// checksum tools print, over buffers and whole files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crc32_detail {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Ways of folding bytes into the register; all give the same value.
enum class Crc32Kind {
  kTable,     // one table look-up per byte: the definition
  kSliceBy8,  // eight bytes per step with eight tables: the portable fast path
  kPclmul,    // carry-less multiplication folding 64 bytes per step (x86-64 with PCLMULQDQ)
  kVpclmul,   // the same on 512-bit registers, 256 bytes per step (AVX-512 with VPCLMULQDQ)
};

// Every kind this processor runs, and the fastest of them.
std::vector<Crc32Kind> AvailableCrc32Kinds();
Crc32Kind BestCrc32Kind();

uint32_t UpdateWith(Crc32Kind kind, uint32_t crc_register, const void* data, size_t length);

}  // namespace crc32_detail

// Entry n: n shifted right eight times, xor-ed with EDB88320 whenever a 1 is shifted out.
inline constexpr std::array<uint32_t, 256> CRC32Table = crc32_detail::MakeCrc32Table();

// The register after folding `length` bytes of `data` into it (register = (register >> 8) ^
// CRC32Table[(register ^ byte) & FF] per byte). No data or no length leaves it unchanged.
uint32_t UpdateCRC32(uint32_t crc_register, const void* data, size_t length);

// CRC-32 of the whole file read front to back in blocks of 64 KiB (register started at FFFFFFFF,
// inverted at the end); an empty file gives 0. nullopt when the file cannot be opened or read,
// with the file and the reason in `error`.
std::optional<uint32_t> FileCRC32(const std::string& file_name, std::string* error = nullptr);
