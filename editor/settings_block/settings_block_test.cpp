/*
 * Checks the settings-block helpers against small images built in a temporary folder.
 * ImageWithBlock lays out filler, marker, block, checksum and tail as the header describes. Block
 * fills the block with a counting pattern, so each byte's place is visible. The tests cover the
 * text and checksum conversions, the block position, and the round trip from image to scratch to
 * cells and back into the image. They also cover files that end early, a scratch file that is the
 * image itself, sizes past the bound and links, checking that each refusal leaves the files' bytes
 * unchanged.
 */
#include "editor/settings_block/settings_block.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "testing/temp_dir.h"

namespace settings_block {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// An image with filler, the marker at `m`, a 53-byte block of `block`, two checksum bytes and
// a tail of filler.
std::string ImageWithBlock(int64_t m, const std::string& block) {
  // The m bytes of filler put the marker's first byte at offset m, so the block starts at m + 9
  // and the checksum at m + 62.
  std::string image(static_cast<size_t>(m), '\x33');
  image += std::string(9, '\xFF');
  image += block;  // block[0] is the marker's final 00
  // Two placeholder checksum bytes, which a successful copy back overwrites.
  image += "\xAA\xBB";
  // The tail after the checksum lets the tests see that nothing past it is touched.
  image += std::string(40, '\x44');
  return image;
}

// Byte 0 is the 00 that ends the marker, and byte i is first_value + i wrapped to a byte, so
// Block(0x10) runs 00 11 12 ... 44.
std::string Block(int first_value) {
  std::string block(1, '\0');
  for (int i = 1; i < kBlockSize; ++i) block += static_cast<char>((first_value + i) & 0xFF);
  return block;
}

// Each case runs through both text directions and the two checksum bytes, so all three forms agree
// for the same sum.
TEST(SettingsBlockChecksumTest, SumTextAndBytes) {
  struct Case {
    uint32_t sum;
    const char* text;
    uint8_t high, low;
  };
  const Case cases[] = {
      {0, "0000", 0x00, 0x00},
      {294, "0126", 0x01, 0x26},
      {520, "0208", 0x02, 0x08},
      {4095, "0FFF", 0x0F, 0xFF},
      // From 4096 up the whole high byte is kept, not its low four bits.
      {4096, "1000", 0x10, 0x00},
      {53 * 255, "34CB", 0x34, 0xCB},
      {65536, "10000", 0x00, 0x00},
      {0xFFFFFFFF, "FFFFFFFF", 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatChecksum32(c.sum), c.text);
    EXPECT_EQ(ParseHex32(c.text), c.sum);
    EXPECT_EQ(ChecksumBytes(c.sum), (std::array<uint8_t, 2>{c.high, c.low})) << c.text;
  }
  // 'a' + 'b' + 'c' = 97 + 98 + 99 = 294.
  EXPECT_EQ(Checksum32("abc"), 294u);
  // Three 0xFF bytes sum to 3 * 255 = 765; adding them as signed chars would give a different
  // result.
  EXPECT_EQ(Checksum32(std::string(3, '\xFF')), 765u);  // bytes count as unsigned

  TempDir dir;
  std::string error;
  EXPECT_EQ(Checksum32OfFile(dir.Write("abc", "abc"), &error), 294u);
  EXPECT_EQ(Checksum32OfFile(dir.Write("empty", ""), &error), 0u);
  // A missing file fails, and its error text names the file.
  EXPECT_FALSE(Checksum32OfFile(dir.File("none"), &error));
  EXPECT_NE(error.find("none"), std::string::npos);
}

TEST(SettingsBlockTextTest, NumbersAndCells) {
  struct Dec {
    const char* text;
    std::optional<int64_t> value;
  };
  // 2147483647 is the largest value accepted; signs, blanks, empty text and eleven digits all
  // fail.
  for (const Dec& c :
       {Dec{"53", 53}, Dec{"0", 0}, Dec{"2147483647", 2147483647}, Dec{"2147483648", std::nullopt},
        Dec{"", std::nullopt}, Dec{"-1", std::nullopt}, Dec{"5x", std::nullopt},
        Dec{" 5", std::nullopt}, Dec{"12345678901", std::nullopt}}) {
    EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
  }
  struct Cell {
    const char* text;
    std::optional<uint8_t> value;
  };
  // Cells keep the low byte of up to eight digits, so "1FF" and "FFFFFFFF" both give FF; nine
  // digits, empty text and non-hex characters fail.
  for (const Cell& c :
       {Cell{"00", 0}, Cell{"7f", 0x7F}, Cell{"1FF", 0xFF}, Cell{"100", 0x00},
        Cell{"FFFFFFFF", 0xFF}, Cell{"", std::nullopt}, Cell{"123456789", std::nullopt},
        Cell{"G0", std::nullopt}, Cell{"$1F", std::nullopt}}) {
    EXPECT_EQ(ParseCell(c.text), c.value) << c.text;
  }
}

// The read-only set is checked over every offset of the block, not only the ones listed.
TEST(SettingsBlockLayoutTest, PositionAndReadOnlyCells) {
  // Marker "FF x9 00" written without blanks is 20 digits: the block starts at its last byte.
  EXPECT_EQ(BlockPosition(100, 20), 109);
  std::set<int> read_only;
  for (int offset = 0; offset < kBlockSize; ++offset) {
    if (IsReadOnlyCell(offset)) read_only.insert(offset);
  }
  EXPECT_EQ(read_only, (std::set<int>{0x00, 0x2A, 0x2B, 0x2C, 0x2D, 0x2F, 0x30, 0x31, 0x32}));
  std::set<int> described;
  for (const Description& d : Descriptions()) described.insert(d.offset);
  EXPECT_EQ(described, (std::set<int>{0x01, 0x02, 0x03, 0x04, 0x14, 0x1B, 0x1C, 0x09, 0x0A, 0x11}));
  // The grid click depends on row order, so the sixth row's offset is pinned.
  EXPECT_EQ(Descriptions()[5].offset, 0x1B);
}

// m = 37 puts the block at 46 and its checksum at 99 and 100.
TEST(SettingsBlockCopyTest, RoundTripThroughTempAndBack) {
  TempDir dir;
  const int64_t m = 37;
  const std::string original = ImageWithBlock(m, Block(0x10));
  const std::string fw = dir.Write("fw.bin", original);
  const std::string temp = dir.File("temp.bin");

  // block_position m + 9 is the marker's final byte, as BlockPosition gives for a 20-digit marker.
  CopyResult out = CopyFirmwareToTemp(fw, m + 9, temp, 0, kBlockSize);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.copied, kBlockSize);
  EXPECT_EQ(ReadFileBytes(temp), original.substr(m + 9, kBlockSize));
  // Copying out leaves the image untouched.
  EXPECT_EQ(ReadFileBytes(fw), original);
  // Block(0x10) begins with 00, then 0x10 + 1 and 0x10 + 2.
  EXPECT_EQ(out.copied_text.substr(0, 9), " 00 11 12");

