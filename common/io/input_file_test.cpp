/*
 * Tests the reading side of the io library. ReadWholeFile must return a regular file's bytes and
 * refuse a missing file, a directory, a FIFO and a device, with the path and a readable reason in
 * the error. Its size bound admits a file of exactly the bound. InputFile::ReadAt must stop at the
 * end and leave the read position where it was. TryLock must be exclusive between two objects and
 * must never wait. IsFileAt must notice a file replaced under the same name.
 */
#include "common/io/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/io/atomic_writer.h"
#include "testing/temp_dir.h"

namespace zelvo::io {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

#ifndef _WIN32  // FIFOs, POSIX permissions, symbolic links, rlimit and fork are POSIX
TEST(ReadWholeFile, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
  TempDir dir;
  std::string file = dir.Write("a.bin", std::string("\0\1\2x", 4));
  std::string fifo = dir.File("pipe");
  // The FIFO has no writer, so the case below only finishes if opening it does not block.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  IoError error;
  auto bytes = ReadWholeFile(file, kNoSizeLimit, &error);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{0, 1, 2, 'x'}));

  struct Case {
    std::string path;
    std::string reason_part;
    bool not_found;
  } cases[] = {
      {dir.File("missing.bin"), "No such file", true},
      {dir.path().string(), "directory", false},
      {fifo, "not a regular file", false},  // opening a FIFO without a writer must not block
      {"/dev/zero", "not a regular file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    IoError e;
    EXPECT_FALSE(ReadWholeFile(c.path, kNoSizeLimit, &e));
    EXPECT_EQ(e.path, c.path);
    EXPECT_NE(e.reason.find(c.reason_part), std::string::npos) << e.reason;
    // Only the missing file carries ENOENT, so only it reports NotFound.
    EXPECT_EQ(e.NotFound(), c.not_found);
    EXPECT_NE(e.Text().find(c.path), std::string::npos);
  }
}
#endif

TEST(ReadWholeFile, RefusesAFileAboveTheBound) {
  TempDir dir;
  std::string file = dir.Write("big.bin", std::string(100, 'a'));
  IoError error;
  // The bound is inclusive: 100 bytes pass a bound of 100 and fail a bound of 99.
  EXPECT_TRUE(ReadWholeFile(file, 100, &error));
  EXPECT_FALSE(ReadWholeFileText(file, 99, &error));
  EXPECT_NE(error.reason.find("larger than 99"), std::string::npos);
}

TEST(InputFile, ReadsAtOffsetsWithoutMovingAndStopsAtTheEnd) {
  TempDir dir;
  InputFile in;
  ASSERT_TRUE(in.Open(dir.Write("f", "0123456789")));
  EXPECT_EQ(in.size(), 10u);
  char buf[8] = {};
  // Four bytes are asked at offset 8 of ten, so two come back. The Read that follows still starts
  // at 0, which shows ReadAt left the position alone.
  EXPECT_EQ(in.ReadAt(buf, 4, 8), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(in.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
}

TEST(InputFile, TheWriterLockIsTakenOnceAndAReplacedFileIsNoticed) {
  TempDir dir;
  const std::string file = dir.Write("image.bin", "old");
  InputFile first;
  InputFile second;
  ASSERT_TRUE(first.Open(file) && second.Open(file));
  EXPECT_TRUE(first.TryLock());
  // first and second each opened their own descriptor, so their flocks conflict even within one
  // process.
  EXPECT_FALSE(second.TryLock());  // never waits
  EXPECT_FALSE(second.error().reason.empty());
  // Closing first drops its lock, so second may now take it.
  first.Close();
  EXPECT_TRUE(second.TryLock());

  EXPECT_TRUE(second.IsFileAt(file));
#ifndef _WIN32  // Windows renames nothing over a file that is open
  // ReplaceFile puts a new file under the name, so its device and inode no longer match the open
  // one.
  ASSERT_TRUE(ReplaceFile(file, "new", nullptr));
  EXPECT_FALSE(second.IsFileAt(file));
#endif
  EXPECT_FALSE(second.IsFileAt(dir.File("missing")));
}

}  // namespace
}  // namespace zelvo::io
