// Transfer sizes of the ISP protocol: 128-byte blocks and 4 KiB bulk chunks at start, 256 bytes
// and 64 KiB once the KVRQ960's settings are loaded. They belong to one flasher run
// (FlasherSession), never to the process.
#pragma once

#include <cstdint>

namespace ostrel {

inline constexpr uint32_t kStartBlockSize = 128;
inline constexpr uint32_t kStartChunkSize = 4 * 1024;
inline constexpr uint32_t kChipBlockSize = 256;
inline constexpr uint32_t kChipChunkSize = 64 * 1024;

struct TransferSizes {
  uint32_t block = kStartBlockSize;  // unit of the firmware image and its block counts
  uint32_t chunk = kStartChunkSize;  // one bulk call
};

inline constexpr TransferSizes kStartSizes{kStartBlockSize, kStartChunkSize};
inline constexpr TransferSizes kChipSizes{kChipBlockSize, kChipChunkSize};

}  // namespace ostrel
