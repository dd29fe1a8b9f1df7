#include "flasher/backup/backup_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/hash/sha256.h"
#include "flasher/brn/brn_convert.h"
#include "testing/killed_writer.h"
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
  EXPECT_EQ(first->raw_size, 8u);
  EXPECT_EQ(first->raw_sha256, zelvo::Sha256Hex("raw dump"));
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

// What the index says of each backup, read as every INI file of ours is read, and a backup
// "matches" only with both its recorded size and hash: one table of index texts.
TEST_F(BackupStoreTest, TheIndexIsReadLikeEveryIniFileAndMatchesNeedSizeAndHash) {
  const std::string content = "CORVANE Q960 firmware";
  const std::string sha = zelvo::Sha256Hex(content);
  const std::string size = std::to_string(content.size());
  const std::string empty_sha = zelvo::Sha256Hex("");
  enum class Index { kText, kFolder, kFifo, kTooLarge };
  struct Expect {
    std::string file;
    bool matches;
    uint16_t file_id;
  };
  struct Case {
    const char* name;
    Index kind;
    std::string text;
    std::vector<Expect> expected;
  } cases[] = {
      {"byte-order mark and CR LF",
       Index::kText,
       "\xEF\xBB\xBF[fw.brn]\r\nSize=" + size + "\r\nSha256=" + sha + "\r\n",
       {{"fw.brn", true, 256}, {"zero.brn", false, 256}}},
      {"CR-only lines and a hexadecimal id",
       Index::kText,
       "[fw.brn]\rSize=" + size + "\rSha256=" + sha + "\rFileId=0x10\r",
       {{"fw.brn", true, 16}, {"zero.brn", false, 256}}},
      {"decimal id",
       Index::kText,
       "[fw.brn]\nSize=" + size + "\nSha256=" + sha + "\nFileId=300\n",
       {{"fw.brn", true, 300}, {"zero.brn", false, 256}}},
      {"size -1",
       Index::kText,
       "[fw.brn]\nSize=-1\nSha256=" + sha + "\n",
       {{"fw.brn", false, 256}, {"zero.brn", false, 256}}},
      {"no size",
       Index::kText,
       "[fw.brn]\nSha256=" + sha + "\n",
       {{"fw.brn", false, 256}, {"zero.brn", false, 256}}},
      {"another size",
       Index::kText,
       "[fw.brn]\nSize=100\nSha256=" + sha + "\n",
       {{"fw.brn", false, 256}, {"zero.brn", false, 256}}},
      {"an empty backup with the empty input's hash",
       Index::kText,
       "[zero.brn]\nSize=0\nSha256=" + empty_sha + "\n",
       {{"zero.brn", false, 256}, {"fw.brn", false, 256}}},
      {"the index is a folder",
       Index::kFolder,
       "",
       {{"fw.brn", false, 256}, {"zero.brn", false, 256}}},
#ifndef _WIN32
      {"the index is a FIFO", Index::kFifo, "", {{"fw.brn", false, 256}, {"zero.brn", false, 256}}},
#endif
      {"the index is too large",
       Index::kTooLarge,
       "",
       {{"fw.brn", false, 256}, {"zero.brn", false, 256}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    BackupStore store(Folder());
    WriteFileBytes(store.PathOf("fw.brn"), content);
    WriteFileBytes(store.PathOf("zero.brn"), "");
    const std::string index = store.PathOf(kBackupIndexName);
    switch (c.kind) {
      case Index::kText:
        WriteFileBytes(index, c.text);
        break;
      case Index::kFolder:
        fs::create_directory(index);
        break;
      case Index::kFifo:
#ifndef _WIN32
        ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
#endif
        break;
      case Index::kTooLarge:
        WriteFileBytes(index, "[fw.brn]\nSize=" + size + "\nSha256=" + sha + "\n");
        fs::resize_file(index, 16 * 1024 * 1024 + 1);
        break;
    }
    std::string index_error;
    const auto list = store.List(&index_error);
    EXPECT_EQ(index_error.empty(), c.kind == Index::kText) << index_error;
    ASSERT_EQ(list.size(), c.expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].file, c.expected[i].file);
      EXPECT_EQ(list[i].hash_matches, c.expected[i].matches) << list[i].file;
      EXPECT_EQ(list[i].file_id, c.expected[i].file_id) << list[i].file;
    }
    // A backup that does not match is never loaded for a restore.
    std::string error;
    const bool loads = store.Load(store.PathOf("fw.brn"), &error).has_value();
    EXPECT_EQ(loads, c.expected[0].file == "fw.brn" && c.expected[0].matches) << error;
  }
}

