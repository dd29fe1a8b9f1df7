// Changes to firmware images are whole or absent: the refusals that leave the image alone, the
// permissions and links a change keeps, the backup, and writers killed at random moments.
#include "editor/functions/image_edit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "editor/functions/camera_functions.h"
#include "editor/functions/signature_table.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace cf = camera_functions;
using image_edit::ImageEdit;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

std::string Patched(std::string bytes, size_t at, std::string_view with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

TEST(ImageEdit, ChangesExactlyTheNotedBytesAndKeepsModeAndLinks) {
  TempDir dir;
  const std::string original(3 * 1024 * 1024 + 17, 'x');  // more than one copy block
  const std::string image = dir.Write("fw.bin", original);
  ASSERT_EQ(::chmod(image.c_str(), 0640), 0);
  fs::create_symlink("fw.bin", dir.path() / "link.bin");

  ImageEdit edit;
  ASSERT_TRUE(edit.Open(dir.File("link.bin"))) << edit.error();
  EXPECT_EQ(edit.size(), original.size());
  EXPECT_EQ(edit.ReadByte(5), 'x');
  EXPECT_FALSE(edit.Set(static_cast<int64_t>(original.size()), 'y'));  // never grows
  ASSERT_TRUE(edit.Set(0, 'A'));
  ASSERT_TRUE(edit.Set(1024 * 1024, 'B'));  // first byte of the second block
  ASSERT_TRUE(edit.Set(static_cast<int64_t>(original.size()) - 1, 'C'));
  ASSERT_TRUE(edit.Commit()) << edit.error();

  std::string expected = Patched(original, 0, "A");
  expected = Patched(expected, 1024 * 1024, "B");
  expected = Patched(expected, original.size() - 1, "C");
  EXPECT_EQ(ReadFileBytes(image), expected);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.bin"));  // written through the link
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos)
        << "left behind: " << entry.path();
  }
}

TEST(ImageEdit, RefusesWhatItMayNotChangeAndLeavesItAlone) {
  TempDir dir;
  const std::string original = "firmware bytes";
  struct Case {
    const char* name;
    std::function<std::string()> make;  // returns the path to open
    const char* reason;
  };
  int held = -1;
  const Case cases[] = {
      {"missing", [&] { return dir.File("missing.bin"); }, "No such file"},
      {"read-only",
       [&] {
         std::string p = dir.Write("ro.bin", original);
         ::chmod(p.c_str(), 0444);
         return p;
       },
       "read-only"},
      {"fifo",
       [&] {
         std::string p = dir.File("pipe");
         ::mkfifo(p.c_str(), 0644);
         return p;
       },
       "not a regular file"},
      {"folder",
       [&] {
         fs::create_directory(dir.path() / "folder");
         return dir.File("folder");
       },
       "not a regular file"},
      {"held by another writer",
       [&] {
         std::string p = dir.Write("held.bin", original);
         held = ::open(p.c_str(), O_RDONLY);
         ::flock(held, LOCK_EX);
         return p;
       },
       "in use by another program"},
  };
  for (const Case& c : cases) {
    const std::string path = c.make();
    ImageEdit edit;
    EXPECT_FALSE(edit.Open(path)) << c.name;
    EXPECT_NE(edit.error().find(path), std::string::npos) << edit.error();
    EXPECT_NE(edit.error().find(c.reason), std::string::npos) << c.name << ": " << edit.error();
    EXPECT_FALSE(edit.Commit()) << c.name;
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(ReadFileBytes(path), original) << c.name;
    }
  }
  ::close(held);
}

TEST(ImageEdit, ABackupThatCannotBeCompletedKeepsTheEarlierOneAndTheImage) {
  TempDir dir;
  const std::string original(3 * 1024 * 1024, 'o');
  const std::string image = dir.Write("fw.bin", original);
  const std::string backup = image_edit::BackupPath(image);
  EXPECT_EQ(backup, image + ".bak");

  {
    ImageEdit edit;
    ASSERT_TRUE(edit.Open(image));
    ASSERT_TRUE(edit.WriteBackup(backup)) << edit.error();
    ASSERT_TRUE(edit.Set(7, 'n'));
    ASSERT_TRUE(edit.Commit());
  }
  EXPECT_EQ(ReadFileBytes(backup), original);
  const std::string changed = ReadFileBytes(image);

  // Another program cuts the image while the second backup is copied: the copy is abandoned.
  ImageEdit edit;
  ASSERT_TRUE(edit.Open(image));
  edit.on_copy_progress = [&](uint64_t) { ::truncate(image.c_str(), 1024); };
  EXPECT_FALSE(edit.WriteBackup(backup));
  EXPECT_NE(edit.error().find("backup"), std::string::npos) << edit.error();
  EXPECT_EQ(ReadFileBytes(backup), original);

  // A backup is never written through a symbolic link.
  fs::remove(backup);
  fs::create_symlink("elsewhere.bin", backup);
  ImageEdit again;
  ASSERT_TRUE(again.Open(dir.Write("fw2.bin", changed)));
  EXPECT_FALSE(again.WriteBackup(backup));
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.bin"));
}

// A writer killed at any moment leaves the old image or the new one, never a mix: the real
// setting writer runs in a child that patches the image over and over with two presets.
TEST(ImageEdit, AKilledWriterLeavesTheOldOrTheNewImage) {
  TempDir dir;
  const auto signature = signatures::SignatureBytes(signatures::SignatureId::kResolution1);
  std::string base(4 * 1024 * 1024, '\x5A');
  const size_t at = 3 * 1024 * 1024 + 100;  // the setting lies in the last copy block
  base.replace(at, signature.size(), std::string(signature.begin(), signature.end()));
  const size_t p = at + signature.size();
  const cf::Bytes4 presets[2] = {{0x7F, 0x40, 0x7E, 0x01}, {0x7F, 0xD0, 0x7E, 0x02}};
  auto with = [&](const cf::Bytes4& b) {
    return Patched(base, p, std::string(b.begin(), b.end()));
  };
  const std::string image = dir.Write("fw.bin", with(presets[0]));
  const cf::FunctionLayout& layout = cf::Layout(cf::Group::kResolution);

  std::mt19937 random(16);
  int mid_copy_kills = 0;
  for (int round = 0; round < 24; ++round) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      for (int i = 1;; ++i) {
        if (!cf::WriteSetting(image, layout, static_cast<int64_t>(p), presets[i % 2]).ok) {
          ::_exit(3);
        }
        // Tells the parent that a whole write is done, so it knows the kills are spread.
        if (::write(progress[1], "w", 1) != 1) ::_exit(4);
      }
    }
    ::close(progress[1]);
    ::usleep(std::uniform_int_distribution<useconds_t>(100, 30000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    char buffer[4096];
    ssize_t writes = 0;
    for (ssize_t n; (n = ::read(progress[0], buffer, sizeof buffer)) > 0;) writes += n;
    ::close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    const std::string now = ReadFileBytes(image);
    ASSERT_TRUE(now == with(presets[0]) || now == with(presets[1]))
        << "round " << round << ": a mix, " << now.size() << " bytes";
    if (writes == 0) ++mid_copy_kills;
  }
  // Some kills fell inside the first write, before any rename.
  EXPECT_GT(mid_copy_kills, 0);
}

}  // namespace
