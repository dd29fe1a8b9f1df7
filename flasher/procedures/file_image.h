// Images built from files for the camera: a file read whole into a buffer bounded by what the
// file really held, zero fill to whole blocks, and the 512 KiB single-file image with its
// bad-pixel table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// The single-file image when a bad-pixel table is linked in: 512 KiB of 0xFF.
inline constexpr size_t kLinkedImageSize = 0x80000;
inline constexpr size_t kMinBadpixelSize = 256;
inline constexpr size_t kMaxBadpixelSize = 1024;
// WriteSetup carries the block count in 16 bits.
inline constexpr uint32_t kMaxWriteSetupBlocks = 0xFFFF;

struct FileImage {
  // The file's bytes followed by zero bytes; bytes.size() >= size.
  std::vector<uint8_t> bytes;
  // How many bytes the file gave.
  uint32_t size = 0;
  // The size the file had when it was opened.
  uint64_t stated_size = 0;
  // Why the read failed, naming the file ("PATH not found", "PATH: the file is empty").
  std::string error;
};

// Reads the regular file at `path` into a zero-filled buffer of its size plus `extra` bytes.
// Returns 0, 2 when it does not open or read, is empty or is no regular file (a FIFO, device or
// folder is refused at once), 8 when the buffer cannot be had (also for a file beyond 32-bit
// sizes, which no transfer can carry); `error` then says why. A file that grows between its
// size and its read gives only the bytes it had; one that shrinks gives the bytes still there.
int ReadFileImage(const std::string& path, size_t extra, FileImage* image);

// Whole blocks that hold `size` bytes.
uint32_t BlockCount(uint64_t size, uint32_t block_size);

// The single-file image: 0xFF up to 512 KiB, `file` from offset 0 and `table` so that it ends
// one byte before the end, over the file's tail where they meet. Empty when the table is not
// 256 to 1024 bytes or the file is larger than the image.
std::vector<uint8_t> BuildLinkedImage(const std::vector<uint8_t>& file, uint32_t file_size,
                                      const std::vector<uint8_t>& table, uint32_t table_size);

struct CompareSizes {
  uint64_t first = 0;
  uint64_t second = 0;
};
// 0 when the regular files `first` and `second` hold the same bytes, 1 when they differ in a
// byte or in size (a read-back shorter or longer than the burnt image proves nothing), 2 when
// either does not open, 8 when no buffer is to be had. `sizes`, when given, gets both sizes once
// both are open.
int CompareFiles(const std::string& first, const std::string& second,
                 CompareSizes* sizes = nullptr);

}  // namespace ostrel