  CellsRead cells = ReadCells(temp, 0);
  ASSERT_TRUE(cells.ok);
  ASSERT_EQ(cells.bytes.size(), static_cast<size_t>(kBlockSize));
  std::vector<std::string> texts;
  // Every cell becomes a one-digit text except the byte 0x1C, which becomes "1FF" to test the
  // low-byte rule.
  for (uint8_t b : cells.bytes) texts.push_back(b == 0x1C ? "1FF" : "0" + std::to_string(b % 10));
  CellsWritten w = WriteCells(temp, 0, texts);
  ASSERT_TRUE(w.ok) << w.error;
  const std::string edited = ReadFileBytes(temp);
  ASSERT_EQ(edited.size(), static_cast<size_t>(kBlockSize));
  // 0x1C sits at index 0x0C because byte i holds 0x10 + i, and "1FF" wrote FF there.
  EXPECT_EQ(static_cast<uint8_t>(edited[0x0C]), 0xFF);  // block byte 0x0C held 0x1C

  // The sum of the edited scratch file is the sum written back; its two bytes must land at m + 62
  // and m + 63, and every byte outside the block and checksum must match the original.
  const uint32_t sum = Checksum32(edited);
  CopyResult back = CopyTempToFirmware(temp, 0, fw, m + 9, kBlockSize, sum);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.checksum_written);
  std::string expected = original;
  expected.replace(m + 9, kBlockSize, edited);
  expected[m + 62] = static_cast<char>(ChecksumBytes(sum)[0]);
  expected[m + 63] = static_cast<char>(ChecksumBytes(sum)[1]);
  EXPECT_EQ(ReadFileBytes(fw), expected);
}

