/*
 * Reads and edits INI files as a list of lines, each keeping its own line end, so a write changes
 * only the line it means to change. Parse splits the bytes into lines; lookups find the first
 * header line of a section, then scan its lines up to the next header for the first entry with the
 * key. Set edits or inserts a line, and Serialize joins the set-aside byte-order mark and all
 * lines again. The profile functions read the whole file under a size bound, parse it for one
 * operation, and write back through an atomic replace that follows a link within its own folder.
 */
#include "common/ini/ini_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "common/io/checked_io.h"

namespace ini {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Leading text loses only spaces and tabs; the tail also loses '\r', so " a \r" gives "a".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view WithoutComment(std::string_view value) {
  // The scan starts at 1 because a comment needs a blank before its ';': ";all comment" stays
  // whole, while "1   ;; two" is cut at index 4 and trimmed to "1".
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == ';' && IsBlank(value[i - 1])) return Trim(value.substr(0, i));
  }
  return value;
}

// For example, "4294967295" accumulates to 4294967295, which reads as -1 in 32 bits. "-5" gives 0u
// - 5, which reads as -5. "12abc" stops at 'a' and gives 12. An empty value gives 0, not
// `fallback`.
int64_t ProfileInt(const std::optional<std::string>& value, int64_t fallback) {
  if (!value) return fallback;
  std::string_view v = *value;
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  // Like the platform's reader: accumulate in 32 bits, wrapping on overflow.
  uint32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10u + static_cast<uint32_t>(c - '0');
  }
  int32_t signed_value = static_cast<int32_t>(negative ? (0u - n) : n);
  return signed_value;
}

std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view t = Trim(line);
  // A lone "[" is refused. Text after the first ']' is ignored, so "[ S ]x" names "S", and "[]"
  // names the empty section.
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

std::optional<Entry> ParseEntry(std::string_view line) {
  // The first '=' splits the line, so "a=b=c" has key "a" and value "b=c". "=x" has an empty key,
  // which Keys skips.
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Entry{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Each '\n' ends a line, and a '\r' just before it moves into the line's end. A '\r' anywhere else
// stays in the text, and a last line without '\n' gets an empty end. Empty input gives no lines.
IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument doc;
  // An editor's UTF-8 byte-order mark is no part of the first line; it is kept for the write.
  if (bytes.starts_with(kUtf8Bom)) {
    doc.bom_ = kUtf8Bom;
    bytes.remove_prefix(doc.bom_.size());
  }
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    Line line;
    if (nl == std::string_view::npos) {
      line.text.assign(bytes.substr(pos));
      pos = bytes.size();
    } else {
      size_t end = nl;
      // `end > pos` keeps an empty line from looking at the previous line's last byte.
      if (end > pos && bytes[end - 1] == '\r') {
        --end;
        line.eol = "\r\n";
      } else {
        line.eol = "\n";
      }
      line.text.assign(bytes.substr(pos, end - pos));
      pos = nl + 1;
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

// Only the first header of a name counts; entries under a later header of the same name are never
// found.
size_t IniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(lines_[i].text);
    if (name && EqualsNoCase(*name, section)) return i;
  }
  return std::string::npos;
}

size_t IniDocument::SectionEnd(size_t start) const {
  size_t i = start + 1;
  while (i < lines_.size() && !SectionName(lines_[i].text)) ++i;
  return i;
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section) != std::string::npos;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  size_t start = FindSection(section);
  if (start == std::string::npos) return std::nullopt;
  size_t end = SectionEnd(start);
  for (size_t i = start + 1; i < end; ++i) {
    auto entry = ParseEntry(lines_[i].text);
    // Entry keys are already trimmed; only the caller's key needs trimming. Lines without '=' are
    // passed over.
    if (entry && EqualsNoCase(entry->key, Trim(key))) return std::string(entry->value);
  }
  return std::nullopt;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  size_t start = FindSection(section);
  if (start == std::string::npos) return keys;
  size_t end = SectionEnd(start);
  for (size_t i = start + 1; i < end; ++i) {
    auto entry = ParseEntry(lines_[i].text);
    if (!entry || entry->key.empty()) continue;
    bool seen = false;
    // Duplicates are caught by a linear scan, so the first spelling of a key is the one returned.
    for (const auto& k : keys) seen = seen || EqualsNoCase(k, entry->key);
    if (!seen) keys.emplace_back(entry->key);
  }
  return keys;
}

