#include "flasher/backup/backup_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "common/hash/sha256.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

constexpr std::time_t kWhen = 1797285000;  // 2026-12-14T21:50:00Z

TEST(BackupBaseName, KeepsOnlyPlainCharactersAndTheUtcTime) {
  struct Case {
    std::string source;
    std::string expected;
  } cases[] = {
      {"fw.brn", "fw.brn-20261214-215000Z"},
      {"../../etc/passwd", "_.._etc_passwd-20261214-215000Z"},
      {"Камера 1", "_____________1-20261214-215000Z"},
      {"", "camera-20261214-215000Z"},
      {"...", "camera-20261214-215000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackupBaseName(c.source, kWhen), c.expected) << c.source;
}

class BackupStoreTest : public ::testing::Test {
 protected:
  std::string Folder() const { return (dir_.path() / "backups").string(); }

  TempDir dir_;
  std::string brn_ = dir_.Write("read.brn", "CORVANE Q960 old firmware");
  std::string raw_ = dir_.Write("read.raw", "raw dump");
};

TEST_F(BackupStoreTest, KeepsCopiesWithSizeAndHashAndNeverReplacesOne) {
  BackupStore store(Folder());
  std::string error;
  auto first = store.Add(brn_, raw_, "fw", 300, kWhen, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->file, "fw-20261214-215000Z.brn");
  EXPECT_EQ(first->raw_file, "fw-20261214-215000Z.raw");
  EXPECT_EQ(first->created, "2026-12-14T21:50:00Z");
  EXPECT_EQ(first->size, 25u);
  EXPECT_EQ(first->file_id, 300);
  EXPECT_EQ(first->sha256, zelvo::Sha256Hex("CORVANE Q960 old firmware"));
  EXPECT_EQ(ReadFileBytes(store.PathOf(first->raw_file)), "raw dump");

  // The same second again: a new name, the first backup untouched.
  WriteFileBytes(brn_, "other");
  auto second = store.Add(brn_, "", "fw", 300, kWhen, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second->file, "fw-20261214-215000Z-2.brn");
  EXPECT_EQ(ReadFileBytes(store.PathOf(first->file)), "CORVANE Q960 old firmware");

  auto list = store.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].file, first->file);
  EXPECT_EQ(list[1].file, second->file);
  for (const auto& record : list) {
    EXPECT_TRUE(record.present);
    EXPECT_TRUE(record.hash_matches) << record.file;
    EXPECT_EQ(record.file_id, 300);
  }
  // Files already in the folder can be moved into place.
  const std::string working = store.PathOf(".working.brn");
  WriteFileBytes(working, "moved in");
  auto third = store.Add(working, "", "fw", 300, kWhen, &error, /*move=*/true);
  ASSERT_TRUE(third) << error;
  EXPECT_FALSE(fs::exists(working));
  EXPECT_EQ(ReadFileBytes(store.PathOf(third->file)), "moved in");
  EXPECT_EQ(third->sha256, zelvo::Sha256Hex("moved in"));
  EXPECT_EQ(store.FolderSize(),
            8u + 25u + 8u + 5u + fs::file_size(fs::path(Folder()) / kBackupIndexName));
}

TEST_F(BackupStoreTest, ACheckRefusesChangedForeignAndUnrecordedFiles) {
  BackupStore store(Folder());
  std::string error;
  auto kept = store.Add(brn_, "", "fw", 300, kWhen, &error);
  ASSERT_TRUE(kept) << error;

  auto ok = store.Check(store.PathOf(kept->file), &error);
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(ok->hash_matches);

  WriteFileBytes(store.PathOf(kept->file), "CORVANE Q960 old firmwarX");
  auto changed = store.Check(store.PathOf(kept->file), &error);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->hash_matches);

  EXPECT_FALSE(store.Check(brn_, &error));  // not in the folder
  EXPECT_NE(error.find("not a backup"), std::string::npos);
  WriteFileBytes(store.PathOf("stray.brn"), "x");
  WriteFileBytes(store.PathOf(kept->file + ".raw.brn"), "a restore's read-back");
  EXPECT_FALSE(store.Check(store.PathOf("stray.brn"), &error));
  EXPECT_NE(error.find("no recorded hash"), std::string::npos);

  // A file the index does not know is listed, without a hash to match.
  auto list = store.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].file, "stray.brn");
  EXPECT_FALSE(list[1].hash_matches);
}

