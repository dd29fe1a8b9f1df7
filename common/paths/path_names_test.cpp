/*
 * Checks the separator handling of FileNamePart and JoinPath, and the executable title that the
 * test binary reports for itself.
 */
#include "common/paths/path_names.h"

#include <gtest/gtest.h>

namespace zelvo::paths {
namespace {

TEST(PathNamesTest, FileNamePartTakesTextAfterEitherSeparator) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\fw\\param.txt", "param.txt"},
               {"/opt/fw/core.bin", "core.bin"},
               {"fw/a\\b.bin", "b.bin"},
               {"plain.bin", "plain.bin"},
               {"dir/", ""},
               {"", ""}};
  // The path is streamed into the failure message so that a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
}

TEST(PathNamesTest, JoinPathPutsOneSeparatorBetween) {
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(JoinPath("/read", "files.ini"), "/read" + sep + "files.ini");
  EXPECT_EQ(JoinPath("/read/", "files.ini"), "/read/files.ini");
  // An empty folder still gets a separator, which yields a root-relative name.
  EXPECT_EQ(JoinPath("", "files.ini"), sep + "files.ini");
#ifdef _WIN32
  EXPECT_EQ(JoinPath("C:\\read\\", "files.ini"), "C:\\read\\files.ini");
#endif
}

// On Windows the .exe is cut off; the POSIX binary has no extension to cut.
TEST(PathNamesTest, ExeTitleIsThisProgramWithoutExtension) { EXPECT_EQ(ExeTitle(), "common_test"); }

}  // namespace
}  // namespace zelvo::paths
