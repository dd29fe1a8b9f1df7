/*
 * Tests that FileExists accepts only a written, readable file, and that ProgramFolder returns a
 * nonempty folder without a trailing slash.
 */
#include "flasher/config/paths.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace ostrel {
namespace {

TEST(PathsTest, FileExistsNeedsAReadableFile) {
  testing_support::TempDir dir;
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(dir.File("missing.bin")));
  // A folder, named with or without a trailing slash, must not count as a file to burn.
  EXPECT_FALSE(FileExists(dir.path().string()));
  EXPECT_FALSE(FileExists(dir.path().string() + "/"));
  EXPECT_TRUE(FileExists(dir.Write("here.bin", "x")));
}

TEST(PathsTest, ProgramFolderIsTheFolderOfThisProgram) {
  EXPECT_FALSE(ProgramFolder().empty());
  EXPECT_NE(ProgramFolder().back(), '/');
}

}  // namespace
}  // namespace ostrel