// The scratch offset moves both where the copy lands and where the cells are read from.
TEST(SettingsBlockCopyTest, TempOffsetShiftsTheCopy) {
  TempDir dir;
  const std::string original = ImageWithBlock(0, Block(1));
  const std::string fw = dir.Write("fw.bin", original);
  const std::string temp = dir.File("temp.bin");
  // With m = 0 the block starts at 9, and five zeros come before it in the scratch file.
  ASSERT_TRUE(CopyFirmwareToTemp(fw, 9, temp, 5, kBlockSize).ok);
  EXPECT_EQ(ReadFileBytes(temp), std::string(5, '\0') + original.substr(9, kBlockSize));
  CellsRead cells = ReadCells(temp, 5);
  ASSERT_EQ(cells.bytes.size(), static_cast<size_t>(kBlockSize));
  // Block(1) holds 2 at index 1, read from scratch offset 5 + 1.
  EXPECT_EQ(cells.bytes[1], 2);
}

// A block position at or past the image's end has nothing to copy: the scratch file is
// replaced by an empty one, never by zeros standing for bytes the image does not have.
TEST(SettingsBlockCopyTest, ABlockPastTheImagesEndLeavesAnEmptyScratchFile) {
  TempDir dir;
  const std::string fw = dir.Write("abc.bin", "abc");
  struct Case {
    int64_t position;
    int64_t temp_offset;
  };
  // Positions 10 and 4 lie past the 3-byte image and 3 is exactly its end; the varied offsets show
  // that the padding is skipped in every case.
  const Case cases[] = {{10, 5}, {3, 0}, {3, 100}, {4, 1}};
  for (const Case& c : cases) {
    // Each case starts from stale content, so an empty result shows the file was replaced.
    const std::string temp = dir.Write("temp.bin", "stale scratch bytes");
    const CopyResult out = CopyFirmwareToTemp(fw, c.position, temp, c.temp_offset, kBlockSize);
    ASSERT_TRUE(out.ok) << c.position << " " << out.error;
    EXPECT_EQ(out.copied, 0) << c.position;
    EXPECT_EQ(out.copied_text, "") << c.position;
    EXPECT_EQ(ReadFileBytes(temp), "") << c.position << " offset " << c.temp_offset;
    EXPECT_TRUE(ReadCells(temp, c.temp_offset).bytes.empty());
    // Writing no cell there adds nothing either.
    EXPECT_TRUE(WriteCells(temp, c.temp_offset, {}).ok);
    EXPECT_EQ(ReadFileBytes(temp), "") << c.position << " offset " << c.temp_offset;
  }
  // One byte left: it stands at the scratch offset, zeros before it.
  const std::string temp = dir.File("temp.bin");
  // Position 2 leaves one byte, 'c', so three zeros of padding are written before it.
  ASSERT_TRUE(CopyFirmwareToTemp(fw, 2, temp, 3, kBlockSize).ok);
  EXPECT_EQ(ReadFileBytes(temp), std::string(3, '\0') + "c");
}

