// The firmware's 53-byte settings block: its place behind the marker, the copy to and from the
// scratch file, the cell texts and the two checksum bytes written behind the block.
//
// Layout from the marker's first byte M:
//   M + 0 .. M + 8   marker bytes FF x 9
//   M + 9            00, the marker's last byte and byte 0 of the block
//   M + 10 .. M + 61 block bytes 1 .. 52
//   M + 62           high byte of the block's byte sum
//   M + 63           low byte of the block's byte sum
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace settings_block {

inline constexpr int kBlockSize = 53;
// The largest scratch file the copies make or rewrite: its offset and count are typed by hand.
inline constexpr int64_t kMaxScratchSize = int64_t{64} << 20;

// Block position from the lookup's start offset and the blank-free marker text: the marker's
// final byte, one before the lookup's data position.
int64_t BlockPosition(int64_t marker_offset, size_t marker_hex_length);

// Byte sum as an unsigned 32-bit value, wrapping.
uint32_t Checksum32(std::string_view bytes);
// The same over a whole file; nullopt with `error` set when it cannot be read.
std::optional<uint32_t> Checksum32OfFile(const std::string& path, std::string* error);
// Upper-case hexadecimal, at least four digits: 520 -> "0208", 65536 -> "10000".
std::string FormatChecksum32(uint32_t sum);
// The two bytes written behind the block: the whole high byte of the sum, then its low byte.
std::array<uint8_t, 2> ChecksumBytes(uint32_t sum);

// A count or offset: decimal digits only, at most 2^31 - 1.
std::optional<int64_t> ParseDecimal(std::string_view text);
// A cell: 1 to 8 hexadecimal digits; the byte is the value's low eight bits ("1FF" -> FF).
std::optional<uint8_t> ParseCell(std::string_view text);
// The Checksum-32 text: 1 to 8 hexadecimal digits.
std::optional<uint32_t> ParseHex32(std::string_view text);

struct CopyResult {
  bool ok = false;          // false: a file could not be opened or written (see error)
  int64_t requested = 0;    // bytes asked for
  int64_t copied = 0;       // bytes read and written; less than requested when a file ended
  std::string copied_text;  // " XX" per copied byte
  bool checksum_written = false;
  bool backup_written = false;  // the image as it was is kept in the backup asked for
  std::string error;
};

// Firmware -> scratch file, read-only on the firmware. The scratch file is replaced as a whole;
// the copy starts at `temp_offset` in it (zeros before) and stops early when the firmware ends.
// A block position at or past the firmware's end copies nothing and leaves the scratch file
// empty (no zeros before a copy that never came).
// Refused when the scratch file is the firmware itself (same path, a link or a hard link), when
// it would exceed kMaxScratchSize, or when it is a link out of its folder.
CopyResult CopyFirmwareToTemp(const std::string& firmware, int64_t block_position,
                              const std::string& temp, int64_t temp_offset, int64_t count);

// Scratch file -> firmware, followed by the two checksum bytes of `sum`, as one whole change of
// the image (image_edit.h). Nothing is written unless the scratch file holds exactly
// `temp_offset + count` bytes (its byte sum is the checksum) and the block with its checksum
// fits in the image. With a `backup` path the image as it was is kept there first.
CopyResult CopyTempToFirmware(const std::string& temp, int64_t temp_offset,
                              const std::string& firmware, int64_t block_position, int64_t count,
                              uint32_t sum, const std::string& backup = "");

struct CellsRead {
  bool ok = false;
  std::vector<uint8_t> bytes;  // up to kBlockSize; fewer when the file ends first
  std::string error;
};
CellsRead ReadCells(const std::string& temp, int64_t temp_offset);

struct CellsWritten {
  bool ok = false;
  int written = 0;    // cells written, in order, before a stop
  int bad_cell = -1;  // 0-based index of the cell whose text is not a number
  std::string error;  // file error, when a file could not be opened or written
};
// Writes the cells' bytes in order from `temp_offset` as one replace of the scratch file. A
// text that is not a number (bad_cell) leaves the file as it was; no cells add nothing.
CellsWritten WriteCells(const std::string& temp, int64_t temp_offset,
                        std::span<const std::string> cells);

// The description grids' rows: known block offsets with their descriptions.
struct Description {
  int offset;
  const char* ru;
  const char* en;
};
std::span<const Description> Descriptions();

// Block offsets whose cells are shown but not editable.
bool IsReadOnlyCell(int offset);

}  // namespace settings_block
