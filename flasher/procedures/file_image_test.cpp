/*
 * Tests for the file-image helpers: ReadFileImage's zero fill and refusals, BlockCount's rounding,
 * where BuildLinkedImage places the bad-pixel table, and the two comparisons. CompareFiles reads
 * both files itself, while FileComparer gets its bytes pushed to it in pieces. Both must fail on a
 * single changed byte, on a length short of the file and on one beyond it. Files come from a
 * TempDir and hold Pattern bytes, so any misplaced piece changes the content.
 */
#include "flasher/procedures/file_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace ostrel {
namespace {

// Bytes run (i * 7 + seed) % 251, so the pattern repeats every 251 bytes, a period that lines up
// with none of the buffer or piece sizes used below; `seed` shifts it.
std::string Pattern(size_t size, int seed = 1) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed) % 251);
  return s;
}

TEST(FileImageTest, FileIsReadIntoAZeroFilledBuffer) {
  testing_support::TempDir dir;
  const std::string path = dir.Write("fw.bin", Pattern(1000));
  FileImage image;
  // 64 KiB of extra gives a buffer of 1000 + 65536 bytes, of which the last 65536 must be zero.
  ASSERT_EQ(ReadFileImage(path, 64 * 1024, &image), 0);
  EXPECT_EQ(image.size, 1000u);
  ASSERT_EQ(image.bytes.size(), 1000u + 64 * 1024);
  EXPECT_EQ(std::string(image.bytes.begin(), image.bytes.begin() + 1000), Pattern(1000));
  EXPECT_EQ(std::count(image.bytes.begin() + 1000, image.bytes.end(), 0), 64 * 1024);

  // An image the size of a firmware, in memory another buffer left dirty: the fill is zero all
  // the same.
  const size_t large = 3 * zelvo::io::kLargeBufferSize;
  zelvo::io::LargeBlockPool memory;
  {
    // Leaves 0xEE bytes in the pool's kept block once `dirty` goes out of scope, so the next image
    // is built over stale bytes.
    zelvo::io::LargeBytes dirty = zelvo::io::LargeBytesFrom(&memory);
    dirty.resize(large + 64 * 1024, 0xEE);
  }
  ASSERT_EQ(memory.KeptBytes(), large + 64 * 1024);
  const std::string firmware = dir.Write("large.bin", Pattern(large - 100));
  FileImage big(&memory);
  // The extra is 64 KiB + 100 so that (large - 100) + extra equals the kept size exactly; the 64
  // KiB + 100 bytes after the file must all be zero rather than 0xEE.
  ASSERT_EQ(ReadFileImage(firmware, 64 * 1024 + 100, &big), 0);
  ASSERT_EQ(big.bytes.size(), large + 64 * 1024);
  EXPECT_EQ(std::string(big.bytes.begin(), big.bytes.begin() + big.size), Pattern(large - 100));
  EXPECT_EQ(std::count(big.bytes.begin() + big.size, big.bytes.end(), 0), 64 * 1024 + 100);
}

#ifndef _WIN32  // FIFOs are POSIX
// Each case must return 2, leave `size` at 0 and start its error with the expected text; for the
// FIFO, device and folder, only "PATH: " is fixed.
TEST(FileImageTest, OnlyARegularFileWithBytesIsAnImage) {
  testing_support::TempDir dir;
  const std::string empty = dir.Write("empty.bin", "");
  const std::string fifo = dir.File("fifo.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.File("missing.bin"), dir.File("missing.bin") + " not found"},
      {empty, empty + ": the file is empty"},
      // A FIFO without a writer would block a read for ever; a device never ends.
      {fifo, fifo + ": "},
      {"/dev/zero", "/dev/zero: "},
      {dir.path().string(), dir.path().string() + ": "},
  };
  for (const auto& c : cases) {
    FileImage image;
    EXPECT_EQ(ReadFileImage(c.path, 16, &image), 2) << c.path;
    // rfind at 0 is a starts-with test.
    EXPECT_EQ(image.error.rfind(c.error, 0), 0u) << image.error;
    EXPECT_EQ(image.size, 0u) << c.path;
  }
}
#endif

TEST(FileImageTest, BlockCountRoundsUp) {
  struct Case {
    uint64_t size;
    uint32_t block;
    uint32_t blocks;
  } cases[] = {{1000, 256, 4},       {1024, 256, 4},          {1025, 256, 5},          {0, 256, 0},
               {0x80000, 128, 4096}, {0x7FFF80, 128, 0xFFFF}, {0x7FFF81, 128, 0x10000}};
  for (const auto& c : cases) EXPECT_EQ(BlockCount(c.size, c.block), c.blocks) << c.size;
}

TEST(FileImageTest, LinkedImagePutsTheTableJustBeforeTheLastByte) {
  const std::string file = Pattern(3000);
  const std::string table(512, '\x5A');
  const std::vector<uint8_t> file_bytes(file.begin(), file.end());
  const std::vector<uint8_t> table_bytes(table.begin(), table.end());
  // The table starts at 0x80000 - 1 - 512 = 0x7FFFF - 512 and ends just before the last byte.
  const auto image = BuildLinkedImage(file_bytes, 3000, table_bytes, 512);
  ASSERT_EQ(image.size(), kLinkedImageSize);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 3000), file);
  // The first byte after the file is fill, as is the byte just before the table and the very last
  // byte.
  EXPECT_EQ(image[3000], 0xFF);
  EXPECT_EQ(image[0x7FFFF - 513], 0xFF);
  EXPECT_EQ(std::string(image.begin() + (0x7FFFF - 512), image.begin() + 0x7FFFF), table);
  EXPECT_EQ(image[0x7FFFF], 0xFF);
}

