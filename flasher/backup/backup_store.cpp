#include "flasher/backup/backup_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
// <windows.h>'s macros for its own functions of these names; ours are io:: and ini::.
#undef ReplaceFile
#undef GetProfileString
#undef GetProfileInt
#undef WriteProfileString
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

#include "common/hash/sha256.h"
#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"

namespace ostrel {
namespace fs = std::filesystem;
namespace {

constexpr char kSource[] = "Source";
constexpr char kCreated[] = "Created";
constexpr char kSize[] = "Size";
constexpr char kSha256[] = "Sha256";
constexpr char kRaw[] = "Raw";
constexpr char kFileId[] = "FileId";

std::tm UtcOf(std::time_t when) {
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &when);
#else
  gmtime_r(&when, &tm);
#endif
  return tm;
}

std::string Format(std::time_t when, const char* format) {
  std::tm tm = UtcOf(when);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

bool IsSafeNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// A name the index can hold as a section and the folder as a plain file: no separators, no
// brackets, no leading dot.
bool IsBackupFileName(const std::string& name) {
  return !name.empty() && name.front() != '.' && name != kBackupIndexName &&
         std::all_of(name.begin(), name.end(), IsSafeNameChar);
}

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The bytes of a backup staged in the folder under a hidden working name, ready to be moved
// into place: `from` itself when it is moved, else a checked copy of it.
struct Staged {
  std::string path;
  bool copy = false;  // the working file is ours to remove
  uint64_t size = 0;
  std::string sha256;
};

std::optional<Staged> Stage(const std::string& from, const std::string& working, bool move,
                            std::string* error) {
  zelvo::io::IoError e;
  if (move) {
    auto digest = zelvo::FileSha256Hex(from, &e);
    std::error_code ec;
    const uint64_t bytes = fs::file_size(from, ec);
    if (!digest || ec) {
      *error = digest ? from + ": " + ec.message() : e.Text();
      return std::nullopt;
    }
    return Staged{from, false, bytes, *digest};
  }
  auto bytes = zelvo::io::ReadWholeFile(from, kMaxBackupSize, &e);
  if (!bytes) {
    *error = e.Text();
    return std::nullopt;
  }
  if (!zelvo::io::ReplaceFile(working, bytes->data(), bytes->size(), &e)) {
    *error = e.Text();
    return std::nullopt;
  }
  zelvo::Sha256 sha;
  sha.Update(bytes->data(), bytes->size());
  return Staged{working, true, bytes->size(), sha.FinalHex()};
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Puts `staged` at `to`, never over anything that stands there, and says whether it did.
// `exists` tells a name taken meanwhile from other failures.
bool Place(const Staged& staged, const std::string& to, bool* exists, std::string* error) {
  int code = 0;
  if (MoveIntoPlace(staged.path, to, &code)) return true;
  *exists = code == EEXIST;
  *error = to + ": " + (code == EEXIST ? std::string("exists already") : std::strerror(code));
  return false;
}

}  // namespace

bool MoveIntoPlace(const std::string& from, const std::string& to, int* code) {
  int ignored = 0;
  if (!code) code = &ignored;
#ifdef _WIN32
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (MoveFileExW(zelvo::io::NativePath(from).c_str(), zelvo::io::NativePath(to).c_str(),
                  MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD last = GetLastError();
  *code = last == ERROR_FILE_EXISTS || last == ERROR_ALREADY_EXISTS ? EEXIST : EIO;
  return false;
#else
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // A file system that cannot rename without replacing: the link below does the same.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    *code = errno;
    return false;
  }
#endif
  // link() never replaces: it fails with EEXIST when `to` stands there.
  if (::link(from.c_str(), to.c_str()) != 0) {
    *code = errno;
    return false;
  }
  // Should the old name stay, the file is still in place under the new one.
  (void)::unlink(from.c_str());
  return true;
#endif
}

std::optional<bool> ParseSwitch(std::string_view text) {
  text = ini::WithoutComment(ini::Trim(text));
  for (const char* on : {"1", "yes", "true", "on"}) {
    if (ini::EqualsNoCase(text, on)) return true;
  }
  for (const char* off : {"0", "no", "false", "off"}) {
    if (ini::EqualsNoCase(text, off)) return false;
  }
  return std::nullopt;
}

std::string RefusedBackupLine(const BackupSettings& settings) {
  return "Isp.ini [Backup] " + settings.refused +
         ": not a switch (1/0, yes/no, true/false, on/off). Nothing is sent to the camera.";
}

BackupSettings LoadBackupSettings(const std::string& ini_path, const std::string& program_folder) {
  return LoadBackupSettings(ini::ReadSettingsFile(ini_path).doc, program_folder);
}

BackupSettings LoadBackupSettings(const ini::IniDocument& isp_ini,
                                  const std::string& program_folder) {
  BackupSettings settings;
  // Text the platform's reader would take as 0 ("yes") never turns the backup off unnoticed.
  if (const auto value = isp_ini.Get(kBackupSection, kBackupEnabledKey)) {
    if (const auto on = ParseSwitch(*value)) {
      settings.enabled = *on;
    } else {
      settings.refused = std::string(kBackupEnabledKey) + "=" + *value;
    }
  }
  std::string folder = isp_ini.Get(kBackupSection, kBackupFolderKey).value_or(kDefaultBackupFolder);
  if (folder.empty()) folder = kDefaultBackupFolder;
  const fs::path path = zelvo::io::NativePath(folder);
  settings.folder = path.is_absolute()
                        ? folder
                        : zelvo::io::Utf8Path(zelvo::io::NativePath(program_folder) / path);
  return settings;
}

bool SaveBackupEnabled(const std::string& ini_path, bool enabled, std::string* error) {
  return ini::WriteProfileString(ini_path, kBackupSection, kBackupEnabledKey, enabled ? "1" : "0",
                                 error);
}

std::string BackupBaseName(std::string_view source, std::time_t when) {
  std::string name;
  for (char c : source) {
    if (name.size() >= 64) break;
    name += IsSafeNameChar(c) ? c : '_';
  }
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  if (name.empty()) name = "camera";
  return name + "-" + Format(when, "%Y%m%d-%H%M%SZ");
}

BackupStore::BackupStore(std::string folder) : folder_(std::move(folder)) {}

std::string BackupStore::PathOf(const std::string& file) const {
  return zelvo::io::Utf8Path(zelvo::io::NativePath(folder_) / zelvo::io::NativePath(file));
}

std::string BackupStore::IndexPath() const { return PathOf(kBackupIndexName); }

std::optional<BackupRecord> BackupStore::Add(const std::string& brn, const std::string& raw,
                                             std::string_view source, uint16_t file_id,
                                             std::time_t when, std::string* error, bool move) {
  std::string ignored;
  if (!error) error = &ignored;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_, ec)) {
    *error = folder_ + ": " + (ec ? ec.message() : "not a folder");
    return std::nullopt;
  }
  std::string index_bytes;
  if (zelvo::io::KindOf(IndexPath()) != zelvo::io::PathKind::kMissing) {
    zelvo::io::IoError e;
    auto bytes = zelvo::io::ReadWholeFileText(IndexPath(), 16 * 1024 * 1024, &e);
    if (!bytes) {
      *error = e.Text();
      return std::nullopt;
    }
    index_bytes = std::move(*bytes);
  }
  ini::IniDocument index = ini::IniDocument::Parse(index_bytes);

  BackupRecord record;
  record.source = std::string(source);
  record.file_id = file_id;
  record.created = Format(when, "%Y-%m-%dT%H:%M:%SZ");
  const std::string base = BackupBaseName(source, when);
  auto brn_staged = Stage(brn, PathOf("." + base + ".brn.part"), move, error);
  if (!brn_staged) return std::nullopt;
  std::optional<Staged> raw_staged;
  if (!raw.empty()) {
    raw_staged = Stage(raw, PathOf("." + base + ".raw.part"), move, error);
    if (!raw_staged) {
      if (brn_staged->copy) RemoveFile(brn_staged->path);
      return std::nullopt;
    }
  }
  // Whatever was put in place goes again when the keep fails: no backup without its record. A
  // moved file goes back where it came from.
  std::vector<std::pair<std::string, const Staged*>> placed;
  auto undo = [&] {
    for (const auto& [path, staged] : placed) {
      int code = 0;
      if (staged->copy || !MoveIntoPlace(path, staged->path, &code)) RemoveFile(path);
    }
    if (brn_staged->copy) RemoveFile(brn_staged->path);
    if (raw_staged && raw_staged->copy) RemoveFile(raw_staged->path);
  };

  // A name that neither the folder nor the index has seen; one taken between the look and the
  // move is passed over, never replaced.
  std::string stem;
  for (int n = 1;; ++n) {
    stem = n == 1 ? base : base + "-" + std::to_string(n);
    if (index.HasSection(stem + ".brn") ||
        zelvo::io::KindOf(PathOf(stem + ".raw")) != zelvo::io::PathKind::kMissing) {
      continue;
    }
    bool exists = false;
    if (Place(*brn_staged, PathOf(stem + ".brn"), &exists, error)) break;
    if (!exists || n >= 1000) {
      undo();
      return std::nullopt;
    }
  }
  record.file = stem + ".brn";
  placed.emplace_back(PathOf(record.file), &*brn_staged);
  record.size = brn_staged->size;
  record.sha256 = brn_staged->sha256;
  if (raw_staged) {
    record.raw_file = stem + ".raw";
    bool exists = false;
    if (!Place(*raw_staged, PathOf(record.raw_file), &exists, error)) {
      undo();
      return std::nullopt;
    }
    placed.emplace_back(PathOf(record.raw_file), &*raw_staged);
  }
  const std::string& section = record.file;
  index.Set(section, kSource, record.source);
  index.Set(section, kCreated, record.created);
  index.Set(section, kSize, std::to_string(record.size));
  index.Set(section, kSha256, record.sha256);
  index.Set(section, kFileId, std::to_string(record.file_id));
  if (!record.raw_file.empty()) index.Set(section, kRaw, record.raw_file);
  zelvo::io::IoError e;
  if (!zelvo::io::ReplaceFile(IndexPath(), index.Serialize(), &e)) {
    *error = e.Text();
    undo();
    return std::nullopt;
  }
  record.present = true;
  record.hash_matches = true;
  return record;
}

void BackupStore::Fill(BackupRecord* record) const {
  zelvo::io::IoError e;
  record->present = zelvo::io::KindOf(PathOf(record->file)) == zelvo::io::PathKind::kRegular;
  record->hash_matches = false;
  if (!record->present || record->sha256.empty()) return;
  auto hash = zelvo::FileSha256Hex(PathOf(record->file), &e);
  record->hash_matches = hash && *hash == record->sha256;
}

std::vector<BackupRecord> BackupStore::List() const {
  std::vector<BackupRecord> records;
  auto bytes = zelvo::io::ReadWholeFileText(IndexPath(), 16 * 1024 * 1024, nullptr);
  ini::IniDocument index = ini::IniDocument::Parse(bytes ? *bytes : std::string());
  // Sections are the backups' names; walk the serialized lines to keep the file's order.
  std::vector<std::string> known;
  std::string text = index.Serialize();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line(text.data() + pos, (nl == std::string::npos ? text.size() : nl) - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    auto name = ini::SectionName(line);
    if (!name || !IsBackupFileName(std::string(*name))) continue;
    BackupRecord record;
    record.file = std::string(*name);
    record.source = index.Get(record.file, kSource).value_or("");
    record.created = index.Get(record.file, kCreated).value_or("");
    record.sha256 = index.Get(record.file, kSha256).value_or("");
    record.raw_file = index.Get(record.file, kRaw).value_or("");
    try {
      record.size = std::stoull(index.Get(record.file, kSize).value_or("0"));
      const unsigned long id = std::stoul(index.Get(record.file, kFileId).value_or("256"));
      if (id <= 0xFFFF) record.file_id = static_cast<uint16_t>(id);
    } catch (const std::exception&) {
      record.size = 0;
    }
    Fill(&record);
    known.push_back(record.file);
    records.push_back(std::move(record));
  }
  std::error_code ec;
  std::vector<BackupRecord> unknown;
  for (fs::directory_iterator it(zelvo::io::NativePath(folder_), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = zelvo::io::Utf8Path(it->path().filename());
    // A restore's verification leaves "<backup>.brn.raw.brn" here: a read-back, not a backup.
    if (!EndsWith(name, ".brn") || EndsWith(name, ".raw.brn") || !IsBackupFileName(name)) {
      continue;
    }
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    BackupRecord record;
    record.file = name;
    std::error_code size_ec;
    record.size = fs::file_size(it->path(), size_ec);
    Fill(&record);
    unknown.push_back(std::move(record));
  }
  std::sort(unknown.begin(), unknown.end(),
            [](const BackupRecord& a, const BackupRecord& b) { return a.file < b.file; });
  records.insert(records.end(), unknown.begin(), unknown.end());
  return records;
}

std::optional<BackupRecord> BackupStore::Check(const std::string& path, std::string* error) const {
  std::string ignored;
  if (!error) error = &ignored;
  const fs::path file = zelvo::io::NativePath(path);
  const std::string name = zelvo::io::Utf8Path(file.filename());
  std::error_code ec;
  const bool here = IsBackupFileName(name) &&
                    zelvo::io::KindOf(path) == zelvo::io::PathKind::kRegular &&
                    fs::equivalent(file.parent_path().empty() ? fs::path(".") : file.parent_path(),
                                   zelvo::io::NativePath(folder_), ec);
  if (!here) {
    *error = path + ": not a backup in " + folder_;
    return std::nullopt;
  }
  for (auto& record : List()) {
    if (record.file != name) continue;
    if (record.sha256.empty()) {
      *error = path + ": no recorded hash in " + kBackupIndexName;
      return std::nullopt;
    }
    return record;
  }
  *error = path + ": not a backup in " + folder_;
  return std::nullopt;
}

uint64_t BackupStore::FolderSize() const {
  uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(zelvo::io::NativePath(folder_), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_regular_file(entry_ec) && !it->is_symlink(entry_ec)) {
      total += it->file_size(entry_ec);
    }
  }
  return total;
}

}  // namespace ostrel