TEST(SettingsBlockCopyTest, FilesThatEndEarlyStopTheCopyAtTheirLastByte) {
  TempDir dir;
  const int64_t m = 4;
  const std::string full = ImageWithBlock(m, Block(0x20));
  const std::string temp = dir.File("temp.bin");

  // The firmware ends 20 bytes into the block: 20 bytes reach temp.bin, nothing more.
  const std::string cut = full.substr(0, m + 9 + 20);
  const std::string fw_cut = dir.Write("cut.bin", cut);
  CopyResult out = CopyFirmwareToTemp(fw_cut, m + 9, temp, 0, kBlockSize);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.copied, 20);
  EXPECT_EQ(ReadFileBytes(temp), cut.substr(m + 9));
  CellsRead cells = ReadCells(temp, 0);
  EXPECT_TRUE(cells.ok);
  EXPECT_EQ(cells.bytes.size(), 20u);

  // The copy back is whole or absent: a scratch file that is not exactly the block, or an
  // image too short for the block and its checksum, leaves the image as it was.
  const std::string fw = dir.Write("fw.bin", full);
  // This image holds the block and only one of its two checksum bytes, one byte short of what the
  // copy back needs.
  const std::string fw_cut2 = dir.Write("cut2.bin", full.substr(0, m + 9 + kBlockSize + 1));
  struct Case {
    const char* name;
    std::string temp_bytes;
    std::string image;
  };
  // Scratch files of 10 and 100 bytes break the exact-size rule, and the two short images break
  // the fit rule.
  const Case cases[] = {
      {"short scratch file", std::string(10, '\x77'), fw},
      {"long scratch file", std::string(kBlockSize + 47, '\x77'), fw},
      {"image ends inside the block", std::string(kBlockSize, '\x66'), fw_cut},
      {"image ends inside the checksum", std::string(kBlockSize, '\x66'), fw_cut2},
  };
  for (const Case& c : cases) {
    dir.Write("temp.bin", c.temp_bytes);
    const std::string before = ReadFileBytes(c.image);
    // The sum is arbitrary, since every case is refused before it is used.
    CopyResult back = CopyTempToFirmware(temp, 0, c.image, m + 9, kBlockSize, 0x1234);
    EXPECT_FALSE(back.ok) << c.name;
    EXPECT_NE(back.error.find("nothing written"), std::string::npos) << back.error;
    EXPECT_FALSE(back.checksum_written) << c.name;
    EXPECT_EQ(ReadFileBytes(c.image), before) << c.name;
  }
}

// The firmware itself, a hard link to it and, where the platform allows, a symbolic link to it
// must each be refused as the scratch file.
TEST(SettingsBlockCopyTest, TheScratchFileIsNeverTheImageItself) {
  TempDir dir;
  const std::string full = ImageWithBlock(4, Block(0x20));
  const std::string fw = dir.Write("fw.bin", full);
  std::filesystem::create_hard_link(fw, dir.path() / "hard.bin");
  std::vector<std::string> names = {fw, dir.File("hard.bin")};
#ifndef _WIN32  // symbolic links need rights on Windows that a test cannot count on
  std::filesystem::create_symlink("fw.bin", dir.path() / "soft.bin");
  names.push_back(dir.File("soft.bin"));
#endif
  for (const std::string& temp : names) {
    // Position 13 is m + 9 for m = 4.
    CopyResult out = CopyFirmwareToTemp(fw, 13, temp, 0, kBlockSize);
    EXPECT_FALSE(out.ok) << temp;
    EXPECT_NE(out.error.find("firmware file itself"), std::string::npos) << out.error;
    EXPECT_EQ(ReadFileBytes(fw), full) << temp;
  }
}

