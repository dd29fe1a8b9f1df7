#include "flasher/backup/backup_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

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

// Copies `from` to the new file `to` (or moves it there when `move`), refusing to replace
// anything that stands there.
bool CopyNew(const std::string& from, const std::string& to, bool move, uint64_t* size,
             std::string* hash, std::string* error) {
  zelvo::io::IoError e;
  if (move) {
    auto digest = zelvo::FileSha256Hex(from, &e);
    std::error_code ec;
    const uint64_t bytes = fs::file_size(from, ec);
    if (!digest || ec) {
      *error = digest ? from + ": " + ec.message() : e.Text();
      return false;
    }
    if (zelvo::io::KindOf(to) != zelvo::io::PathKind::kMissing) {
      *error = to + ": exists already";
      return false;
    }
    fs::rename(from, to, ec);
    if (ec) {
      *error = to + ": " + ec.message();
      return false;
    }
    *size = bytes;
    *hash = *digest;
    return true;
  }
  auto bytes = zelvo::io::ReadWholeFile(from, kMaxBackupSize, &e);
  if (!bytes) {
    *error = e.Text();
    return false;
  }
  zelvo::io::AtomicWriter writer;
  if (!writer.Open(to, zelvo::io::Symlinks::kRefuse) ||
      !writer.Write(bytes->data(), bytes->size())) {
    *error = writer.error().Text();
    return false;
  }
  if (zelvo::io::KindOf(to) != zelvo::io::PathKind::kMissing) {
    *error = to + ": exists already";
    return false;
  }
  if (!writer.Commit()) {
    *error = writer.error().Text();
    return false;
  }
  *size = bytes->size();
  zelvo::Sha256 sha;
  sha.Update(bytes->data(), bytes->size());
  *hash = sha.FinalHex();
  return true;
}

}  // namespace

BackupSettings LoadBackupSettings(const std::string& ini_path, const std::string& program_folder) {
  BackupSettings settings;
  settings.enabled = ini::GetProfileInt(ini_path, kBackupSection, kBackupEnabledKey, 1) != 0;
  std::string folder =
      ini::GetProfileString(ini_path, kBackupSection, kBackupFolderKey, kDefaultBackupFolder);
  if (folder.empty()) folder = kDefaultBackupFolder;
  fs::path path(folder);
  settings.folder = path.is_absolute() ? folder : (fs::path(program_folder) / path).string();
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
  return (fs::path(folder_) / file).string();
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

  // A name that neither the folder nor the index has seen.
  const std::string base = BackupBaseName(source, when);
  std::string stem = base;
  for (int n = 2; zelvo::io::KindOf(PathOf(stem + ".brn")) != zelvo::io::PathKind::kMissing ||
                  zelvo::io::KindOf(PathOf(stem + ".raw")) != zelvo::io::PathKind::kMissing ||
                  index.HasSection(stem + ".brn");
       ++n) {
    stem = base + "-" + std::to_string(n);
  }

  BackupRecord record;
  record.file = stem + ".brn";
  record.source = std::string(source);
  record.file_id = file_id;
  record.created = Format(when, "%Y-%m-%dT%H:%M:%SZ");
  if (!CopyNew(brn, PathOf(record.file), move, &record.size, &record.sha256, error)) {
    return std::nullopt;
  }
  if (!raw.empty()) {
    record.raw_file = stem + ".raw";
    uint64_t raw_size = 0;
    std::string raw_hash;
    if (!CopyNew(raw, PathOf(record.raw_file), move, &raw_size, &raw_hash, error)) {
      return std::nullopt;
    }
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
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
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
  const std::string name = fs::path(path).filename().string();
  std::error_code ec;
  const bool here =
      IsBackupFileName(name) && zelvo::io::KindOf(path) == zelvo::io::PathKind::kRegular &&
      fs::equivalent(
          fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path(),
          folder_, ec);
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
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_regular_file(entry_ec) && !it->is_symlink(entry_ec)) {
      total += it->file_size(entry_ec);
    }
  }
  return total;
}

}  // namespace ostrel
