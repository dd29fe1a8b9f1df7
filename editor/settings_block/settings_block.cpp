/*
 * Moves the 53-byte settings block between a firmware image and a user-named scratch file, and
 * converts its bytes and sums to text and back. CopyFirmwareToTemp fills the scratch file from the
 * image. ReadCells and WriteCells exchange the scratch file's bytes with the tab's cell texts.
 * CopyTempToFirmware writes the block back together with two checksum bytes taken from a 32-bit
 * byte sum. Every writing step checks its inputs first and replaces its target as a whole, so a
 * refused call leaves the files as they were.
 */
#include "editor/settings_block/settings_block.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/io/checked_io.h"
#include "editor/functions/image_edit.h"

namespace settings_block {

namespace {

// Value of one hexadecimal digit in either case; -1 marks any other character, and every caller
// treats that as a refusal of the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// At most eight digits keep the value within 32 bits with no overflow, "FFFFFFFF" being the
// largest at 4294967295. An empty text is refused rather than read as zero.
std::optional<uint32_t> ParseHexDigits(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return value;
}

// Appends a blank and two upper-case digits, so 0x1C adds " 1C"; both copies build copied_text
// from these.
void AppendByteText(std::string& text, uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += ' ';
  text += kDigits[b >> 4];
  text += kDigits[b & 0x0F];
}

// The scratch file is named by the user: a link to it is written through, but never out of the
// folder it was named in.
constexpr auto kScratchLinks = zelvo::io::Symlinks::kWithinFolder;

// The message names the path, so the tab can show which file could not be read.
std::string ReadError(const zelvo::io::InputFile& file) {
  return "Cannot read file \"" + file.path() + "\": " + file.error().reason;
}

// The description grids show these rows in this order, and a clicked grid row is mapped back
// through this array by index, so reordering rows changes which cell a row points to. Each row
// pairs a block offset with a Russian and an English text.
constexpr Description kDescriptions[] = {
    {0x01, "размер фоток (00=2592х1944, 01=2048х1536, 02=1280х1024, 03=640х480)",
     "size photos (00=2592х1944, 01=2048х1536, 02=1280х1024, 03=640х480)"},
    {0x02, "сжатие видео и фото (00=слабое, 01=среднее, 02=сильное)",
     "compression of video and photo (00 = weak, 01 = average, 02 = strong)"},
    {0x03, "Экспозамер (00=цент, 01=мульти, 02=точечный)",
     "Metering (00=Center, 01=Multi, 02=Spot)"},
    {0x04, "баланс белого (00=авто, 01=солнце, 02= облачно, 03=ЛДС, 04=вольфрам)",
     "White Balance (00=Auto, 01=Daylight, 02=Cloudy, 03=Fluorescent, 04=Tungsten)"},
    {0x14, "влияет на время отключения от бездействия", "affects off time of inactivity"},
    {0x1B, "язык меню (00-английский, далее не интересно)",
     "Language (00=English, 01=S. Chinese, 02=T. Chinese)"},
    {0x1C, "стандарт ТВ выхода (00=NTSC, 01=PAL)", "TV Out (00=NTSC, 01=PAL)"},
    {0x09, "0-640-д/в, 01-320+д/в, 02-320+д/в, 03-(по умолчанию или измененное)",
     "0-640-D/T, 01-320+D/T, 02-320+D/T, 03-(default or the modified)"},
    {0x0A, "FPS (00-30fps, 01-15fps)", "FPS (00-30fps, 01-15fps)"},
    {0x11, "Звук (00-Микрофон откл, 01-Микрофон вкл)",
     "Mute (00-Microphone off, 01-Microphone on)"},
};

}  // namespace

// Half the digit count, rounded up, is the marker's length in bytes, and minus one gives its final
// byte. A 20-digit marker at 100 spans 100..109, so the block starts at 109.
int64_t BlockPosition(int64_t marker_offset, size_t marker_hex_length) {
  return marker_offset + static_cast<int64_t>((marker_hex_length + 1) / 2) - 1;
}

// Each char is read as unsigned, so bytes above 0x7F count as 128..255 and not as negatives; the
// sum wraps modulo 2^32.
uint32_t Checksum32(std::string_view bytes) {
  uint32_t sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

// Reads in 64 KiB pieces and adds up the sum of each piece, which equals the whole file's sum
// because the wrapping addition does not depend on grouping. A read error midway discards the
// partial sum.
std::optional<uint32_t> Checksum32OfFile(const std::string& path, std::string* error) {
  zelvo::io::InputFile file;
  if (!file.Open(path)) {
    if (error) *error = ReadError(file);
    return std::nullopt;
  }
  uint32_t sum = 0;
  char buffer[64 * 1024];
  for (;;) {
    auto n = file.Read(buffer, sizeof buffer);
    if (!n) {
      if (error) *error = ReadError(file);
      return std::nullopt;
    }
    // A read of zero bytes marks the end of the file, so an empty file gives 0.
    if (*n == 0) break;
    sum += Checksum32(std::string_view(buffer, *n));
  }
  return sum;
}

std::string FormatChecksum32(uint32_t sum) {
  char text[16];
  // %04X pads only up to four digits, and larger sums keep all their digits: 65536 gives "10000".
  // Sixteen chars hold the eight digits of any uint32 plus the terminator.
  std::snprintf(text, sizeof text, "%04X", sum);
  return text;
}

// Only bits 8..15 and 0..7 are kept: 53*255 = 13515 = 0x34CB gives 34 CB, and 65536 gives 00 00
// because its higher bits are dropped.
std::array<uint8_t, 2> ChecksumBytes(uint32_t sum) {
  return {static_cast<uint8_t>((sum >> 8) & 0xFF), static_cast<uint8_t>(sum & 0xFF)};
}

// A limit of ten digits keeps the int64 from overflowing before the bound is checked. A sign, a
// blank or any other character is refused, so "2147483647" passes and "2147483648" does not.
std::optional<int64_t> ParseDecimal(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 0x7FFFFFFF) return std::nullopt;
  return value;
}

// Accepts the same 1 to 8 digits as ParseHexDigits and keeps the low byte: "1FF" gives FF, and
// "100" gives 00.
std::optional<uint8_t> ParseCell(std::string_view text) {
  auto value = ParseHexDigits(text);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value & 0xFF);
}

