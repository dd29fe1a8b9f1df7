/*
 * Runs ConvertStartupImage on real files in a temporary folder. Inputs are filled by PatternBytes,
 * so a byte copied from the wrong offset shows up. Each test checks the 128 KiB output, its body
 * and its 256-byte tail, the console text, and which files were left untouched.
 */
#include "flasher/app/startup_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "testing/raw_dump_builder.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

using brn_fixture::PatternBytes;

TEST(StartupImageTest, OutputIsTheBodyOfTheInputFollowedByItsHead) {
  struct Case {
    const char* name;
    size_t input_size;
  };
  // Each input fills the body: one the size of the image, one longer (only its first 0x1FF00 bytes
  // are used), and one exactly the 0x1FF00-byte body, whose tail still comes from its head.
  const Case cases[] = {
      {"exactly 128 KiB", kStartupImageSize},
      {"longer than the image", 300000},
      {"just the body", kStartupBodySize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string input = PatternBytes(c.input_size, 5);
    dir.Write("CORV504.BIN", input);
    std::ostringstream console;
    ASSERT_TRUE(ConvertStartupImage(dir.File("CORV504.BIN"), dir.File("FiPDC3038.bin"), console));
    const std::string output = dir.Read("FiPDC3038.bin");
    ASSERT_EQ(output.size(), kStartupImageSize);
    EXPECT_EQ(output.substr(0, kStartupBodySize), input.substr(0, kStartupBodySize));
    // The tail at 0x1FF00 repeats the input's first 0x100 bytes, not the input's own bytes at
    // 0x1FF00.
    EXPECT_EQ(output.substr(kStartupBodySize), input.substr(0, kStartupTailSize));
    // A successful conversion writes nothing to the console.
    EXPECT_EQ(console.str(), "");
  }
}

TEST(StartupImageTest, ShortInputLeavesZerosBehindItsEnd) {
  testing_support::TempDir dir;
  // 100 bytes is shorter than both reads, so body bytes 100 to 0x1FEFF and tail bytes 100 to 0xFF
  // stay zero.
  const std::string input = PatternBytes(100, 6);
  dir.Write("CORV504.BIN", input);
  std::ostringstream console;
  ASSERT_TRUE(ConvertStartupImage(dir.File("CORV504.BIN"), dir.File("FiPDC3038.bin"), console));
  const std::string output = dir.Read("FiPDC3038.bin");
  ASSERT_EQ(output.size(), kStartupImageSize);
  EXPECT_EQ(output.substr(0, 100), input);
  EXPECT_EQ(output.substr(100, kStartupBodySize - 100), std::string(kStartupBodySize - 100, '\0'));
  EXPECT_EQ(output.substr(kStartupBodySize, 100), input);
  EXPECT_EQ(output.substr(kStartupBodySize + 100), std::string(kStartupTailSize - 100, '\0'));
}

TEST(StartupImageTest, MissingInputWritesNothingAndKeepsAnEarlierOutput) {
  testing_support::TempDir dir;
  std::ostringstream console;
  EXPECT_FALSE(ConvertStartupImage(dir.File("CORV504.BIN"), dir.File("FiPDC3038.bin"), console));
  // With no input there is no output file at all, not an image of zeros.
  EXPECT_FALSE(std::filesystem::exists(dir.File("FiPDC3038.bin")));
  EXPECT_NE(console.str().find("file open fail\n"), std::string::npos);

  // A second run over an existing output must leave that output's bytes as they were.
  dir.Write("FiPDC3038.bin", "earlier image");
  EXPECT_FALSE(ConvertStartupImage(dir.File("CORV504.BIN"), dir.File("FiPDC3038.bin"), console));
  EXPECT_EQ(dir.Read("FiPDC3038.bin"), "earlier image");
}

#ifndef _WIN32  // FIFOs are POSIX; symbolic links need rights on Windows that a test cannot count
                // on
// Only a regular file is read (a FIFO would wait for a writer for ever), and the output is
// replaced whole, never written through a link in its place.
TEST(StartupImageTest, AFifoInputAndALinkedOutputAreRefused) {
  testing_support::TempDir dir;
  std::ostringstream console;
#ifndef _WIN32
  // A FIFO with no writer would block a plain read. The conversion returns false and writes no
  // output.
  ASSERT_EQ(mkfifo(dir.File("CORV504.BIN").c_str(), 0600), 0);
  EXPECT_FALSE(ConvertStartupImage(dir.File("CORV504.BIN"), dir.File("FiPDC3038.bin"), console));
  EXPECT_FALSE(std::filesystem::exists(dir.File("FiPDC3038.bin")));
  // Removed so that a regular input can take its name for the link case.
  std::filesystem::remove(dir.File("CORV504.BIN"));
#endif
  dir.Write("CORV504.BIN", PatternBytes(kStartupImageSize, 8));
  const std::string elsewhere = dir.Write("elsewhere.bin", "not to be written");
  // The output name is a link to another file. The test checks that the target keeps its bytes and
  // that the name is still a link afterwards.
  std::filesystem::create_symlink(elsewhere, dir.File("FiPDC3038.bin"));
  EXPECT_FALSE(ConvertStartupImage(dir.File("CORV504.BIN"), dir.File("FiPDC3038.bin"), console));
  EXPECT_EQ(dir.Read("elsewhere.bin"), "not to be written");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("FiPDC3038.bin")));
}
#endif

TEST(StartupImageTest, OutputThatDoesNotOpenIsToldOnTheConsole) {
  testing_support::TempDir dir;
  dir.Write("CORV504.BIN", PatternBytes(kStartupImageSize, 7));
  // A folder under the output name makes the replace fail while the input reads fine, so the
  // console holds exactly one message.
  std::filesystem::create_directory(dir.File("FiPDC3038.bin"));  // a folder cannot be written
  std::ostringstream console;
  EXPECT_FALSE(ConvertStartupImage(dir.File("CORV504.BIN"), dir.File("FiPDC3038.bin"), console));
  EXPECT_EQ(console.str(), "file open fail\n");
}

}  // namespace
}  // namespace ostrel