#ifndef _WIN32  // symbolic links need rights on Windows that a test cannot count on
// Typed counts and offsets cannot make a scratch file of gigabytes, and the scratch file is
// written through a link only while the link stays in its folder.
TEST(SettingsBlockCopyTest, TheScratchFileStaysSmallAndInItsFolder) {
  TempDir dir;
  TempDir outside;
  const std::string full = ImageWithBlock(4, Block(0x20));
  const std::string fw = dir.Write("fw.bin", full);
  const std::string temp = dir.Write("temp.bin", "earlier");
  // The first case passes every decimal-text bound yet would make a file of about 2 GiB; the next
  // two exceed kMaxScratchSize by one byte; -1 is a negative offset.
  struct Case {
    int64_t offset;
    int64_t count;
  } too_big[] = {
      {0x7FFFFFFF, kBlockSize},  // the largest offset the tab accepts
      {kMaxScratchSize - kBlockSize + 1, kBlockSize},
      {0, kMaxScratchSize + 1},
      {-1, kBlockSize},
  };
  for (const Case& c : too_big) {
    SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.count));
    CopyResult out = CopyFirmwareToTemp(fw, 13, temp, c.offset, c.count);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error.find("nothing written"), std::string::npos) << out.error;
    EXPECT_EQ(ReadFileBytes(temp), "earlier");
  }
  // The bound itself is allowed.
  ASSERT_TRUE(CopyFirmwareToTemp(fw, 13, temp, kMaxScratchSize - kBlockSize, kBlockSize).ok);
  // An offset plus count landing exactly on the bound makes a file of exactly kMaxScratchSize
  // bytes, 64 MiB.
  EXPECT_EQ(std::filesystem::file_size(temp), static_cast<uintmax_t>(kMaxScratchSize));

  // out.bin points into another folder, so both the copy and the cell write through it are refused
  // and the outside file keeps its bytes.
  const std::string escaped = outside.Write("temp.bin", "outside");
  std::filesystem::create_symlink(escaped, dir.path() / "out.bin");
  std::filesystem::create_symlink("temp.bin", dir.path() / "in.bin");
  const std::vector<std::string> cells(kBlockSize, "AB");
  EXPECT_FALSE(CopyFirmwareToTemp(fw, 13, dir.File("out.bin"), 0, kBlockSize).ok);
  const CellsWritten refused = WriteCells(dir.File("out.bin"), 0, cells);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("outside its folder"), std::string::npos) << refused.error;
  EXPECT_EQ(ReadFileBytes(escaped), "outside");

  // in.bin points within the folder, so writes go through it to temp.bin and in.bin stays a link
  // afterwards.
  ASSERT_TRUE(CopyFirmwareToTemp(fw, 13, dir.File("in.bin"), 0, kBlockSize).ok);
  ASSERT_TRUE(WriteCells(dir.File("in.bin"), 0, cells).ok);
  EXPECT_EQ(ReadFileBytes(temp), std::string(kBlockSize, '\xAB'));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "in.bin"));
}
#endif

TEST(SettingsBlockCellsTest, ABadCellLeavesTheScratchFileAsItWas) {
  TempDir dir;
  const std::string temp = dir.Write("temp.bin", std::string(kBlockSize, '\x01'));
  // Cells 3 and 4 are both bad, and only the first one, index 3, is reported.
  std::vector<std::string> texts(kBlockSize, "AB");
  texts[3] = "";
  texts[4] = "zz";
  CellsWritten w = WriteCells(temp, 0, texts);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.bad_cell, 3);
  EXPECT_EQ(w.written, 0);
  EXPECT_EQ(ReadFileBytes(temp), std::string(kBlockSize, '\x01'));
  // With the bad cells changed to "1FF", every cell parses and offsets 3 and 4 receive FF.
  texts[3] = texts[4] = "1FF";
  w = WriteCells(temp, 0, texts);
  EXPECT_TRUE(w.ok) << w.error;
  EXPECT_EQ(ReadFileBytes(temp), std::string(kBlockSize, '\xAB').replace(3, 2, "\xFF\xFF"));
}

// Each entry point either names the missing file or fails without writing: the image keeps its one
// byte, and no scratch file appears.
TEST(SettingsBlockCellsTest, MissingFilesAreReportedByName) {
  TempDir dir;
  const std::string missing = dir.File("gone.bin");
  std::vector<std::string> texts(kBlockSize, "00");
  EXPECT_NE(ReadCells(missing, 0).error.find("gone.bin"), std::string::npos);
  EXPECT_NE(WriteCells(missing, 0, texts).error.find("gone.bin"), std::string::npos);
  EXPECT_FALSE(CopyTempToFirmware(missing, 0, dir.Write("fw", "x"), 0, 1, 0).ok);
  EXPECT_EQ(dir.Read("fw"), "x");
  EXPECT_FALSE(CopyFirmwareToTemp(missing, 0, dir.File("t.bin"), 0, 1).ok);
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.bin")));  // nothing created
}

}  // namespace
}  // namespace settings_block