std::optional<uint32_t> ParseHex32(std::string_view text) { return ParseHexDigits(text); }

// The size bound, the same-file test and opening the firmware all come before the scratch file is
// opened for writing, so a call refused at any of them never touches the scratch file. Offsets and
// counts from the tab are each at most 2^31 - 1, so their sum fits.
CopyResult CopyFirmwareToTemp(const std::string& firmware, int64_t block_position,
                              const std::string& temp, int64_t temp_offset, int64_t count) {
  CopyResult result;
  result.requested = count;
  // The count and offset are typed: a scratch file of gigabytes of zeros helps nobody.
  if (temp_offset < 0 || count < 0 || temp_offset + count > kMaxScratchSize) {
    result.error = "\"" + temp + "\" would hold " + std::to_string(temp_offset) + " + " +
                   std::to_string(count) + " bytes, more than the " +
                   std::to_string(kMaxScratchSize) + " a scratch file may; nothing written";
    return result;
  }
  // Replacing the scratch file must never cut the image it is copied from.
  if (zelvo::io::SameFile(firmware, temp)) {
    result.error = "\"" + temp + "\" is the firmware file itself; nothing written";
    return result;
  }
  zelvo::io::InputFile from;
  if (!from.Open(firmware)) {
    result.error = ReadError(from);
    return result;
  }
  // The number of bytes the image still holds from block_position, clamped to 0..count. For a
  // 3-byte image and count 53, position 2 gives 1 and position 10 gives 0.
  const int64_t available =
      std::clamp<int64_t>(static_cast<int64_t>(from.size()) - block_position, 0, count);
  std::vector<uint8_t> bytes(static_cast<size_t>(available));
  if (available > 0) {
    auto got = from.ReadAt(bytes.data(), bytes.size(), static_cast<uint64_t>(block_position));
    if (!got) {
      result.error = ReadError(from);
      return result;
    }
    // ReadAt may return fewer bytes than asked for; only the bytes actually read are written and
    // reported.
    bytes.resize(*got);
  }
  zelvo::io::AtomicWriter to;
  if (!to.Open(temp, kScratchLinks)) {
    result.error = "Cannot create file \"" + temp + "\": " + to.error().reason;
    return result;
  }
  // The copy starts at the file-2 offset; what lies before it is zeros. With no byte to copy
  // (the block lies past the image's end) nothing is written: the scratch file stays empty
  // rather than holding zeros that are not the image's.
  const std::vector<uint8_t> zeros(64 * 1024, 0);
  bool written = true;
  // Skips the zero padding when there is no byte to copy, and writes it in pieces of up to 64 KiB,
  // so an offset of 100000 takes two writes.
  for (int64_t left = bytes.empty() ? 0 : temp_offset; written && left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, zeros.size()));
    written = to.Write(zeros.data(), n);
    left -= static_cast<int64_t>(n);
  }
  // Commit runs only after every write has succeeded; whichever step fails, the writer's error is
  // reported.
  if (!written || !to.Write(bytes.data(), bytes.size()) || !to.Commit()) {
    result.error = "Cannot write file \"" + temp + "\": " + to.error().reason;
    return result;
  }
  // copied_text and copied are filled only on success, so a failed call reports no copied bytes.
  for (uint8_t b : bytes) AppendByteText(result.copied_text, b);
  result.copied = static_cast<int64_t>(bytes.size());
  result.ok = true;
  return result;
}

