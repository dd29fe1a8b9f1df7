// Process-wide transfer sizes of the ISP protocol: 128-byte blocks and 4 KiB bulk chunks at
// start, 256 bytes and 64 KiB once the chip's settings are loaded.
#pragma once

#include <atomic>
#include <cstdint>

namespace ostrel {

inline constexpr uint32_t kStartBlockSize = 128;
inline constexpr uint32_t kStartChunkSize = 4 * 1024;
inline constexpr uint32_t kChipBlockSize = 256;
inline constexpr uint32_t kChipChunkSize = 64 * 1024;

inline std::atomic<uint32_t> IspBlockSize{kStartBlockSize};
inline std::atomic<uint32_t> IspChunkSize{kStartChunkSize};

}  // namespace ostrel
