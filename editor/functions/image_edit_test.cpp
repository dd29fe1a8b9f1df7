// Changes to firmware images are whole or absent: the refusals that leave the image alone, the
// permissions and links a change keeps, the backup, and writers killed at many points.
#include "editor/functions/image_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <vector>

#ifndef _WIN32
#include <sys/file.h>
#include <unistd.h>
#endif

#include "editor/functions/camera_functions.h"
#include "editor/functions/signature_table.h"
#include "testing/killed_writer.h"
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
#ifdef _WIN32
  // No mode bits there, and a link needs a privilege: the image is opened by its own name.
  const std::string opened = image;
#else
  ASSERT_EQ(::chmod(image.c_str(), 0640), 0);
  fs::create_symlink("fw.bin", dir.path() / "link.bin");
  const std::string opened = dir.File("link.bin");
#endif

  ImageEdit edit;
  ASSERT_TRUE(edit.Open(opened)) << edit.error();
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
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.bin"));  // written through the link
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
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
  std::vector<Case> cases = {
      {"missing", [&] { return dir.File("missing.bin"); }, "No such file"},
      {"read-only",
       [&] {
         std::string p = dir.Write("ro.bin", original);
         fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return p;
       },
       "read-only"},
      {"folder",
       [&] {
         fs::create_directory(dir.path() / "folder");
         return dir.File("folder");
       },
       "directory"},
  };
#ifdef _WIN32
  // Another of our writers holds the image (on Windows there is no flock to take from outside).
  ImageEdit holder;
  cases.push_back({"held by another writer",
                   [&] {
                     std::string p = dir.Write("held.bin", original);
                     EXPECT_TRUE(holder.Open(p)) << holder.error();
                     return p;
                   },
                   "in use by another program"});
#else  // FIFOs, symbolic links and flock are POSIX
  int held = -1;
  const Case posix_cases[] = {
      {"fifo",
       [&] {
         std::string p = dir.File("pipe");
         ::mkfifo(p.c_str(), 0644);
         return p;
       },
       "not a regular file"},
      {"link out of its folder",
       [&] {
         fs::create_directory(dir.path() / "sub");
         dir.Write("outside.bin", original);
         fs::create_symlink("../outside.bin", dir.path() / "sub/link.bin");
         return dir.File("sub/link.bin");
       },
       "outside its folder"},
      {"held by another writer",
       [&] {
         std::string p = dir.Write("held.bin", original);
         held = ::open(p.c_str(), O_RDONLY);
         ::flock(held, LOCK_EX);
         return p;
       },
       "in use by another program"},
  };
  cases.insert(cases.end(), std::begin(posix_cases), std::end(posix_cases));
#endif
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
  // Windows deletes no read-only file, the temporary folder's included.
  fs::permissions(dir.File("ro.bin"), fs::perms::owner_write, fs::perm_options::add);
#ifndef _WIN32
  ::close(held);
  EXPECT_EQ(ReadFileBytes(dir.File("outside.bin")), original);
#endif
}

#ifndef _WIN32  // symbolic links, FIFOs and flock are POSIX
TEST(ImageEdit, ABackupThatCannotBeCompletedKeepsTheEarlierOneAndTheImage) {
  TempDir dir;
  const std::string original(3 * 1024 * 1024, 'o');
  const std::string image = dir.Write("fw.bin", original);
  const std::string backup = image_edit::BackupPath(image);
  EXPECT_EQ(backup, image + ".bak");

  {
    ImageEdit edit;
    ASSERT_TRUE(edit.Open(image));
    ASSERT_TRUE(edit.Set(7, 'n'));
    ASSERT_TRUE(edit.CommitWithBackup(backup)) << edit.error();
    EXPECT_TRUE(edit.backup_written());
  }
  EXPECT_EQ(ReadFileBytes(backup), original);
  const std::string changed = ReadFileBytes(image);
  EXPECT_EQ(changed, Patched(original, 7, "n"));

  // Another program cuts the image while the second backup is copied: the copy is abandoned,
  // and so is the change that needed it.
  ImageEdit edit;
  ASSERT_TRUE(edit.Open(image));
  ASSERT_TRUE(edit.Set(8, 'm'));
  edit.on_copy_progress = [&](uint64_t) { ::truncate(image.c_str(), 1024); };
  EXPECT_FALSE(edit.CommitWithBackup(backup));
  EXPECT_FALSE(edit.backup_written());
  EXPECT_NE(edit.error().find("backup"), std::string::npos) << edit.error();
  EXPECT_EQ(ReadFileBytes(backup), original);
  EXPECT_EQ(ReadFileBytes(image).size(), 1024u);  // as the other program left it, no 'm'

  // A backup is never written through a symbolic link.
  fs::remove(backup);
  fs::create_symlink("elsewhere.bin", backup);
  ImageEdit again;
  ASSERT_TRUE(again.Open(dir.Write("fw2.bin", changed)));
  EXPECT_FALSE(again.WriteBackup(backup));
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.bin"));
}
#endif

#ifndef _WIN32  // fork and kill are POSIX
// A writer killed at any moment leaves the old image or the new one, never a mix: the real
// change runs in a child that patches the image over and over with two presets and reports each
// copied block and each finished change. The parent kills it at spread points: while it waits at
// a report (inside a copy, or just after a rename) or while it runs on past one.
TEST(ImageEdit, AKilledWriterLeavesTheOldOrTheNewImage) {
  TempDir dir;
  const auto signature = signatures::SignatureBytes(signatures::SignatureId::kResolution1);
  std::string base(3 * 1024 * 1024, '\x5A');
  const size_t at = 2 * 1024 * 1024 + 100;  // the setting lies in the last copy block
  base.replace(at, signature.size(), std::string(signature.begin(), signature.end()));
  const size_t p = at + signature.size();
  const cf::Bytes4 presets[2] = {{0x7F, 0x40, 0x7E, 0x01}, {0x7F, 0xD0, 0x7E, 0x02}};
  auto with = [&](const cf::Bytes4& b) {
    return Patched(base, p, std::string(b.begin(), b.end()));
  };
  const std::string image = dir.Write("fw.bin", with(presets[0]));
  const std::string backup = image_edit::BackupPath(image);

  // Three copy blocks and one finished change per write, three more blocks where a backup is
  // kept (every second write): the points cover two whole writes, one with its backup.
  for (int point = 0; point < 4 + 7; ++point) {
    for (const bool wait_there : {true, false}) {
      ASSERT_TRUE(testing_support::KillWriterAtStep(
          point, wait_there,
          [&](const std::function<void()>& report) {
            for (int i = 1;; ++i) {
              ImageEdit edit;
              if (!edit.Open(image)) return;
              for (int k = 0; k < 4; ++k) {
                edit.Set(static_cast<int64_t>(p) + k, presets[i % 2][k]);
              }
              edit.on_copy_progress = [&](uint64_t) { report(); };
              if (!edit.CommitWithBackup(i % 2 == 0 ? backup : "")) return;
              report();
            }
          }))
          << "the writer stopped by itself";
      const std::string now = ReadFileBytes(image);
      ASSERT_TRUE(now == with(presets[0]) || now == with(presets[1]))
          << "point " << point << ": a mix, " << now.size() << " bytes";
    }
  }
  // The backup, where one was completed, is the image as it was before that change.
  if (fs::exists(backup)) {
    const std::string kept = ReadFileBytes(backup);
    EXPECT_TRUE(kept == with(presets[0]) || kept == with(presets[1]));
  }
}
#endif

}  // namespace