TEST_F(BackupStoreTest, AFailedKeepMakesNoRecord) {
  BackupStore store(Folder());
  std::string error;
  EXPECT_FALSE(store.Add(dir_.File("missing.brn"), "", "fw", 300, kWhen, &error));
  EXPECT_NE(error.find("missing.brn"), std::string::npos);
  EXPECT_TRUE(store.List().empty());

  // A folder that cannot be made: a file stands where it should be.
  BackupStore blocked(dir_.Write("file", "x"));
  EXPECT_FALSE(blocked.Add(brn_, "", "fw", 300, kWhen, &error));
  EXPECT_FALSE(error.empty());
}

#ifndef _WIN32  // symbolic links need rights on Windows that a test cannot count on
// A keep that fails half way leaves nothing behind: no BRN without its raw dump or its record,
// no working file; files that were to be moved in stay where they were.
TEST_F(BackupStoreTest, AFailedKeepLeavesNoFileBehind) {
  const std::string outside_index = dir_.Write("elsewhere.ini", "[old.brn]\nSize=1\n");
  struct Case {
    const char* name;
    bool move;
    bool missing_raw;  // the raw dump cannot be read
    bool index_fails;  // the index cannot be written: it is a link
  } cases[] = {
      {"raw copy fails", false, true, false},
      {"index write fails", false, false, true},
      {"index write fails after a move", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    BackupStore store(Folder());
    std::string brn = brn_, raw = c.missing_raw ? dir_.File("missing.raw") : raw_;
    if (c.move) {
      brn = store.PathOf(".working.brn");
      raw = store.PathOf(".working.raw");
      WriteFileBytes(brn, "brn to move");
      WriteFileBytes(raw, "raw to move");
    }
    if (c.index_fails) fs::create_symlink(outside_index, store.PathOf(kBackupIndexName));
    std::string error;
    EXPECT_FALSE(store.Add(brn, raw, "fw", 256, kWhen, &error, c.move));
    EXPECT_FALSE(error.empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected;
    if (c.move) expected = {".working.brn", ".working.raw"};
    if (c.index_fails) expected.push_back(kBackupIndexName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    if (c.move) {
      EXPECT_EQ(ReadFileBytes(brn), "brn to move");
    }
    EXPECT_EQ(ReadFileBytes(outside_index), "[old.brn]\nSize=1\n");
  }
}
#endif

// The move into the folder never replaces a file, whoever put it there.
TEST_F(BackupStoreTest, MoveIntoPlaceNeverReplacesAFile) {
  const std::string from = dir_.Write("new.brn", "new");
  const std::string taken = dir_.Write("taken.brn", "an earlier backup");
  int code = 0;
  EXPECT_FALSE(MoveIntoPlace(from, taken, &code));
  EXPECT_EQ(code, EEXIST);
  EXPECT_EQ(ReadFileBytes(taken), "an earlier backup");
  EXPECT_EQ(ReadFileBytes(from), "new");

  const std::string free_name = dir_.File("free.brn");
  ASSERT_TRUE(MoveIntoPlace(from, free_name, &code));
  EXPECT_EQ(ReadFileBytes(free_name), "new");
  EXPECT_FALSE(fs::exists(from));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST(BackupSettings, OnByDefaultAndTheFolderBesideTheProgram) {
  testing_support::TempDir dir;
  const std::string ini = dir.Write("Isp.ini", "[Q960]\r\nChipID=10\r\n");
  BackupSettings settings = LoadBackupSettings(ini, "/opt/cam");
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.folder, "/opt/cam" + testing_support::NativeSeparators("/Backups"));

  ASSERT_TRUE(SaveBackupEnabled(ini, false));
  testing_support::WriteFileBytes(ini,
                                  testing_support::ReadFileBytes(ini) + "Folder=/media/kept\r\n");
  settings = LoadBackupSettings(ini, "/opt/cam");
  EXPECT_FALSE(settings.enabled);
  EXPECT_EQ(settings.folder, "/media/kept");
}

}  // namespace
}  // namespace ostrel
