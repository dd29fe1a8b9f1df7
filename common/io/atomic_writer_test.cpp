#include "common/io/atomic_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/killed_writer.h"
#include "testing/other_files.h"
#include "testing/temp_dir.h"

namespace zelvo::io {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

#ifndef _WIN32  // FIFOs, POSIX permissions, symbolic links, rlimit and fork are POSIX
TEST(ReplaceFile, WritesNewFilesAndKeepsThePermissionsOfReplacedOnes) {
  TempDir dir;
  std::string fresh = dir.File("new.bin");
  IoError error;
  ASSERT_TRUE(ReplaceFile(fresh, "abc", &error)) << error.Text();
  EXPECT_EQ(ReadFileBytes(fresh), "abc");

  std::string old = dir.Write("old.bin", "previous content");
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFile(old, "x", &error)) << error.Text();
  EXPECT_EQ(ReadFileBytes(old), "x");
  struct stat st {};
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(OtherFiles(dir, {"new.bin", "old.bin"}).empty());
}
#endif

TEST(ReplaceFile, RefusesFoldersAndDevicesAsTargets) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  IoError error;
  EXPECT_FALSE(ReplaceFile(dir.File("sub"), "x", &error));
  EXPECT_TRUE(fs::is_directory(dir.path() / "sub"));
#ifdef _WIN32
  // The device is refused with the system's own reason.
  EXPECT_FALSE(ReplaceFile("NUL", "x", &error));
  EXPECT_FALSE(error.reason.empty());
#else
  EXPECT_FALSE(ReplaceFile("/dev/null", "x", &error));
  EXPECT_EQ(error.reason, "not a regular file");
#endif
}

TEST(AtomicWriter, WithoutCommitTheTargetStaysAndNothingIsLeft) {
  TempDir dir;
  std::string file = dir.Write("image.bin", "old");
  {
    AtomicWriter writer;
    ASSERT_TRUE(writer.Open(file));
    ASSERT_TRUE(writer.Write("half of the new"));
    EXPECT_EQ(writer.written(), 15u);
  }
  EXPECT_EQ(ReadFileBytes(file), "old");
  EXPECT_TRUE(OtherFiles(dir, {"image.bin"}).empty());
}

// A file whose tail is known before its head: positioned writes land where they are told,
// leave the sequential position alone, and a flush on the way changes nothing of it.
TEST(AtomicWriter, WritesAtAnOffsetBesideItsSequentialWrites) {
  TempDir dir;
  std::string file = dir.Write("image.bin.brn", "old");
  AtomicWriter writer;
  ASSERT_TRUE(writer.Open(file));
  ASSERT_TRUE(writer.Write("head"));
  ASSERT_TRUE(writer.WriteAt(10, "tail", 4));
  ASSERT_TRUE(writer.SyncData());
  ASSERT_TRUE(writer.Write("+"));
  ASSERT_TRUE(writer.WriteAt(6, "mid", 3));
  EXPECT_EQ(ReadFileBytes(file), "old");
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFileBytes(file), std::string("head+\0mid\0tail", 14));
  EXPECT_TRUE(OtherFiles(dir, {"image.bin.brn"}).empty());
  // A writer that is not open says so instead of writing anywhere.
  EXPECT_FALSE(writer.WriteAt(0, "x", 1));
  EXPECT_FALSE(writer.SyncData());
}

#ifndef _WIN32  // FIFOs, POSIX permissions, symbolic links, rlimit and fork are POSIX
// A full disk, as the file-size limit makes every write past it fail.
TEST(AtomicWriter, AFullDiskKeepsTheOldFileWhole) {
  TempDir dir;
  std::string file = dir.Write("image.bin", std::string(1000, 'o'));
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  IoError error;
  bool ok = ReplaceFile(file, std::string(10000, 'n'), &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(error.path, file);
  EXPECT_FALSE(error.reason.empty());
  EXPECT_EQ(ReadFileBytes(file), std::string(1000, 'o'));
  EXPECT_TRUE(OtherFiles(dir, {"image.bin"}).empty());
}
#endif

#ifndef _WIN32  // FIFOs, POSIX permissions, symbolic links, rlimit and fork are POSIX
// A writer killed at any moment leaves the old file or the new one, never a mix. The child
// replaces the file over and over, in two pieces each time, and reports after the open, after
// each piece and after the commit; it is killed at each of those points of two whole replaces,
// either while it waits there or while it runs on past it.
TEST(AtomicWriter, AKilledWriterLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const std::string a(256 * 1024, 'a');
  const std::string b(256 * 1024, 'b');
  std::string file = dir.Write("image.bin", a);
  auto writer = [&](const std::function<void()>& report) {
    for (int i = 1;; ++i) {
      const std::string& bytes = (i % 2) ? b : a;
      const size_t half = bytes.size() / 2;
      AtomicWriter out;
      if (!out.Open(file)) return;
      report();
      if (!out.Write(bytes.data(), half)) return;
      report();
      if (!out.Write(bytes.data() + half, bytes.size() - half)) return;
      report();
      if (!out.Commit()) return;
      report();
    }
  };
  constexpr int kPointsPerReplace = 4;
  for (int point = 0; point < 2 * kPointsPerReplace; ++point) {
    for (const bool wait_there : {true, false}) {
      ASSERT_TRUE(testing_support::KillWriterAtStep(point, wait_there, writer))
          << "the writer stopped by itself";
      const std::string now = ReadFileBytes(file);
      ASSERT_TRUE(now == a || now == b) << "point " << point << ": a mix of " << now.size();
    }
  }
}
#endif

#ifndef _WIN32  // fork and kill are POSIX
// Replaces killed with their working files beside the target leave them only until the next
// replace of that file starts; a live writer's working file and names not ours stay.
TEST(AtomicWriter, TheNextWriteRemovesTheWorkingFilesThatKilledOnesLeft) {
  TempDir dir;
  const std::string file = dir.Write("image.bin", "old");
  for (int kill = 0; kill < 3; ++kill) {
    ASSERT_TRUE(
        testing_support::KillWriterAtStep(0, true, [&](const std::function<void()>& report) {
          AtomicWriter out;
          if (!out.Open(file) || !out.Write("half of a new image")) return;
          report();
        }));
  }
  // Each killed writer removed what the one before it left: one is left, the last one's.
  EXPECT_EQ(OtherFiles(dir, {"image.bin"}).size(), 1u);
  AtomicWriter live;
  ASSERT_TRUE(live.Open(file));
  ASSERT_TRUE(live.Write("the live writer's"));
  const std::string not_ours[] = {".image.bin.new-notours", ".other.bin.new-0123456789abcdef",
                                  "image.bin.new-0123456789abcdef"};
  for (const std::string& name : not_ours) dir.Write(name, "x");

  IoError error;
  ASSERT_TRUE(ReplaceFile(file, "new", &error)) << error.Text();
  EXPECT_EQ(ReadFileBytes(file), "new");
  std::vector<std::string> left = OtherFiles(dir, {"image.bin"});
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected(std::begin(not_ours), std::end(not_ours));
  EXPECT_EQ(left.size(), expected.size() + 1) << "the live writer's working file stays";
  for (const std::string& name : expected) {
    EXPECT_TRUE(std::find(left.begin(), left.end(), name) != left.end()) << name;
  }
  ASSERT_TRUE(live.Commit()) << live.error().Text();
  EXPECT_EQ(ReadFileBytes(file), "the live writer's");
}
#endif

}  // namespace
}  // namespace zelvo::io