TEST(FileImageTest, LinkedImageRefusesWhatDoesNotFit) {
  struct Case {
    size_t file_size;
    size_t table_size;
    bool fits;
  } cases[] = {{100, 255, false},
               {100, 256, true},
               {100, 1024, true},
               {100, 1025, false},
               {100, 0, false},
               {kLinkedImageSize, 256, true},
               {kLinkedImageSize + 1, 256, false}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> file(c.file_size, 1), table(c.table_size, 2);
    const auto image = BuildLinkedImage(file, static_cast<uint32_t>(c.file_size), table,
                                        static_cast<uint32_t>(c.table_size));
    EXPECT_EQ(!image.empty(), c.fits) << c.file_size << " " << c.table_size;
  }
  // A full-size file keeps its bytes except where the table lies over them.
  const std::vector<uint8_t> file(kLinkedImageSize, 1), table(256, 2);
  const auto image = BuildLinkedImage(file, kLinkedImageSize, table, 256);
  // With a full-size file, the table covers 0x7FFFF - 256 up to 0x7FFFE, so the file's own bytes
  // show on both sides of it.
  EXPECT_EQ(image[0x7FFFF - 257], 1);
  EXPECT_EQ(image[0x7FFFF - 256], 2);
  EXPECT_EQ(image[0x7FFFF], 1);
}

TEST(FileImageTest, CompareFilesWantsTheWholeImage) {
  testing_support::TempDir dir;
  const std::string base = Pattern(1027);
  std::string last_differs = base, first_differs = base, middle_differs = base;
  last_differs.back() ^= 1;
  first_differs.front() = static_cast<char>(first_differs.front() ^ 0x80);
  middle_differs[1024] ^= 4;
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    int result;
  } cases[] = {
      {"equal", base, base, 0},
      // A read-back that holds only the start of the image proves nothing of the rest.
      {"second longer", base, base + "tail", 1},
      {"second shorter", base, base.substr(0, 1026), 1},
      {"last byte", base, last_differs, 1},
      {"first byte", base, first_differs, 1},
      {"second piece", base, middle_differs, 1},
      {"both empty", "", "", 0},
      {"first empty", "", "x", 1},
  };
  for (const auto& c : cases) {
    const std::string a = dir.Write("a.bin", c.first);
    const std::string b = dir.Write("b.bin", c.second);
    CompareSizes sizes;
    EXPECT_EQ(CompareFiles(a, b, &sizes), c.result) << c.name;
    EXPECT_EQ(sizes.first, c.first.size()) << c.name;
    EXPECT_EQ(sizes.second, c.second.size()) << c.name;
  }
  // Either file failing to open gives 2, whichever side it is on.
  EXPECT_EQ(CompareFiles(dir.File("a.bin"), dir.File("none.bin")), 2);
  EXPECT_EQ(CompareFiles(dir.File("none.bin"), dir.File("a.bin")), 2);
}

// Bytes written in pieces of every size against a file read through a buffer of 7 bytes or of
// 1 MiB: a difference anywhere, across both kinds of borders, and a count short of or beyond the
// file are found.
TEST(FileImageTest, FileComparerChecksWrittenBytesAgainstTheFile) {
  testing_support::TempDir dir;
  const std::string file = Pattern(1027);
  std::string last_differs = file, first_differs = file, border_differs = file;
  last_differs.back() ^= 1;
  first_differs.front() = static_cast<char>(first_differs.front() ^ 0x80);
  // 7 * 20 = 140 is the first byte of the 21st fill of a 7-byte buffer, so the difference sits
  // right after a refill.
  border_differs[7 * 20] ^= 4;
  struct Case {
    const char* name;
    std::string file;
    std::string written;
    int result;
  } cases[] = {
      {"equal", file, file, 0},
      {"written short", file, file.substr(0, 1026), 1},
      {"written beyond", file, file + "tail", 1},
      {"last byte", file, last_differs, 1},
      {"first byte", file, first_differs, 1},
      {"byte on a buffer border", file, border_differs, 1},
      {"both empty", "", "", 0},
      {"empty file", "", "x", 1},
      {"nothing written", file, "", 1},
  };
  const std::string path = dir.File("fw.bin");
  for (const auto& c : cases) {
    testing_support::WriteFileBytes(path, c.file);
    // A 7-byte buffer forces a refill every 7 bytes, while 1 MiB takes the whole file in one read.
    for (const size_t buffer_size : {size_t{7}, size_t{1} << 20}) {
      // A piece of 5000 bytes is larger than the file, so one Write covers everything; pieces of 1
      // and 5 cross the 7-byte borders out of step.
      for (const size_t piece : {size_t{1}, size_t{5}, size_t{7}, size_t{600}, size_t{5000}}) {
        std::vector<uint8_t> buffer(buffer_size);
        FileComparer comparer(buffer);
        ASSERT_TRUE(comparer.Open(path));
        for (size_t at = 0; at < c.written.size(); at += piece) {
          const std::string part = c.written.substr(at, piece);
          EXPECT_TRUE(comparer.Write(part.data(), part.size()));
        }
        // "Nothing written" gives 1 because 0 bytes written is not the file's 1027.
        EXPECT_EQ(comparer.Result(), c.result)
            << c.name << ", buffer " << buffer_size << ", pieces of " << piece;
        EXPECT_EQ(comparer.written(), c.written.size());
        EXPECT_EQ(comparer.file_size(), c.file.size());
      }
    }
  }
  std::vector<uint8_t> buffer(16);
  FileComparer missing(buffer);
  EXPECT_FALSE(missing.Open(dir.File("none.bin")));
  // Write still returns true on a comparer whose file never opened, and Result reports 2.
  EXPECT_TRUE(missing.Write("abc", 3));
  EXPECT_EQ(missing.Result(), 2);
}

}  // namespace
}  // namespace ostrel