// The sum comes from the caller and is not computed here; the tab passes the value from its
// Checksum-32 box. The scratch size, the full read, the image open and the fit check all come
// before the first Set, and the image changes only through the single CommitWithBackup.
CopyResult CopyTempToFirmware(const std::string& temp, int64_t temp_offset,
                              const std::string& firmware, int64_t block_position, int64_t count,
                              uint32_t sum, const std::string& backup) {
  CopyResult result;
  result.requested = count;
  zelvo::io::InputFile from;
  if (!from.Open(temp)) {
    result.error = ReadError(from);
    return result;
  }
  // The checksum is the byte sum of the whole scratch file, so it must hold the block and
  // nothing more.
  const uint64_t expected = static_cast<uint64_t>(temp_offset + count);
  if (from.size() != expected) {
    result.error = "\"" + temp + "\" holds " + std::to_string(from.size()) + " bytes, not the " +
                   std::to_string(expected) + " of the block; nothing written";
    return result;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  auto got = from.ReadAt(bytes.data(), bytes.size(), static_cast<uint64_t>(temp_offset));
  // The size was already checked, so a short read means the file changed between the size check
  // and the read.
  if (!got || *got != bytes.size()) {
    result.error =
        got ? "\"" + temp + "\" shrank while it was read; nothing written" : ReadError(from);
    return result;
  }
  image_edit::ImageEdit image;
  if (!image.Open(firmware)) {
    result.error = image.error();
    return result;
  }
  // The block and its two checksum bytes must fit in the image before any byte is written.
  if (block_position < 0 || static_cast<uint64_t>(block_position + count + 2) > image.size()) {
    result.error =
        "The settings block and its checksum do not fit in \"" + firmware + "\"; nothing written";
    return result;
  }
  for (int64_t i = 0; i < count; ++i) image.Set(block_position + i, bytes[static_cast<size_t>(i)]);
  const auto check = ChecksumBytes(sum);
  image.Set(block_position + count, check[0]);
  image.Set(block_position + count + 1, check[1]);
  const bool committed = image.CommitWithBackup(backup);
  // Taken before the commit result is checked, so a failed commit still reports whether the backup
  // was made.
  result.backup_written = image.backup_written();
  if (!committed) {
    result.error = image.error();
    return result;
  }
  for (uint8_t b : bytes) AppendByteText(result.copied_text, b);
  result.copied = count;
  result.checksum_written = true;
  result.ok = true;
  return result;
}

CellsRead ReadCells(const std::string& temp, int64_t temp_offset) {
  CellsRead result;
  zelvo::io::InputFile file;
  if (!file.Open(temp)) {
    result.error = ReadError(file);
    return result;
  }
  // An offset at or past the end is not an error; it reads as no cells, and the tab shows them all
  // empty.
  if (temp_offset < 0 || static_cast<uint64_t>(temp_offset) >= file.size()) {
    result.ok = true;
    return result;
  }
  result.bytes.resize(kBlockSize);
  auto got = file.ReadAt(result.bytes.data(), kBlockSize, static_cast<uint64_t>(temp_offset));
  if (!got) {
    result.bytes.clear();
    result.error = ReadError(file);
    return result;
  }
  // Shrinks to the bytes actually read, so a 20-byte scratch file gives 20 cells.
  result.bytes.resize(*got);
  result.ok = true;
  return result;
}

CellsWritten WriteCells(const std::string& temp, int64_t temp_offset,
                        std::span<const std::string> cells) {
  CellsWritten result;
  // Every cell is checked before the file is touched: a bad cell leaves it as it was.
  std::vector<uint8_t> values;
  // Stops at the first bad cell and records only its index; later bad cells go unreported, and
  // written stays 0.
  for (size_t i = 0; i < cells.size(); ++i) {
    auto b = ParseCell(cells[i]);
    if (!b) {
      result.bad_cell = static_cast<int>(i);
      return result;
    }
    values.push_back(*b);
  }
  // Reads the whole scratch file up to the same size bound the copy keeps, changes it in memory
  // and replaces it in one call.
  zelvo::io::IoError error;
  constexpr auto kMaxScratch = static_cast<uint64_t>(kMaxScratchSize);
  auto bytes = zelvo::io::ReadWholeFile(temp, kMaxScratch, &error);
  if (!bytes) {
    result.error = "Cannot read file \"" + temp + "\": " + error.reason;
    return result;
  }
  // temp_offset is cast before its sign is tested; the check below refuses a negative offset
  // either way.
  const uint64_t end = static_cast<uint64_t>(temp_offset) + values.size();
  if (temp_offset < 0 || end > kMaxScratch) {
    result.error = "Cannot write file \"" + temp + "\": the offset lies beyond " +
                   std::to_string(kMaxScratch) + " bytes";
    return result;
  }
  // No cell, no byte: the file does not grow to an offset nothing is written at.
  if (!values.empty()) {
    // Growing the file fills the gap with zeros: a 10-byte file with offset 20 and 3 cells becomes
    // 23 bytes. Bytes past the written range are kept.
    if (bytes->size() < end) bytes->resize(end, 0);
    std::copy(values.begin(), values.end(), bytes->begin() + temp_offset);
  }
  // The file is replaced even when no cell changed it, under the same link rule as the copy.
  if (!zelvo::io::ReplaceFile(temp, bytes->data(), bytes->size(), &error, kScratchLinks)) {
    result.error = "Cannot write file \"" + temp + "\": " + error.reason;
    return result;
  }
  result.written = static_cast<int>(values.size());
  result.ok = true;
  return result;
}

std::span<const Description> Descriptions() { return kDescriptions; }

// Offset 0 is the marker's final 00, as the header layout shows; the other read-only ranges are
// 2A..2D and 2F..32, and 2E stays editable.
bool IsReadOnlyCell(int offset) {
  return offset == 0x00 || (offset >= 0x2A && offset <= 0x2D) || (offset >= 0x2F && offset <= 0x32);
}

}  // namespace settings_block
