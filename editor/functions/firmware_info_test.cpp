/*
 * Tests the CRC-32 code and the firmware text helpers without the window. The table is checked bit
 * by bit against its definition, and every available kind is checked against the standard check
 * value and zlib over many lengths and start alignments. Further tests cover chained updates,
 * files around the 64 KiB block size, the size, sensor and version texts, the clipboard summary
 * and ReadBytesAt near the end of a file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "editor/functions/firmware_info_crc32.h"
#include "editor/functions/firmware_info_text.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::TempDir;

// zlib applies the initial and final inversion itself, so the tests start UpdateWith at FFFFFFFF
// and invert its result before comparing.
uint32_t Zlib(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

TEST(Crc32, TableFollowsItsDefinition) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    ASSERT_EQ(CRC32Table[n], c) << n;
  }
  // Spot values in addition to the loop, as a check on the loop itself.
  EXPECT_EQ(CRC32Table[1], 0x77073096u);
  EXPECT_EQ(CRC32Table[255], 0x2D02EF8Du);
}

TEST(Crc32, EveryKindGivesTheCheckValueAndZlibsValueOnRandomBuffers) {
  const std::string check = "123456789";
  std::mt19937 rng(42);
  // 70000 bytes leaves room for the longest length (69000) at every alignment up to 15.
  std::vector<uint8_t> data(70000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<size_t> lengths;
  // 0 to 300 covers every tail of 0 to 15 bytes on both sides of the 64-byte and 256-byte fold
  // thresholds.
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  // Lengths around 512 and 4096, and around the 64 KiB file block size.
  for (size_t n : {511u, 512u, 513u, 4095u, 4096u, 65535u, 65536u, 69000u}) lengths.push_back(n);
  for (auto kind : crc32_detail::AvailableCrc32Kinds()) {
    // "123456789" is the standard CRC-32 check input, whose value is CBF43926.
    EXPECT_EQ(~crc32_detail::UpdateWith(kind, 0xFFFFFFFFu, check.data(), check.size()), 0xCBF43926u)
        << int(kind);
    // Start offsets 0 to 15 exercise the unaligned loads of the carry-less paths.
    for (size_t align = 0; align < 16; ++align) {
      for (size_t n : lengths) {
        if (align + n > data.size()) continue;
        const uint8_t* p = data.data() + align;
        ASSERT_EQ(~crc32_detail::UpdateWith(kind, 0xFFFFFFFFu, p, n), Zlib(p, n))
            << "kind " << int(kind) << " align " << align << " length " << n;
      }
    }
  }
}

TEST(Crc32, UpdatesChainAndIgnoreMissingData) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  uint32_t whole = UpdateCRC32(0xFFFFFFFFu, data.data(), data.size());
  uint32_t parts = 0xFFFFFFFFu;
  // 1000 bytes in steps of 77 give twelve full pieces (924 bytes) and a last piece of 76.
  for (size_t at = 0; at < data.size(); at += 77) {
    parts = UpdateCRC32(parts, data.data() + at, std::min<size_t>(77, data.size() - at));
  }
  EXPECT_EQ(parts, whole);
  // A null pointer with a nonzero length still leaves the register unchanged.
  EXPECT_EQ(UpdateCRC32(0x12345678u, nullptr, 10), 0x12345678u);
  EXPECT_EQ(UpdateCRC32(0x12345678u, data.data(), 0), 0x12345678u);
}

TEST(Crc32, FilesAgreeWithZlibAndFailuresNameTheFile) {
  TempDir dir;
  std::mt19937 rng(3);
  // 65536 fills one block and then reads zero; 65537 leaves one byte for a second block.
  for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 300001u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const std::string file = dir.Write("f.bin", bytes);
    const auto crc = FileCRC32(file);
    ASSERT_TRUE(crc.has_value());
    EXPECT_EQ(*crc, Zlib(reinterpret_cast<const uint8_t*>(bytes.data()), size)) << size;
  }
  std::string error;
  EXPECT_FALSE(FileCRC32(dir.File("missing.bin"), &error).has_value());
  EXPECT_NE(error.find("missing.bin"), std::string::npos);
  EXPECT_FALSE(FileCRC32(dir.path().string(), &error).has_value());  // a folder is no file
}

TEST(FirmwareInfoText, SizeInBothLanguages) {
  EXPECT_EQ(firmware_info::SizeText(1048576, true), "1024 КБ (1048576 байт)");
  EXPECT_EQ(firmware_info::SizeText(1048576, false), "1024 KB (1048576 byte)");
  EXPECT_EQ(firmware_info::SizeText(0, true), "0 КБ (0 байт)");
  // 2047 / 1024 = 1.99, shown as 1 KB: the division truncates.
  EXPECT_EQ(firmware_info::SizeText(2047, false), "1 KB (2047 byte)");
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(FirmwareInfoText, SensorNameWithItsSuffix) {
  const std::string name = std::string("OV7670") + std::string(7, '\0');
  struct Case {
    std::string bytes;
    const char* expected;
  } cases[] = {
      {name + "abL", "OV7670......."},  // L 15 places behind the marker: no suffix
      {name + "abcL", "OV7670.......+OV OV7670 YUV"},
      {name + "abcxL", "OV7670......."},  // 17 places behind
      {name + std::string("\0\0\0L", 4) + "tail", "OV7670.......+OV OV7670 YUV"},
      {"OV76", "OV76"},  // the file ended early
      {"\xD1\xE5\xED\xF1\xEE\xF0", "Сенсор"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firmware_info::SensorText(Bytes(c.bytes)), c.expected);
  }
}

TEST(FirmwareInfoText, VersionDropsFiveByteValues) {
  EXPECT_EQ(firmware_info::VersionText(Bytes(std::string("V1.2 LZI 06/14/11\0x", 19))),
            "V1.2  06/14/11.x");
  EXPECT_EQ(firmware_info::VersionText(Bytes("\xC2\xCE\xC0\xD1")), "АС");  // В and О dropped
}

TEST(FirmwareInfoText, ClipboardSummaryJoinsTheFourBoxes) {
  EXPECT_EQ(firmware_info::ClipboardSummary("", "", "", ""), "ZelvoBin: ; ; ; ;");
  EXPECT_EQ(firmware_info::ClipboardSummary("CBF43926", "1 KB (1024 byte)", "OV", "V1"),
            "ZelvoBin: CBF43926; 1 KB (1024 byte); OV; V1;");
}

TEST(FirmwareInfoText, ReadBytesAtStopsAtTheEnd) {
  TempDir dir;
  const std::string file = dir.Write("f.bin", "0123456789");
  // Offset 8 of a 10-byte file has only 2 bytes left, and offset 20 yields an empty result rather
  // than nullopt.
  EXPECT_EQ(firmware_info::ReadBytesAt(file, 3, 4), Bytes("3456"));
  EXPECT_EQ(firmware_info::ReadBytesAt(file, 8, 4), Bytes("89"));
  EXPECT_EQ(firmware_info::ReadBytesAt(file, 20, 4), Bytes(""));
  std::string error;
  // Only a file that cannot be opened gives nullopt, with its name in the error.
  EXPECT_FALSE(firmware_info::ReadBytesAt(dir.File("none"), 0, 4, &error).has_value());
  EXPECT_NE(error.find("none"), std::string::npos);
}

}  // namespace
