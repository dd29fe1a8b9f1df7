// Images built from files for the camera: a file read whole into a buffer bounded by what the
// file really held, zero fill to whole blocks, and the 512 KiB single-file image with its
// bad-pixel table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/io/checked_io.h"
#include "common/io/large_buffer.h"
#include "flasher/brn/brn_layout.h"

namespace ostrel {

// The single-file image when a bad-pixel table is linked in: 512 KiB of 0xFF.
inline constexpr size_t kLinkedImageSize = 0x80000;
inline constexpr size_t kMinBadpixelSize = 256;
inline constexpr size_t kMaxBadpixelSize = 1024;
// WriteSetup carries the block count in 16 bits.
inline constexpr uint32_t kMaxWriteSetupBlocks = 0xFFFF;

struct FileImage {
  FileImage() = default;
  // Its bytes in memory of `memory` (kept there for the next image when given back).
  explicit FileImage(zelvo::io::LargeBlockPool* memory)
      : bytes(zelvo::io::LargeBytesFrom(memory)) {}

  // The file's bytes followed by zero bytes; bytes.size() >= size.
  zelvo::io::LargeBytes bytes;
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
std::vector<uint8_t> BuildLinkedImage(std::span<const uint8_t> file, uint32_t file_size,
                                      std::span<const uint8_t> table, uint32_t table_size);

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

// Checks bytes as they are written elsewhere against a file read alongside in large pieces: a
// read-back is verified in the pass that writes it, and never read again.
class FileComparer final : public ByteSink {
 public:
  // The file's pieces are read into `buffer`, which must not be empty and must outlive this.
  explicit FileComparer(std::span<uint8_t> buffer) : buffer_(buffer) {}
  // False when `path` does not open (or is no regular file).
  bool Open(const std::string& path);
  // Compares the next `n` bytes with the file's; always true, so that the writing it watches
  // goes on whatever it finds.
  bool Write(const void* data, size_t n) override;
  // 0 when every byte matched and exactly as many came as the file holds, 1 when a byte or the
  // count differs, 2 when the file did not open or a read of it failed.
  int Result() const;
  // True once a byte differed or a read failed: nothing written after changes the result.
  bool decided() const { return differs_ || failed_; }
  // Bytes written to it, and the size of the file.
  uint64_t written() const { return written_; }
  uint64_t file_size() const { return file_.size(); }

 private:
  zelvo::io::InputFile file_;
  std::span<uint8_t> buffer_;
  size_t filled_ = 0;  // bytes of the file in the buffer
  size_t used_ = 0;    // of them, compared
  uint64_t written_ = 0;
  bool differs_ = false;
  bool failed_ = false;
};

}  // namespace ostrel