// The file's first line end decides the end of new lines. An empty document, or one whose only
// line has no end, gets "\r\n".
std::string IniDocument::NewLineEnd() const {
  for (const auto& line : lines_) {
    if (!line.eol.empty()) return line.eol;
  }
  return "\r\n";
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string entry_text;
  // The key is trimmed, but the value is written exactly as given; Get trims it only on reading.
  entry_text.append(Trim(key)).append("=").append(value);
  const std::string eol = NewLineEnd();
  size_t start = FindSection(section);
  if (start == std::string::npos) {
    // A last line without an end gets one first, or the new header would be joined onto it.
    if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
    lines_.push_back({"[" + std::string(section) + "]", eol});
    lines_.push_back({std::move(entry_text), eol});
    return;
  }
  size_t end = SectionEnd(start);
  for (size_t i = start + 1; i < end; ++i) {
    auto entry = ParseEntry(lines_[i].text);
    if (entry && EqualsNoCase(entry->key, Trim(key))) {
      lines_[i].text = std::move(entry_text);
      return;
    }
  }
  // Append after the section's last non-empty line, so blank separator lines stay below it.
  size_t insert_at = end;
  while (insert_at > start + 1 && Trim(lines_[insert_at - 1].text).empty()) --insert_at;
  // `insert_at - 1` is at least the header line. A header with no end, as in "[S]" at the end of
  // the file, gets one before the entry goes under it.
  if (lines_[insert_at - 1].eol.empty()) lines_[insert_at - 1].eol = eol;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at),
                Line{std::move(entry_text), eol});
}

std::string IniDocument::Serialize() const {
  std::string out = bom_;
  for (const auto& line : lines_) out.append(line.text).append(line.eol);
  return out;
}

// Only the reason is passed on, without the path, so a failed write reports the bare reason.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error,
                                         uint64_t max_size) {
  zelvo::io::IoError e;
  auto bytes = zelvo::io::ReadWholeFileText(path, max_size, &e);
  if (!bytes && error) *error = e.reason;
  return bytes;
}

// There are three outcomes: a parsed document; `missing` with an empty document; or `error`
// holding "PATH: REASON" with an empty document.
SettingsFile ReadSettingsFile(const std::string& path, uint64_t max_size) {
  SettingsFile file;
  zelvo::io::IoError e;
  auto bytes = zelvo::io::ReadWholeFileText(path, max_size, &e);
  if (bytes) {
    file.doc = IniDocument::Parse(*bytes);
  } else if (e.NotFound()) {
    file.missing = true;
  } else {
    file.error = e.Text();
  }
  return file;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  // A settings file reached through a link stays a link: its target gets the new content, as
  // long as that target lies in the link's own folder.
  zelvo::io::IoError e;
  if (zelvo::io::ReplaceFile(path, bytes, &e, zelvo::io::Symlinks::kWithinFolder)) return true;
  if (error) *error = e.reason;
  return false;
}

std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view fallback) {
  // Any read failure, including a file too large or a directory, gives `fallback`.
  auto bytes = ReadWholeFile(path);
  if (!bytes) return std::string(fallback);
  auto value = IniDocument::Parse(*bytes).Get(section, key);
  return value ? *value : std::string(fallback);
}

int64_t GetProfileInt(const std::string& path, std::string_view section, std::string_view key,
                      int64_t fallback) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return fallback;
  return ProfileInt(IniDocument::Parse(*bytes).Get(section, key), fallback);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string* error) {
  std::string read_error;
  auto bytes = ReadWholeFile(path, &read_error);
  // A file that exists but cannot be read is never replaced by a document holding one key; only a
  // path that does not exist starts from empty bytes.
  if (!bytes) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      if (error) *error = read_error;
      return false;
    }
    bytes = std::string();
  }
  IniDocument doc = IniDocument::Parse(*bytes);
  doc.Set(section, key, value);
  return WriteFileAtomically(path, doc.Serialize(), error);
}

}  // namespace ini
