#include "common/io/checked_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>

#include "testing/killed_writer.h"
#include "testing/temp_dir.h"

namespace zelvo::io {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Names in the folder besides `keep`: a writer must leave no new file behind when it fails.
std::vector<std::string> OtherFiles(const TempDir& dir, const std::vector<std::string>& keep) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) others.push_back(name);
  }
  return others;
}

#ifndef _WIN32  // FIFOs, POSIX permissions, symbolic links, rlimit and fork are POSIX
TEST(ReadWholeFile, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
  TempDir dir;
  std::string file = dir.Write("a.bin", std::string("\0\1\2x", 4));
  std::string fifo = dir.File("pipe");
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
    EXPECT_EQ(e.NotFound(), c.not_found);
    EXPECT_NE(e.Text().find(c.path), std::string::npos);
  }
}
#endif

TEST(ReadWholeFile, RefusesAFileAboveTheBound) {
  TempDir dir;
  std::string file = dir.Write("big.bin", std::string(100, 'a'));
  IoError error;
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
  EXPECT_EQ(in.ReadAt(buf, 4, 8), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(in.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
}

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

TEST(InputFile, TheWriterLockIsTakenOnceAndAReplacedFileIsNoticed) {
  TempDir dir;
  const std::string file = dir.Write("image.bin", "old");
  InputFile first;
  InputFile second;
  ASSERT_TRUE(first.Open(file) && second.Open(file));
  EXPECT_TRUE(first.TryLock());
  EXPECT_FALSE(second.TryLock());  // never waits
  EXPECT_FALSE(second.error().reason.empty());
  first.Close();
  EXPECT_TRUE(second.TryLock());

  EXPECT_TRUE(second.IsFileAt(file));
#ifndef _WIN32  // Windows renames nothing over a file that is open
  ASSERT_TRUE(ReplaceFile(file, "new", nullptr));
  EXPECT_FALSE(second.IsFileAt(file));
#endif
  EXPECT_FALSE(second.IsFileAt(dir.File("missing")));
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
