// The folder of camera backups: each backup is the firmware read out of the camera before a
// burn, kept as BRN (and its raw dump) under a name of its own, with its size and SHA-256 in an
// index beside it. Nothing here ever replaces or deletes a backup.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "common/io/folder_lock.h"

namespace ostrel {

inline constexpr char kBackupIndexName[] = "backups.ini";
// A backup is a firmware image: nothing larger is kept.
inline constexpr uint64_t kMaxBackupSize = 256ull * 1024 * 1024;

struct BackupRecord {
  std::string file;      // the BRN's name in the folder
  std::string raw_file;  // the raw dump's name beside it, or empty
  std::string source;    // the camera or firmware it came from
  std::string created;   // UTC, "2026-12-14T21:50:00Z"
  // Size of the BRN as recorded; nullopt when the index holds no size that reads as one.
  std::optional<uint64_t> size;
  std::string sha256;      // of the BRN when it was kept; empty for a file the index does not know
  uint16_t file_id = 256;  // the id of the image entry the BRN was made with
  // The raw dump's size and SHA-256 as recorded (empty for an index of an earlier version).
  std::optional<uint64_t> raw_size;
  std::string raw_sha256;
  // How the file stands now (List and Check fill these): it matches only when it is there, not
  // empty, and both its size and its hash are the recorded ones.
  bool present = false;
  bool hash_matches = false;
};

// A backup read once for a restore: the bytes that were checked are the bytes burnt and
// compared, whatever happens to the files afterwards.
struct LoadedBackup {
  BackupRecord record;
  std::string path;          // the BRN, as given
  std::vector<uint8_t> brn;  // checked against the record's size and SHA-256
  std::vector<uint8_t> raw;  // the raw dump beside it, checked too; empty when none was kept
};

// Working files of one writer in a backup folder: hidden names of its own, held by a lock of
// its own while it lives. Opening one first removes the working files that killed writers left
// (those whose lock no live writer holds); its own files go when it is destroyed.
class BackupWorkspace {
 public:
  BackupWorkspace() = default;
  ~BackupWorkspace();
  BackupWorkspace(const BackupWorkspace&) = delete;
  BackupWorkspace& operator=(const BackupWorkspace&) = delete;

  // False with the reason when the folder cannot hold the lock.
  bool Open(const std::string& folder, std::string* error);
  // "<folder>/.ostrel-backup-<token><suffix>"; removed with the workspace.
  std::string Path(const std::string& suffix);

  // Removes what killed writers left in `folder`; how many files went.
  static int RemoveLeftovers(const std::string& folder);

 private:
  std::string folder_;
  std::string token_;
  zelvo::io::InputFile lock_;
  std::vector<std::string> paths_;
};

// Section [Backup] of Isp.ini: whether a burn backs the camera up first (Enabled, on unless 0)
// and where backups go (Folder, relative to the program folder; "Backups" when not set).
inline constexpr char kBackupSection[] = "Backup";
inline constexpr char kBackupEnabledKey[] = "Enabled";
inline constexpr char kBackupFolderKey[] = "Folder";
inline constexpr char kDefaultBackupFolder[] = "Backups";
struct BackupSettings {
  bool enabled = true;
  std::string folder;
  // How a backup waits for another writer of the folder's index.
  zelvo::io::LockRetry lock_retry = {};
  // "Enabled=TEXT" when Enabled is no switch; while set, no burn starts (the operator's own
  // choice, the window's box or --no-backup, clears it).
  std::string refused;
};
// Enabled is 1/0, yes/no, true/false or on/off in any case (a ';' comment may follow).
BackupSettings LoadBackupSettings(const std::string& ini_path, const std::string& program_folder);
BackupSettings LoadBackupSettings(const ini::IniDocument& isp_ini,
                                  const std::string& program_folder);
// A switch value: true for 1, yes, true, on; false for 0, no, false, off (any case); nullopt
// for anything else.
std::optional<bool> ParseSwitch(std::string_view text);
// The log line for a refused Enabled, naming key and text.
std::string RefusedBackupLine(const BackupSettings& settings);
bool SaveBackupEnabled(const std::string& ini_path, bool enabled, std::string* error = nullptr);

// Moves the file `from` to `to` in the same folder when nothing stands at `to`; never replaces
// anything. False with the system's error number in `code` (EEXIST when `to` exists).
bool MoveIntoPlace(const std::string& from, const std::string& to, int* code = nullptr);

// "<source>-<YYYYMMDD>-<HHMMSS>Z": the source reduced to letters, digits, '.', '_' and '-'.
std::string BackupBaseName(std::string_view source, std::time_t when);

class BackupStore {
 public:
  explicit BackupStore(std::string folder);

  const std::string& folder() const { return folder_; }
  std::string PathOf(const std::string& file) const;

  // Keeps copies of `brn` and `raw` (raw may be empty) as new files; never replaces one, even
  // one made by someone else between the look for a free name and the move. The index is read,
  // changed and written under the folder's lock, so that parallel writers all keep their records.
  // With `move`, files already in this folder are moved into place instead of copied. nullopt with
  // `error` set when anything could not be written: then no record is made and nothing is left
  // behind (moved files are back where they were).
  std::optional<BackupRecord> Add(const std::string& brn, const std::string& raw,
                                  std::string_view source, uint16_t file_id, std::time_t when,
                                  std::string* error, bool move = false);

  // Every backup, oldest first: the index's records, then BRN files the index does not know.
  // Each is checked against its recorded size and hash. When the index exists but cannot be
  // read (too large, not a regular file, unreadable), `index_error` says why and every file is
  // listed as not recorded.
  std::vector<BackupRecord> List(std::string* index_error = nullptr) const;

  // The record of `path` checked now; nullopt with `error` set when `path` is not a backup
  // of this folder or cannot be read. A record whose hash no longer matches is returned with
  // hash_matches false: the caller refuses it.
  std::optional<BackupRecord> Check(const std::string& path, std::string* error) const;

  // The backup at `path` read once and checked, for a restore: nullopt with `error` set when it
  // is not a recorded backup of this folder, cannot be read, or differs from its record (the
  // BRN or the raw dump, in size or SHA-256, or a raw dump that does not convert to the BRN).
  // `changed` tells a file that differs from its record from the other refusals.
  std::optional<LoadedBackup> Load(const std::string& path, std::string* error,
                                   bool* changed = nullptr) const;

  // How Add waits for another writer of the folder's index.
  void set_lock_retry(zelvo::io::LockRetry retry) { lock_retry_ = std::move(retry); }

  // Bytes held by the folder's regular files.
  uint64_t FolderSize() const;

 private:
  std::string IndexPath() const;
  void Fill(BackupRecord* record) const;
  // The index's records in file order, or nullopt with the reason when it cannot be read.
  std::optional<std::vector<BackupRecord>> ReadIndex(std::string* error) const;

  std::string folder_;
  zelvo::io::LockRetry lock_retry_;
};

}  // namespace ostrel