// Writers that share the folder at once each keep their own backup under a name of its own,
// with a record that describes the file it names; none is lost and none holds another's bytes.
TEST_F(BackupStoreTest, ParallelWritersAllKeepTheirOwnBackupAndRecord) {
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i) {
    contents.push_back("CORVANE Q960 camera " + std::to_string(i) + std::string(1000 + i, 'x'));
    dir_.Write("in" + std::to_string(i) + ".brn", contents.back());
    dir_.Write("in" + std::to_string(i) + ".raw", "raw of " + std::to_string(i));
  }
  std::vector<std::optional<BackupRecord>> kept(kWriters);
  std::vector<std::string> errors(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      BackupStore store(Folder());
      store.set_lock_retry({1 << 30, [] { std::this_thread::yield(); }});
      const std::string n = std::to_string(i);
      kept[i] = store.Add(dir_.File("in" + n + ".brn"), dir_.File("in" + n + ".raw"), "camera", 256,
                          kWhen, &errors[i]);
    });
  }
  for (auto& t : threads) t.join();
  BackupStore store(Folder());
  for (int i = 0; i < kWriters; ++i) {
    ASSERT_TRUE(kept[i]) << errors[i];
    EXPECT_EQ(ReadFileBytes(store.PathOf(kept[i]->file)), contents[i]);
    EXPECT_EQ(ReadFileBytes(store.PathOf(kept[i]->raw_file)), "raw of " + std::to_string(i));
  }
  const auto list = store.List();
  ASSERT_EQ(list.size(), static_cast<size_t>(kWriters));
  for (const auto& record : list) {
    EXPECT_TRUE(record.hash_matches) << record.file;
    EXPECT_EQ(record.sha256, zelvo::Sha256Hex(ReadFileBytes(store.PathOf(record.file))));
  }
  // Nothing but the backups and the index: no working file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()),
            2 * kWriters + 1);
}

// A restore reads the backup once: what Load checked is what it hands out, and a raw dump
// that is not the one the BRN was made from is refused.
TEST_F(BackupStoreTest, LoadChecksTheBrnAndItsRawDumpTogether) {
  std::string raw;
  raw += std::string("\0\0\0\x10", 4) + std::string(16, 'i');  // a dump without sections
  std::string brn;
  ASSERT_EQ(ConvertRawToBrn(raw, 256, &brn), 0);
  BackupStore store(Folder());
  std::string error;
  auto kept =
      store.Add(dir_.Write("r.brn", brn), dir_.Write("r.raw", raw), "camera", 256, kWhen, &error);
  ASSERT_TRUE(kept) << error;
  auto loaded = store.Load(store.PathOf(kept->file), &error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(std::string(loaded->brn.begin(), loaded->brn.end()), brn);
  EXPECT_EQ(std::string(loaded->raw.begin(), loaded->raw.end()), raw);

  // The raw dump changed: refused, as changed.
  bool changed = false;
  WriteFileBytes(store.PathOf(kept->raw_file), raw.substr(0, raw.size() - 1) + "j");
  EXPECT_FALSE(store.Load(store.PathOf(kept->file), &error, &changed));
  EXPECT_TRUE(changed);
  // An index of an earlier version (no hash of the raw dump): the dump must still convert to
  // the BRN that was checked.
  WriteFileBytes(store.PathOf(kBackupIndexName),
                 "[" + kept->file + "]\nSize=" + std::to_string(brn.size()) +
                     "\nSha256=" + kept->sha256 + "\nRaw=" + kept->raw_file + "\n");
  EXPECT_FALSE(store.Load(store.PathOf(kept->file), &error, &changed));
  EXPECT_NE(error.find("is not the raw dump"), std::string::npos) << error;
  WriteFileBytes(store.PathOf(kept->raw_file), raw);
  EXPECT_TRUE(store.Load(store.PathOf(kept->file), &error)) << error;
}

#ifndef _WIN32  // fork and kill are POSIX
// A writer killed with its working files in the folder leaves them only until the next writer
// starts there; a live writer's files are never touched.
TEST_F(BackupStoreTest, TheNextWriterRemovesWhatAKilledOneLeft) {
  fs::create_directories(Folder());
  ASSERT_TRUE(testing_support::KillWriterAtStep(0, true, [&](const std::function<void()>& report) {
    BackupWorkspace workspace;
    std::string error;
    if (!workspace.Open(Folder(), &error)) return;
    WriteFileBytes(workspace.Path(".raw"), "a killed read-out");
    zelvo::io::AtomicWriter brn;  // its own working file, open when the kill comes
    if (!brn.Open(workspace.Path(".brn")) || !brn.Write("half")) return;
    report();
  }));
  auto names = [&] {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Folder())) {
      left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    return left;
  };
  EXPECT_EQ(names().size(), 3u) << "lock, read-out and the half-written BRN";
  WriteFileBytes(BackupStore(Folder()).PathOf("kept.brn"), "a backup");
  WriteFileBytes(BackupStore(Folder()).PathOf(".hidden-of-someone-else"), "not ours");

  BackupWorkspace live;
  std::string error;
  ASSERT_TRUE(live.Open(Folder(), &error)) << error;
  WriteFileBytes(live.Path(".raw"), "a live read-out");
  const auto after_live = names();
  EXPECT_EQ(after_live.size(), 4u);  // the live lock and read-out, and the two others
  EXPECT_TRUE(std::find(after_live.begin(), after_live.end(), "kept.brn") != after_live.end());

  // A second writer now: the live one's files stay.
  BackupWorkspace second;
  ASSERT_TRUE(second.Open(Folder(), &error)) << error;
  EXPECT_EQ(BackupWorkspace::RemoveLeftovers(Folder()), 0);
  EXPECT_EQ(names().size(), 5u);  // and the second one's lock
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
