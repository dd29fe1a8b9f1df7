#include "flasher/backup/backup_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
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
#include "flasher/brn/brn_convert.h"

namespace ostrel {
namespace fs = std::filesystem;
namespace {

constexpr char kSource[] = "Source";
constexpr char kCreated[] = "Created";
constexpr char kSize[] = "Size";
constexpr char kSha256[] = "Sha256";
constexpr char kRaw[] = "Raw";
constexpr char kFileId[] = "FileId";
constexpr char kRawSize[] = "RawSize";
constexpr char kRawSha256[] = "RawSha256";
// The index is a few lines per backup: anything larger is not ours.
constexpr uint64_t kMaxIndexSize = 16ull * 1024 * 1024;
// Working files of a writer: this, sixteen hexadecimal digits of its own, and a suffix.
constexpr std::string_view kWorkPrefix = ".ostrel-backup-";
constexpr size_t kTokenLength = 16;
constexpr char kLockSuffix[] = ".lock";

// A decimal count, nothing else ("-1", "12 bytes" and "" are none).
std::optional<uint64_t> ParseCount(std::string_view text) {
  uint64_t value = 0;
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An entry id, decimal or "0x" hexadecimal, at most 0xFFFF.
std::optional<uint16_t> ParseId(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// The index's text as every INI file of ours is read: a byte-order mark set aside, and lines
// ended by CR alone (an old editor's) taken as lines.
ini::IniDocument ParseIndex(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    text += bytes[i];
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) text += '\n';
  }
  return ini::IniDocument::Parse(text);
}

std::string RandomToken() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  const uint64_t n = (seed ^ static_cast<uint64_t>(std::random_device{}())) +
                     counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  char hex[kTokenLength + 1];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(n));
  return hex;
}

// The token of a writer's working file (its AtomicWriter's own working file included), or
// empty when `name` is none of ours.
std::string TokenOf(std::string_view name) {
  if (name.starts_with("..")) name.remove_prefix(1);
  if (!name.starts_with(kWorkPrefix) || name.size() < kWorkPrefix.size() + kTokenLength) return {};
  const std::string_view token = name.substr(kWorkPrefix.size(), kTokenLength);
  const bool hex = std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  return hex ? std::string(token) : std::string();
}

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
  auto bytes = zelvo::io::ReadWholeFile(from, kMaxBackupSize, &e);
  if (!bytes) {
    *error = e.Text();
    return std::nullopt;
  }
  zelvo::Sha256 sha;
  sha.Update(bytes->data(), bytes->size());
  if (move) return Staged{from, false, bytes->size(), sha.FinalHex()};
  if (!zelvo::io::ReplaceFile(working, bytes->data(), bytes->size(), &e)) {
    *error = e.Text();
    return std::nullopt;
  }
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
  fs::create_directories(zelvo::io::NativePath(folder_), ec);
  if (!fs::is_directory(zelvo::io::NativePath(folder_), ec)) {
    *error = folder_ + ": " + (ec ? ec.message() : "not a folder");
    return std::nullopt;
  }
  // Copies are staged under working names of this writer's own.
  BackupWorkspace workspace;
  if (!move && !workspace.Open(folder_, error)) return std::nullopt;

  BackupRecord record;
  record.source = std::string(source);
  record.file_id = file_id;
  record.created = Format(when, "%Y-%m-%dT%H:%M:%SZ");
  auto brn_staged = Stage(brn, move ? brn : workspace.Path(".brn"), move, error);
  if (!brn_staged) return std::nullopt;
  std::optional<Staged> raw_staged;
  if (!raw.empty()) {
    raw_staged = Stage(raw, move ? raw : workspace.Path(".raw"), move, error);
    if (!raw_staged) return std::nullopt;
  }

  // From the look at the index to its rewrite, one writer at a time: the names chosen, the
  // files placed and the records written are all of one run.
  zelvo::io::FolderLock lock;
  zelvo::io::IoError e;
  if (!lock.Lock(folder_, lock_retry_, &e)) {
    *error = e.Text();
    return std::nullopt;
  }
  std::string index_bytes;
  if (zelvo::io::KindOf(IndexPath()) != zelvo::io::PathKind::kMissing) {
    auto bytes = zelvo::io::ReadWholeFileText(IndexPath(), kMaxIndexSize, &e);
    if (!bytes) {
      // An index that cannot be read is never written over: its records would be lost.
      *error = e.Text();
      return std::nullopt;
    }
    index_bytes = std::move(*bytes);
  }
  ini::IniDocument index = ParseIndex(index_bytes);

  // Whatever was put in place goes again when the keep fails: no backup without its record. A
  // moved file goes back where it came from.
  std::vector<std::pair<std::string, const Staged*>> placed;
  auto undo = [&] {
    for (const auto& [path, staged] : placed) {
      int code = 0;
      if (staged->copy || !MoveIntoPlace(path, staged->path, &code)) RemoveFile(path);
    }
  };

  // A name that neither the folder nor the index has seen; one taken between the look and the
  // move (by a writer of another program) is passed over, never replaced.
  const std::string base = BackupBaseName(source, when);
  std::string stem;
  for (int n = 1;; ++n) {
    stem = n == 1 ? base : base + "-" + std::to_string(n);
    if (index.HasSection(stem + ".brn") ||
        zelvo::io::KindOf(PathOf(stem + ".raw")) != zelvo::io::PathKind::kMissing) {
      continue;
    }
    bool exists = false;
    if (Place(*brn_staged, PathOf(stem + ".brn"), &exists, error)) break;
    if (!exists || n >= 1000) return std::nullopt;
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
    record.raw_size = raw_staged->size;
    record.raw_sha256 = raw_staged->sha256;
  }
  const std::string& section = record.file;
  index.Set(section, kSource, record.source);
  index.Set(section, kCreated, record.created);
  index.Set(section, kSize, std::to_string(*record.size));
  index.Set(section, kSha256, record.sha256);
  index.Set(section, kFileId, std::to_string(record.file_id));
  if (!record.raw_file.empty()) {
    index.Set(section, kRaw, record.raw_file);
    index.Set(section, kRawSize, std::to_string(*record.raw_size));
    index.Set(section, kRawSha256, record.raw_sha256);
  }
  if (!zelvo::io::ReplaceFile(IndexPath(), index.Serialize(), &e)) {
    *error = e.Text();
    undo();
    return std::nullopt;
  }
  record.present = true;
  record.hash_matches = *record.size > 0;
  return record;
}

