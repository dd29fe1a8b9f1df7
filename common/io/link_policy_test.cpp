#include "common/io/link_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/io/atomic_writer.h"
#include "testing/other_files.h"
#include "testing/temp_dir.h"

namespace zelvo::io {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

#ifndef _WIN32  // FIFOs, POSIX permissions, symbolic links, rlimit and fork are POSIX
TEST(ReplaceFile, SymbolicLinksAreRefusedOrWrittenThroughAsAsked) {
  TempDir outside;
  TempDir dir;
  std::string target = outside.Write("target.bin", "outside");
  std::string link = dir.File("link.bin");
  fs::create_symlink(target, link);

  IoError error;
  EXPECT_FALSE(ReplaceFile(link, "evil", &error, Symlinks::kRefuse));
  EXPECT_EQ(error.reason, "is a symbolic link");
  EXPECT_EQ(ReadFileBytes(target), "outside");
  EXPECT_TRUE(fs::is_symlink(link));

  // A chain with a relative hop: the link stays, its final target gets the new bytes.
  fs::create_symlink("link.bin", dir.path() / "chain.bin");
  AtomicWriter writer;
  ASSERT_TRUE(writer.Open(dir.File("chain.bin"), Symlinks::kWriteThrough));
  EXPECT_EQ(writer.target(), target);
  ASSERT_TRUE(writer.Write("new") && writer.Commit()) << writer.error().Text();
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(OtherFiles(outside, {"target.bin"}).empty());
}
#endif

#ifndef _WIN32  // symbolic links need rights on Windows that a test cannot count on
// A settings file in a folder we were given may be a link to its neighbour or to a file below
// the folder, never to one outside it, however the way out is spelt.
TEST(ReplaceFile, WithinFolderWritesThroughOnlyToTargetsInsideTheFolder) {
  TempDir outside;
  TempDir dir;
  const std::string far = outside.Write("far.ini", "far");
  dir.Write("near.ini", "near");
  fs::create_directories(dir.path() / "sub");
  dir.Write("sub/below.ini", "below");
  fs::create_symlink(outside.path(), dir.path() / "way_out");
  struct Case {
    const char* link;
    fs::path to;
    bool written;
  } cases[] = {
      {"a.ini", "near.ini", true},
      {"b.ini", "sub/below.ini", true},
      {"c.ini", "sub/../near.ini", true},
      {"d.ini", far, false},
      {"e.ini", "../" + outside.path().filename().string() + "/far.ini", false},
      {"f.ini", "way_out/far.ini", false},
      {"g.ini", "a.ini", true},   // a chain that stays inside
      {"h.ini", "d.ini", false},  // a chain whose last hop leaves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.to, dir.path() / c.link);
    const fs::path final_target = fs::weakly_canonical(dir.path() / c.link);
    const std::string before = ReadFileBytes(final_target.string());
    IoError error;
    const bool written = ReplaceFile(dir.File(c.link), "new", &error, Symlinks::kWithinFolder);
    EXPECT_EQ(written, c.written) << error.Text();
    EXPECT_TRUE(fs::is_symlink(dir.path() / c.link));
    if (c.written) {
      EXPECT_EQ(ReadFileBytes(final_target.string()), "new");
      dir.Write(final_target.lexically_relative(dir.path()).string(), before);
    } else {
      EXPECT_EQ(error.reason, "is a symbolic link to a file outside its folder");
      EXPECT_EQ(ReadFileBytes(final_target.string()), before);
    }
  }
  EXPECT_EQ(ReadFileBytes(far), "far");
  EXPECT_TRUE(OtherFiles(outside, {"far.ini"}).empty());
}
#endif

#ifndef _WIN32  // symbolic links need rights on Windows that a test cannot count on
// Where a replace writes, asked before anything is opened: the image's writers refuse a link out
// of its folder at once, and the Config.txt saves lock the folder of the file really replaced.
TEST(ReplaceTarget, NamesTheFileAReplaceWritesOrWhyItIsRefused) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  const std::string beside = dir.Write("beside.bin", "beside");
  fs::create_symlink("../beside.bin", dir.path() / "sub/parent.bin");
  IoError error;
  // Given in sub/, the link may not leave sub/ for the folder above it.
  EXPECT_FALSE(ReplaceTarget(dir.File("sub/parent.bin"), Symlinks::kWithinFolder, &error));
  EXPECT_EQ(error.path, dir.File("sub/parent.bin"));
  EXPECT_EQ(error.reason, "is a symbolic link to a file outside its folder");
  EXPECT_EQ(ReplaceTarget(dir.File("sub/parent.bin"), Symlinks::kWriteThrough, &error),
            dir.File("sub/../beside.bin"));
  EXPECT_FALSE(ReplaceTarget(dir.File("sub/parent.bin"), Symlinks::kRefuse, &error));
  // A plain file, or one not there yet, is its own target in every mode.
  for (Symlinks mode : {Symlinks::kRefuse, Symlinks::kWriteThrough, Symlinks::kWithinFolder}) {
    EXPECT_EQ(ReplaceTarget(beside, mode, &error), beside);
    EXPECT_EQ(ReplaceTarget(dir.File("new.bin"), mode, &error), dir.File("new.bin"));
  }
  EXPECT_EQ(ReadFileBytes(beside), "beside");
}
#endif

#ifndef _WIN32  // FIFOs, POSIX permissions, symbolic links, rlimit and fork are POSIX
TEST(SameFile, KnowsLinksAndHardLinksOfOneFile) {
  TempDir dir;
  std::string file = dir.Write("image.bin", "x");
  std::string other = dir.Write("other.bin", "x");
  fs::create_symlink(file, dir.path() / "soft");
  fs::create_hard_link(file, dir.path() / "hard");
  EXPECT_TRUE(SameFile(file, file));
  EXPECT_TRUE(SameFile(file, dir.File("soft")));
  EXPECT_TRUE(SameFile(dir.File("hard"), file));
  EXPECT_FALSE(SameFile(file, other));
  EXPECT_FALSE(SameFile(file, dir.File("missing")));
  EXPECT_EQ(KindOf(dir.File("soft")), PathKind::kSymlink);
  EXPECT_EQ(KindOf(dir.File("missing")), PathKind::kMissing);
  EXPECT_EQ(KindOf(dir.path().string()), PathKind::kDirectory);
  EXPECT_EQ(KindOf(file), PathKind::kRegular);
}
#endif

}  // namespace
}  // namespace zelvo::io
