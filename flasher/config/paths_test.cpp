#include "flasher/config/paths.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace ostrel {
namespace {

TEST(PathsTest, FileNamePartTakesTextAfterEitherSeparator) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\fw\\param.txt", "param.txt"},
               {"/opt/fw/core.bin", "core.bin"},
               {"fw/a\\b.bin", "b.bin"},
               {"plain.bin", "plain.bin"},
               {"dir/", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
}

TEST(PathsTest, FileExistsNeedsAReadableFile) {
  testing_support::TempDir dir;
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(dir.File("missing.bin")));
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