void BackupStore::Fill(BackupRecord* record) const {
  zelvo::io::IoError e;
  record->present = zelvo::io::KindOf(PathOf(record->file)) == zelvo::io::PathKind::kRegular;
  record->hash_matches = false;
  // Size and hash both: a record without a size that reads as one, or of an empty file (whose
  // hash anyone can write down), never matches.
  if (!record->present || record->sha256.empty() || !record->size || *record->size == 0) return;
  std::error_code ec;
  const uint64_t size = fs::file_size(zelvo::io::NativePath(PathOf(record->file)), ec);
  if (ec || size != *record->size) return;
  auto hash = zelvo::FileSha256Hex(PathOf(record->file), &e);
  record->hash_matches = hash && *hash == record->sha256;
}

std::optional<std::vector<BackupRecord>> BackupStore::ReadIndex(std::string* error) const {
  std::vector<BackupRecord> records;
  if (zelvo::io::KindOf(IndexPath()) == zelvo::io::PathKind::kMissing) return records;
  zelvo::io::IoError e;
  auto bytes = zelvo::io::ReadWholeFileText(IndexPath(), kMaxIndexSize, &e);
  if (!bytes) {
    if (error) *error = e.Text();
    return std::nullopt;
  }
  const ini::IniDocument index = ParseIndex(*bytes);
  // Sections are the backups' names; walk the serialized lines to keep the file's order.
  std::string text = index.Serialize();
  if (text.starts_with(ini::kUtf8Bom)) text.erase(0, ini::kUtf8Bom.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line(text.data() + pos, (nl == std::string::npos ? text.size() : nl) - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    auto name = ini::SectionName(line);
    if (!name || !IsBackupFileName(std::string(*name))) continue;
    BackupRecord record;
    record.file = std::string(*name);
    // A name recorded twice: the first record counts, as for any key of an INI file.
    if (std::any_of(records.begin(), records.end(),
                    [&](const BackupRecord& r) { return r.file == record.file; })) {
      continue;
    }
    auto get = [&](const char* key) { return index.Get(record.file, key).value_or(""); };
    record.source = get(kSource);
    record.created = get(kCreated);
    record.sha256 = get(kSha256);
    record.raw_file = get(kRaw);
    record.raw_sha256 = get(kRawSha256);
    record.size = ParseCount(get(kSize));
    record.raw_size = ParseCount(get(kRawSize));
    if (auto id = ParseId(get(kFileId))) record.file_id = *id;
    if (!record.raw_file.empty() && !IsBackupFileName(record.raw_file)) record.raw_file.clear();
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<BackupRecord> BackupStore::List(std::string* index_error) const {
  std::vector<BackupRecord> records = ReadIndex(index_error).value_or(std::vector<BackupRecord>{});
  std::vector<std::string> known;
  for (auto& record : records) {
    Fill(&record);
    known.push_back(record.file);
  }
  std::error_code ec;
  std::vector<BackupRecord> unknown;
  for (fs::directory_iterator it(zelvo::io::NativePath(folder_), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = zelvo::io::Utf8Path(it->path().filename());
    // A restore's verification of an earlier version left "<backup>.brn.raw.brn" here: a
    // read-back, not a backup.
    if (!EndsWith(name, ".brn") || EndsWith(name, ".raw.brn") || !IsBackupFileName(name)) {
      continue;
    }
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    BackupRecord record;
    record.file = name;
    std::error_code size_ec;
    const uint64_t size = fs::file_size(it->path(), size_ec);
    if (!size_ec) record.size = size;
    Fill(&record);
    unknown.push_back(std::move(record));
  }
  std::sort(unknown.begin(), unknown.end(),
            [](const BackupRecord& a, const BackupRecord& b) { return a.file < b.file; });
  records.insert(records.end(), unknown.begin(), unknown.end());
  return records;
}

namespace {

// Whether `path` names a file directly in `folder`, by a plain backup name.
bool InFolder(const std::string& path, const std::string& folder, std::string* name) {
  const fs::path file = zelvo::io::NativePath(path);
  *name = zelvo::io::Utf8Path(file.filename());
  std::error_code ec;
  return IsBackupFileName(*name) && zelvo::io::KindOf(path) == zelvo::io::PathKind::kRegular &&
         fs::equivalent(file.parent_path().empty() ? fs::path(".") : file.parent_path(),
                        zelvo::io::NativePath(folder), ec);
}

}  // namespace

std::optional<BackupRecord> BackupStore::Check(const std::string& path, std::string* error) const {
  std::string ignored;
  if (!error) error = &ignored;
  std::string name;
  if (!InFolder(path, folder_, &name)) {
    *error = path + ": not a backup in " + folder_;
    return std::nullopt;
  }
  std::string index_error;
  for (auto& record : List(&index_error)) {
    if (record.file != name) continue;
    if (record.sha256.empty()) {
      *error = path + ": no recorded hash in " + kBackupIndexName +
               (index_error.empty() ? std::string() : " (" + index_error + ")");
      return std::nullopt;
    }
    return record;
  }
  *error = path + ": not a backup in " + folder_;
  return std::nullopt;
}

std::optional<LoadedBackup> BackupStore::Load(const std::string& path, std::string* error,
                                              bool* changed) const {
  std::string ignored;
  if (!error) error = &ignored;
  bool unused = false;
  if (!changed) changed = &unused;
  *changed = false;
  auto fail = [&](const std::string& reason) -> std::optional<LoadedBackup> {
    *error = reason;
    return std::nullopt;
  };
  std::string name;
  if (!InFolder(path, folder_, &name)) return fail(path + ": not a backup in " + folder_);
  std::string index_error;
  auto records = ReadIndex(&index_error);
  if (!records) return fail(std::string(kBackupIndexName) + " cannot be read: " + index_error);
  auto found = std::find_if(records->begin(), records->end(),
                            [&](const BackupRecord& r) { return r.file == name; });
  if (found == records->end() || found->sha256.empty()) {
    return fail(path + ": no recorded hash in " + kBackupIndexName);
  }
  if (!found->size) return fail(path + ": no recorded size in " + kBackupIndexName);
  LoadedBackup loaded;
  loaded.record = *found;
  loaded.path = path;
  // Read once: what is checked here is what a restore burns and compares.
  zelvo::io::IoError e;
  auto brn = zelvo::io::ReadWholeFile(path, kMaxBackupSize, &e);
  if (!brn) return fail(e.Text());
  zelvo::Sha256 brn_sha;
  brn_sha.Update(brn->data(), brn->size());
  loaded.record.present = true;
  loaded.record.hash_matches =
      !brn->empty() && brn->size() == *found->size && brn_sha.FinalHex() == found->sha256;
  if (!loaded.record.hash_matches) {
    *changed = true;
    return fail(path + " no longer matches its SHA-256 " + found->sha256 + " and size " +
                std::to_string(*found->size) + " (changed or damaged since it was kept).");
  }
  loaded.brn = std::move(*brn);
  if (found->raw_file.empty()) return loaded;
  const std::string raw_path = PathOf(found->raw_file);
  auto raw = zelvo::io::ReadWholeFile(raw_path, kMaxBackupSize, &e);
  if (!raw) return fail(e.Text());
  if (!found->raw_sha256.empty()) {
    zelvo::Sha256 raw_sha;
    raw_sha.Update(raw->data(), raw->size());
    if (!found->raw_size || raw->size() != *found->raw_size ||
        raw_sha.FinalHex() != found->raw_sha256) {
      *changed = true;
      return fail(raw_path + " no longer matches its SHA-256 " + found->raw_sha256 +
                  " and size (changed or damaged since it was kept).");
    }
  }
  // The dump must be the one the BRN was made from: the read-back is compared with it.
  std::string rebuilt;
  if (ConvertRawToBrn(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()),
                      found->file_id, &rebuilt) != 0 ||
      rebuilt.size() != loaded.brn.size() ||
      !std::equal(rebuilt.begin(), rebuilt.end(), loaded.brn.begin(),
                  [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
    *changed = true;
    return fail(raw_path + " is not the raw dump that " + path + " was made from.");
  }
  loaded.raw = std::move(*raw);
  return loaded;
}

// ---- Working files

BackupWorkspace::~BackupWorkspace() {
  std::error_code ec;
  for (const std::string& path : paths_) fs::remove(zelvo::io::NativePath(path), ec);
  // Closed first: Windows removes no file that is open.
  const std::string lock_path = lock_.is_open() ? lock_.path() : std::string();
  lock_.Close();
  if (!lock_path.empty()) fs::remove(zelvo::io::NativePath(lock_path), ec);
}

bool BackupWorkspace::Open(const std::string& folder, std::string* error) {
  folder_ = folder;
  RemoveLeftovers(folder);
  for (int attempt = 0; attempt < 8; ++attempt) {
    token_ = RandomToken();
    const std::string lock_path =
        zelvo::io::Utf8Path(zelvo::io::NativePath(folder) /
                            zelvo::io::NativePath(std::string(kWorkPrefix) + token_ + kLockSuffix));
    std::FILE* made = zelvo::io::OpenStdio(lock_path, "wb");
    if (!made || std::fclose(made) != 0) {
      if (error) *error = lock_path + ": " + std::strerror(errno);
      return false;
    }
    // Another writer's clean-up may have taken it between the two steps: then another name.
    if (lock_.Open(lock_path) && lock_.TryLock() && lock_.IsFileAt(lock_path)) return true;
    lock_.Close();
  }
  if (error) *error = folder + ": no working name of its own could be locked";
  return false;
}

std::string BackupWorkspace::Path(const std::string& suffix) {
  paths_.push_back(
      zelvo::io::Utf8Path(zelvo::io::NativePath(folder_) /
                          zelvo::io::NativePath(std::string(kWorkPrefix) + token_ + suffix)));
  return paths_.back();
}

int BackupWorkspace::RemoveLeftovers(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> by_token;
  std::error_code ec;
  for (fs::directory_iterator it(zelvo::io::NativePath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string token = TokenOf(zelvo::io::Utf8Path(it->path().filename()));
    if (!token.empty()) by_token[token].push_back(zelvo::io::Utf8Path(it->path()));
  }
  int removed = 0;
  for (const auto& [token, paths] : by_token) {
    const std::string lock_path =
        zelvo::io::Utf8Path(zelvo::io::NativePath(folder) /
                            zelvo::io::NativePath(std::string(kWorkPrefix) + token + kLockSuffix));
    // A live writer made its lock before any other file and holds it to its end; without it,
    // or with it free, the writer is gone.
    zelvo::io::InputFile lock;
    const bool opened = lock.Open(lock_path);
    if (opened ? !(lock.TryLock() && lock.IsFileAt(lock_path)) : !lock.error().NotFound()) {
      continue;
    }
    for (const std::string& path : paths) {
      if (path != lock_path && zelvo::io::RemoveUnlockedFile(path)) ++removed;
    }
    lock.Close();
    std::error_code remove_ec;
    if (opened && fs::remove(zelvo::io::NativePath(lock_path), remove_ec)) ++removed;
  }
  return removed;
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
