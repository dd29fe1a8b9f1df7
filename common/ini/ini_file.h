// Private-profile ("INI") files, with the rules of the Windows profile functions:
// sections and keys compare without regard to ASCII letter case, the first entry of a key
// counts, values are trimmed of blanks on reading, lines the engine does not own are kept
// byte for byte, a missing section is appended at the end of the file.
//
// The engine works on bytes (the files are Windows-1251); it never interprets the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/ascii.h"

namespace ini {

// The UTF-8 byte-order mark some editors put at the start of a file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One parsed file. Lines keep their own end ("\r\n", "\n" or none for the last line), so a
// write changes nothing but the entry it means to change. A leading UTF-8 byte-order mark is
// set aside (it is no part of the first section name) and written back.
class IniDocument {
 public:
  static IniDocument Parse(std::string_view bytes);

  // First value of `key` in `section`, trimmed; nullopt when the section or key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Replaces the first entry's line by "key=value" (value exactly as given), or adds it at the
  // end of the section; a missing section is appended at the end of the document.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  // Every entry key of `section`, in file order (the first of each key), as written in the file.
  std::vector<std::string> Keys(std::string_view section) const;
  bool HasSection(std::string_view section) const;

  std::string Serialize() const;

 private:
  struct Line {
    std::string text;  // without the line end
    std::string eol;   // "\r\n", "\n" or ""
  };
  // Index of the line of [section], or npos.
  size_t FindSection(std::string_view section) const;
  // End of the section that starts at line `start` (index of the next section line or size).
  size_t SectionEnd(size_t start) const;
  std::string NewLineEnd() const;

  std::vector<Line> lines_;
  std::string bom_;
};

// Section name of a line "[name]" (leading blanks allowed), or nullopt.
std::optional<std::string_view> SectionName(std::string_view line);
// Key and value of an entry line (a line holding '='), both trimmed.
struct Entry {
  std::string_view key;
  std::string_view value;
};
std::optional<Entry> ParseEntry(std::string_view line);

// Keys and section names are ASCII and compared without their letter case.
using text::EqualsNoCase;
std::string_view Trim(std::string_view s);
// A value with a comment behind it, blanks then ';' ("4194304 ; DRAM base"), cut before the
// blanks; any other value as it is ("4194304;x" keeps its ';' and stays no number).
std::string_view WithoutComment(std::string_view value);
// The platform reader's integer of a value: its leading decimal number (an optional sign),
// accumulated in 32 bits with wrap-around; no digits give 0, no value `fallback`.
int64_t ProfileInt(const std::optional<std::string>& value, int64_t fallback);

// The most an INI file of ours may hold (Isp.ini, files.ini, the language tables, the editor's
// own settings): real ones hold a few KiB, so a larger file is refused at once, unread.
inline constexpr uint64_t kMaxIniFileSize = uint64_t{1} << 20;

// The whole file, or nullopt when it cannot be read or holds more than `max_size` bytes.
// `error` gets the reason (for a file too large its size and the bound).
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error = nullptr,
                                         uint64_t max_size = kMaxIniFileSize);

// A settings file read once for one operation. A missing file is no error (every key then takes
// its default); one that cannot be read (too large, not a regular file, no permission) is.
struct SettingsFile {
  IniDocument doc;
  bool missing = false;
  std::string error;  // "PATH: REASON" when the file is there but cannot be read
  bool readable() const { return error.empty(); }
};
SettingsFile ReadSettingsFile(const std::string& path, uint64_t max_size = kMaxIniFileSize);
// Writes `bytes` to a new file beside `path` and renames it over `path`, so a failed write
// leaves the old file as it was. Returns false with the reason in `error`.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr);

// GetPrivateProfileString: missing file, section or key gives `fallback`.
std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view fallback);
// GetPrivateProfileInt: the leading decimal number of the value (an optional '-' allowed);
// a value without digits gives 0, a missing key `fallback`.
int64_t GetProfileInt(const std::string& path, std::string_view section, std::string_view key,
                      int64_t fallback);
// WritePrivateProfileString: creates the file when missing (its folder must exist).
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string* error = nullptr);

}  // namespace ini
