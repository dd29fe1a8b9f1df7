#include "editor/settings_block/settings_block.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "editor/functions/binary_file.h"

namespace settings_block {

namespace {

using zelvo::BinaryFile;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

void AppendByteText(std::string& text, uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += ' ';
  text += kDigits[b >> 4];
  text += kDigits[b & 0x0F];
}

// Copies up to `count` bytes; stops at the end of the source, and of the destination when it
// must not grow.
void CopyBytes(BinaryFile& from, int64_t from_pos, BinaryFile& to, int64_t to_pos, int64_t count,
               bool dest_may_grow, CopyResult& result) {
  result.requested = count;
  const int64_t from_size = from.Size();
  const int64_t to_size = to.Size();
  for (int64_t i = 0; i < count; ++i) {
    if (from_pos + i >= from_size) break;
    if (!dest_may_grow && to_pos + i >= to_size) break;
    auto b = from.ReadByte(from_pos + i);
    if (!b) {
      result.error = from.error();
      return;
    }
    if (!to.WriteByte(to_pos + i, *b)) {
      result.error = to.error();
      return;
    }
    ++result.copied;
    AppendByteText(result.copied_text, *b);
  }
  if (!to.Flush()) {
    result.error = to.error();
    return;
  }
  result.ok = true;
}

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

int64_t BlockPosition(int64_t marker_offset, size_t marker_hex_length) {
  return marker_offset + static_cast<int64_t>((marker_hex_length + 1) / 2) - 1;
}

uint32_t Checksum32(std::string_view bytes) {
  uint32_t sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

std::optional<uint32_t> Checksum32OfFile(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = "Cannot read file \"" + path + "\": " + std::strerror(errno);
    return std::nullopt;
  }
  uint32_t sum = 0;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    sum += Checksum32(std::string_view(buffer, n));
  }
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    if (error) *error = "Cannot read file \"" + path + "\"";
    return std::nullopt;
  }
  return sum;
}

std::string FormatChecksum32(uint32_t sum) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", sum);
  return text;
}

std::array<uint8_t, 2> ChecksumBytes(uint32_t sum) {
  return {static_cast<uint8_t>((sum >> 8) & 0xFF), static_cast<uint8_t>(sum & 0xFF)};
}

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

std::optional<uint8_t> ParseCell(std::string_view text) {
  auto value = ParseHexDigits(text);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value & 0xFF);
}

std::optional<uint32_t> ParseHex32(std::string_view text) { return ParseHexDigits(text); }

CopyResult CopyFirmwareToTemp(const std::string& firmware, int64_t block_position,
                              const std::string& temp, int64_t temp_offset, int64_t count) {
  CopyResult result;
  BinaryFile from;
  if (!from.Open(firmware, BinaryFile::Mode::kReadWriteExclusive)) {
    result.error = from.error();
    return result;
  }
  BinaryFile to;
  if (!to.Open(temp, BinaryFile::Mode::kCreate)) {
    result.error = to.error();
    return result;
  }
  CopyBytes(from, block_position, to, temp_offset, count, /*dest_may_grow=*/true, result);
  return result;
}

CopyResult CopyTempToFirmware(const std::string& temp, int64_t temp_offset,
                              const std::string& firmware, int64_t block_position, int64_t count,
                              uint32_t sum) {
  CopyResult result;
  BinaryFile from;
  if (!from.Open(temp, BinaryFile::Mode::kRead)) {
    result.error = from.error();
    return result;
  }
  BinaryFile to;
  if (!to.Open(firmware, BinaryFile::Mode::kReadWriteExclusive)) {
    result.error = to.error();
    return result;
  }
  CopyBytes(from, temp_offset, to, block_position, count, /*dest_may_grow=*/false, result);
  if (!result.ok || result.copied < count) return result;
  // The checksum goes right behind a complete block, never past the image's end.
  const int64_t at = block_position + count;
  if (at + 2 > to.Size()) return result;
  const auto check = ChecksumBytes(sum);
  if (!to.WriteByte(at, check[0]) || !to.WriteByte(at + 1, check[1]) || !to.Flush()) {
    result.ok = false;
    result.error = to.error();
    return result;
  }
  result.checksum_written = true;
  return result;
}

CellsRead ReadCells(const std::string& temp, int64_t temp_offset) {
  CellsRead result;
  BinaryFile file;
  if (!file.Open(temp, BinaryFile::Mode::kRead)) {
    result.error = file.error();
    return result;
  }
  const int64_t size = file.Size();
  for (int64_t i = 0; i < kBlockSize && temp_offset + i < size; ++i) {
    auto b = file.ReadByte(temp_offset + i);
    if (!b) {
      result.error = file.error();
      return result;
    }
    result.bytes.push_back(*b);
  }
  result.ok = true;
  return result;
}

CellsWritten WriteCells(const std::string& temp, int64_t temp_offset,
                        std::span<const std::string> cells) {
  CellsWritten result;
  BinaryFile file;
  if (!file.Open(temp, BinaryFile::Mode::kReadWriteExclusive)) {
    result.error = file.error();
    return result;
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    auto b = ParseCell(cells[i]);
    if (!b) {
      result.bad_cell = static_cast<int>(i);
      break;
    }
    if (!file.WriteByte(temp_offset + static_cast<int64_t>(i), *b)) {
      result.error = file.error();
      return result;
    }
    ++result.written;
  }
  if (!file.Flush()) {
    result.error = file.error();
    return result;
  }
  result.ok = result.bad_cell < 0;
  return result;
}

std::span<const Description> Descriptions() { return kDescriptions; }

bool IsReadOnlyCell(int offset) {
  return offset == 0x00 || (offset >= 0x2A && offset <= 0x2D) || (offset >= 0x2F && offset <= 0x32);
}

}  // namespace settings_block
